// The screen-effect manager: the one SScreenEffect of the program, filled from an effect file,
// handed to the video plug-in, taken back and freed.
#include "app/plugin_host/screen_effect_manager.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include <rapidjson/error/en.h>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "core/png.h"
#include "app/config/settings.h"

// Takes a screen effect from a name to a running state in the video plug-in and back.
// Fx_LoadScreenEffect checks the name, reads and parses the JSON text, unloads the previous
// effect, lets Fx_ParseStack fill the record with LoadTexture as its image step, and then hands
// the record to the plug-in. One object is reused from load to load, so Fx_InstallEffectManager
// has to run before the configuration can load anything. Code that keeps option pointers compares
// Fx_OptionsGeneration, which moves on just before options are freed.
SScreenEffect* g_screenEffect = nullptr;

namespace {

// Names come from the configuration and the menus: a path relative to the effect folder that
// never climbs out of it.
bool IsInsideName(const wchar_t* name) {
    if (name[0] == L'/' || name[0] == L'\\' || std::wcschr(name, L':') != nullptr) return false;
    // Counts how deep the path stands after each segment and refuses it as soon as the count falls
    // below zero. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0, -1 and fails. Empty and
    // "." segments leave the count alone.
    s32 depth = 0;
    const wchar_t* p = name;
    while (*p) {
        const wchar_t* end = p;
        while (*end && *end != L'/' && *end != L'\\') ++end;
        const size_t n = static_cast<size_t>(end - p);
        if (n == 2 && p[0] == L'.' && p[1] == L'.') {
            if (--depth < 0) return false;
        } else if (n != 0 && !(n == 1 && p[0] == L'.')) {
            ++depth;
        }
        p = *end ? end + 1 : end;
    }
    return true;
}

bool EndsWithPngNoCase(const std::wstring& path) {
    // The last dot or separator decides: "dir.png/file" stops at the slash and is no PNG, while
    // "A.PNG" matches once its letters are lowered.
    const size_t mark = path.find_last_of(L"./\\");
    if (mark == std::wstring::npos || path[mark] != L'.') return false;
    const std::wstring ext = path.substr(mark);
    if (ext.size() != 4) return false;
    static const wchar_t kPng[] = L".png";
    for (size_t i = 0; i < 4; ++i) {
        wchar_t c = ext[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != kPng[i]) return false;
    }
    return true;
}

// Linear filtering and wrap modes without a case add no bit. Point, Repeat and mips together give
// 0x8 | 0x4 | 0x80 = 0x8C.
u32 TextureFlags(const SFxTexture& t) {
    u32 flags = 0;
    if (t.filter == kFxFilter_Point) flags |= 0x8;
    switch (t.wrap) {
        case kFxWrap_Repeat: flags |= 0x4; break;
        case kFxWrap_ClampToEdge: flags |= 0x20; break;
        case kFxWrap_ClampToBorder: flags |= 0x40; break;
        default: break;
    }
    if (t.wantMips) flags |= 0x80;
    return flags;
}

// The texture step: the image is decoded and, while the device is up, made into a texture.
void LoadTexture(SFxTexture* texture, void* context) {
    // The context is the video pointer that Fx_LoadScreenEffect sent through Fx_ParseStack. Each
    // failure below logs a warning and returns, so the texture keeps its place in the list without
    // a picture and parsing goes on.
    SPluginInterface* video = static_cast<SPluginInterface*>(context);
    const wchar_t* path = texture->path.c_str();
    if (!File_Exists(path)) {
        Log_PrintW(kLogLevel_Warning, L"Texture not found: %ls\n", path);
        return;
    }
    if (!EndsWithPngNoCase(texture->path)) {
        Log_PrintW(kLogLevel_Warning, L"Texture not in supported format: %ls\n", path);
        return;
    }
    const u64 size = File_GetSize(path);
    std::unique_ptr<u8[]> bytes(new u8[size ? size : 1]);
    u8* pixels = nullptr;
    u32 width = 0, height = 0;
    // The decoder takes its length as s32, hence the upper limit.
    if (size == 0 || size > 0x7FFFFFFF || File_ReadAll(bytes.get(), size, path) != size ||
        !Png_LoadRgba(&pixels, bytes.get(), static_cast<s32>(size), 4, &width, &height)) {
        Log_PrintW(kLogLevel_Warning, L"PNG decode failed for texture: %ls\n", path);
        return;
    }
    // The size is recorded before the device check, so it is known even when no texture is made.
    texture->width = width;
    texture->height = height;
    if (g_pluginSetup.videoUp && video != nullptr && video->CreateTexture)
        video->CreateTexture(&texture->texture, pixels, kGfxTexFmt_RGBA8, width, height, 1, TextureFlags(*texture));
    delete[] pixels;
}

u64 s_optionsGeneration = 1;

// Option storage the configuration reads and writes ("ScreenEffectOptions").
std::vector<SCfgScreenEffectOption> s_cfgOptions;

SCfgScreenEffectOption* CfgOptions(u32* count) {
    // The list is rebuilt on each call, and its storage pointers lead into the options' own value
    // blocks. The result is good only until the next call or until the options are freed.
    s_cfgOptions.clear();
    if (g_screenEffect != nullptr) {
        for (SFxOption& o : g_screenEffect->options) {
            // Just the types up to float go to the configuration; vectors and matrices are
            // skipped, so a position in this list can differ from the one in effect->options.
            if (o.type > kFxType_Float) continue;
            SCfgScreenEffectOption c;
            c.name = o.name.c_str();
            c.type = static_cast<u32>(o.type);
            c.storage = o.values.get();
            c.valueOffset = o.valueOffsets[kFxValue_Current];
            c.defaultOffset = o.valueOffsets[kFxValue_Default];
            s_cfgOptions.push_back(c);
        }
    }
    *count = static_cast<u32>(s_cfgOptions.size());
    return s_cfgOptions.empty() ? nullptr : s_cfgOptions.data();
}

// The manager as the configuration sees it: the effect it names loaded and unloaded, and its options.
class CConfigEffects final : public ICfgScreenEffects {
public:
    bool Exists() override { return g_screenEffect != nullptr; }
    bool Load(const wchar_t* nameOrNull) override { return Fx_LoadScreenEffect(g_screenEffect, nameOrNull); }
    // An effect without passes counts as not loaded, which is also the state after an unload.
    bool Loaded() override { return g_screenEffect != nullptr && !g_screenEffect->passes.empty(); }
    SCfgScreenEffectOption* Options(u32* count) override { return CfgOptions(count); }
};
CConfigEffects s_cfgEffects;

}  // namespace

