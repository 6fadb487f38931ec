#pragma once
// Screen effects: "SornPostStack" JSON files under "Data/ScreenEffects" parsed into the one
// SScreenEffect object of the program, handed to the video plug-in, taken back and freed.
#include <string>

#include <rapidjson/document.h>

#include "core/types.h"
#include "plugins/common/plugin_api.h"
#include "plugins/common/screen_effect.h"

// The vocabulary names, in index order (see plugins/common/screen_effect.h).
extern const char* const* const kFxVocabNames[kFxVocab_Count];
extern const u32 kFxVocabSizes[kFxVocab_Count];

// A new effect object with its ten vocabulary tables filled; nothing loaded.
SScreenEffect* Fx_CreateEffect();
// Destroys the object without calling the video plug-in (unload first).
void Fx_FreeEffectManager(SScreenEffect* effect);

// The folder of the effect files, "Data\ScreenEffects\" under the program directory; every file an
// effect names (textures, shaders, their includes) stays inside it.
std::wstring Fx_EffectsDirectory();

// Loads the named effect file (relative to "Data/ScreenEffects"), or unloads when the name is null
// or empty. A name or path inside the file that leaves the effect folder is refused.
bool Fx_LoadScreenEffect(SScreenEffect* effect, const wchar_t* name);
void Fx_UnloadScreenEffect(SScreenEffect* effect, SPluginInterface* video);
// Changes every time an effect's options are freed (each unload, load and free): a page built from the
// options of another generation must not touch them.
u64 Fx_OptionsGeneration();
// The menus' entry point: failures are reported to the user.
bool Fx_ApplySelectedEffect(const wchar_t* name);

// Makes g_screenEffect and points the configuration's screen-effect hooks at it.
void Fx_InstallEffectManager();

// ---- The parser (steps after the JSON parse), for the manager and the tests ----

// Loads the image of one texture that has a path (the manager's texture step); never fails the parse.
typedef void (*FnFxLoadTexture)(SFxTexture* texture, void* context);

enum EFxParseResult : s32 {
    kFxParse_Ok = 0,
    kFxParse_OptionFailed = 1,  // a user option was refused
    kFxParse_Failed = 2,        // blocks, passes, layer targets or provider resolution
};

// Fills an empty effect from the "SornPostStack" object. effectPath is the file's full path;
// rootDirectory (with its trailing separator) is the folder every referenced file must stay in.
EFxParseResult Fx_ParseStack(SScreenEffect* effect, const rapidjson::Value& stack, const std::wstring& effectPath,
                             const std::wstring& rootDirectory, FnFxLoadTexture loadTexture, void* context);

// baseDirectory + the UTF-8 relative path, '/' turned into '\' and "." and ".." segments resolved (one
// spelling per file); false when the result would leave rootDirectory (parent references past it, a
// drive or an absolute path).
bool Fx_ResolvePath(std::wstring* out, const std::wstring& rootDirectory, const std::wstring& baseDirectory,
                    const char* relativeUtf8);