SScreenEffect* Fx_CreateEffect() {
    SScreenEffect* effect = new SScreenEffect();
    // Inverts the name tables, so that "int32" leads to 1. VocabIndex depends on this, and an
    // unload leaves the tables filled so that the object can be used again.
    for (s32 v = 0; v < kFxVocab_Count; ++v)
        for (u32 i = 0; i < kFxVocabSizes[v]; ++i) effect->vocab[v][kFxVocabNames[v][i]] = static_cast<s32>(i);
    return effect;
}

u64 Fx_OptionsGeneration() {
    return s_optionsGeneration;
}

void Fx_FreeEffectManager(SScreenEffect* effect) {
    ++s_optionsGeneration;
    delete effect;
}

void Fx_UnloadScreenEffect(SScreenEffect* effect, SPluginInterface* video) {
    if (effect == nullptr) return;
    // The plug-in is told to unload the effect first; its textures are released next, while the
    // list that holds their handles still exists. Without a video plug-in only the record is
    // emptied.
    if (video != nullptr) {
        video->UnloadScreenEffect();
        for (SFxTexture& t : effect->textures) {
            if (t.texture != nullptr) {
                video->ReleaseTexture(t.texture);
                t.texture = nullptr;
            }
        }
    }
    effect->baseDirectory.clear();
    ++s_optionsGeneration;
    effect->options.clear();
    effect->textures.clear();
    effect->commonBlocks.clear();
    effect->passes.clear();
    effect->flipY = false;
}

std::wstring Fx_EffectsDirectory() {
    std::wstring root = File_GetExeDir();
    root += L"Data\\ScreenEffects\\";
    return root;
}

bool Fx_LoadScreenEffect(SScreenEffect* effect, const wchar_t* name) {
    SPluginInterface* video = Plugin_GetVideo();
    if (g_pluginLoader == nullptr || video == nullptr) {
        Log_Print(kLogLevel_Error, "No video API, screen effect can't be loaded.\n");
        return false;
    }
    if (effect == nullptr) return false;
    // No name means no effect. This counts as success and comes before the render-target test, so
    // that unloading does not depend on the hardware.
    if (name == nullptr || name[0] == 0) {
        Fx_UnloadScreenEffect(effect, video);
        return true;
    }
    if (!video->SupportsRenderTargets()) {
        Log_Print(kLogLevel_Error,
                  "Graphics hardware isn't equipped to run screen effects. If this error occurs with "
                  "SM5.0-compatible hardware, try updating your graphics drivers.\n");
        return false;
    }
    if (!IsInsideName(name) || std::wcslen(name) > 2048) {
        Log_PrintW(kLogLevel_Error, L"Refused screen effect name outside the effect folder: %ls\n", name);
        return false;
    }
    const std::wstring root = Fx_EffectsDirectory();
    std::wstring path = root + name;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';

    const u64 size = File_GetSize(path.c_str());
    std::string text;
    // The limit is 256 MiB. A short read clears the text, and the test below then reports a failed
    // load; an existing file of zero bytes goes on and is reported by the JSON parser instead.
    if (size > 0 && size < 0x10000000ull) {
        text.resize(static_cast<size_t>(size));
        if (File_ReadAll(&text[0], size, path.c_str()) != size) text.clear();
    }
    if (text.empty() && !(size == 0 && File_Exists(path.c_str()))) {
        Log_PrintW(kLogLevel_Error, L"Failed to load effect on path: %ls\n", path.c_str());
        return false;
    }
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) {
        Log_Print(kLogLevel_Error, "Error parsing screen effect: Error %i at offset %i\n",
                  static_cast<int>(doc.GetParseError()), static_cast<int>(doc.GetErrorOffset()));
        return false;
    }
    // HasMember and operator[] work on objects only, so the type test has to come first.
    if (!doc.IsObject() || !doc.HasMember("SornPostStack") || !doc["SornPostStack"].IsObject()) {
        Log_Print(kLogLevel_Error, "Invalid post effect file.\n");
        return false;
    }

    // The checks above do not touch the record, so a wrong name or a malformed file leaves the
    // current effect in place.
    Fx_UnloadScreenEffect(effect, video);
    // From here on a failure leaves no effect loaded and an empty record, never a half-filled one.
    if (Fx_ParseStack(effect, doc["SornPostStack"], path, root, LoadTexture, video) != kFxParse_Ok) {
        Fx_UnloadScreenEffect(effect, video);
        return false;
    }
    // A plug-in without this entry is handled like one that refuses the effect.
    if (video->LoadScreenEffect == nullptr || !video->LoadScreenEffect(effect, g_settings.Video.ScreenEffectForceHDR == 1)) {
        Log_Print(kLogLevel_Error,
                  "The video plugin rejected the screen effect, probably due to a hardware incompatibility. If "
                  "this is a hardware-based video plugin and you have adequate hardware, updating your graphics "
                  "drivers may help.\n");
        Fx_UnloadScreenEffect(effect, video);
        return false;
    }
    return true;
}

bool Fx_ApplySelectedEffect(const wchar_t* name) {
    if (g_screenEffect == nullptr) return false;
    if (Fx_LoadScreenEffect(g_screenEffect, name)) return true;
    if (!g_pluginShell.hasUi()) {
        Log_PrintW(kLogLevel_Warning, L"Failed to load selected screen effect: %ls\n", name ? name : L"(null)");
    } else {
        // A missing translation falls back to the key itself, so the notification still has a
        // text.
        const wchar_t* text = g_pluginShell.localise("STR_SET_SCREENFX_FAIL");
        g_pluginShell.uiNotify(text ? text : L"STR_SET_SCREENFX_FAIL");
    }
    return false;
}

void Fx_InstallEffectManager() {
    // A repeated call keeps the existing object and just sets the configuration's pointer again.
    if (g_screenEffect == nullptr) g_screenEffect = Fx_CreateEffect();
    Cfg_SetScreenEffects(&s_cfgEffects);
}
