// Host functions of graphics, the window, input and the user interface: textures and drawing into the
// overlay pass, localised strings, the touch overlay and the scripts' touch buttons, the picture's
// rectangle and aspect, the input plug-in's bindings, and the main window.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "app/input/touch_input.h"
#include "app/plugin_host/host_services.h"
#include "core/log.h"
#include "core/png.h"
#include "app/config/settings.h"
#include "core/text.h"
#include "script/host_internal.h"
#include "script/host_records.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

using namespace vmhost;

namespace {

// Lets scripts draw into the overlay, own textures, read and extend touch and plug-in input, and
// reach the main window. Calls find the plug-ins through the shell hooks or the UI object, and
// many first test that these exist, since either may be missing. Drawing calls go through
// InOverlayPass, so they work only while the VM handles a UI drawing event. Texture handles are
// pointer values that count only if a module's list contains them. Records are copied out of guest
// memory before use, and VmHost_FillGraphics enters the functions in the host table.
SPluginInterface* Video() { return g_vmShellHooks.videoPlugin ? g_vmShellHooks.videoPlugin() : nullptr; }
SPluginInterface* Input() { return g_vmShellHooks.inputPlugin ? g_vmShellHooks.inputPlugin() : nullptr; }
// The UI's own string table is preferred; the global one serves while there is no UI or it has no
// table.
CKorvaneStrings* Strings() { return g_ui && g_ui->strings ? g_ui->strings : g_strings; }

// The script's texture flags as the video plug-in's.
u32 TextureFlags(u32 script)
{
    // Script bit 0 works in reverse: when it is clear, 8 is set. Bit 4 wins over bit 2, so a
    // script value of 6 gives 8 | 0x20 = 0x28 and 4 is left out.
    u32 flags = (script & 1) ? 0u : 8u;
    if (script & 4)
        flags |= 0x20;
    else if (script & 2)
        flags |= 4;
    if (script & 8) flags |= 0x80;
    return flags;
}

// A texture handle a script passes back: only one of a module's textures is ever handed on.
SGfxTexture* FindTexture(CKorvaneVM* vm, u64 handle)
{
    if (handle == 0) return nullptr;
    // The handle is only compared with pointers the modules hold and is not followed, so a wrong
    // number from a script simply finds nothing.
    for (const auto& entry : vm->modules)
        for (SGfxTexture* t : entry.second->textures)
            if (u64(reinterpret_cast<uintptr_t>(t)) == handle) return t;
    return nullptr;
}

// A colour argument: four f32 at a guest address, or null for 0 or an address outside guest memory.
const f32* Colour(SX86Cpu* c, u32 index, u32 address, f32 out[4])
{
    // On success the returned pointer is the caller's own array, so that array must live until the
    // drawing call is over. The cast makes ReadGuest copy all 16 bytes at once.
    return address && ReadGuest(c, index, address, reinterpret_cast<f32(*)[4]>(out)) ? out : nullptr;
}

std::wstring Utf16(const char* text)
{
    std::wstring wide;
    if (text) Str_Utf8ToWString(wide, text);
    return wide;
}

// UTF-16 code units of a host wide string (wchar_t is 32 bits outside Windows).
u32 Utf16Length(const std::wstring& text)
{
    u32 n = 0;
    // A character above 0xFFFF needs two units in UTF-16: U+1F600 counts as 2. With a 16-bit
    // wchar_t each unit counts as 1, so the total is the same.
    for (wchar_t ch : text) n += u32(ch) > 0xFFFF ? 2 : 1;
    return n;
}

// ---- textures ----

u32 Api_CreateTexturePng(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (!OnMainThread(c)) return 0;
    // The handle is set to 0 first, so each failure below leaves "no texture" with the guest.
    if (!WritePtr<u64>(c, 174, p, 0)) return 0;
    // The request holds the PNG's address, the owning module and the optional addresses for width
    // and height. The data holds the PNG's size and the script's flags.
    u32 request[4], data[2];
    if (!ReadGuest(c, 174, a, &request) || !ReadGuest(c, 174, b, &data) || data[0] > 0x7FFFFFFFu) return 0;
    const u8* png = Span(c, 174, request[0], data[0]);
    CKorvaneVM* vm = Vm(c);
    // The owner is looked up before the texture is created, because a texture without a module
    // would have nothing to hold it.
    if (!png || !vm->FindModule(request[1])) return 0;
    SGfxTexture* texture = nullptr;
    u32 width = 0, height = 0;
    if (!Png_CreateTexture(&texture, &width, &height, png, s32(data[0]), TextureFlags(data[1])) || !texture) return 0;
    // An address of 0 means that the script does not want the size.
    if (request[2]) WriteGuest<u32>(c, 174, request[2], width);
    if (request[3]) WriteGuest<u32>(c, 174, request[3], height);
    if (!vm->AddModuleTextureResource(request[1], texture, true)) {
        // If the module did not take the texture, it is released here, since the guest will not
        // receive a handle to free it with.
        if (g_vmShellHooks.releaseTexture) g_vmShellHooks.releaseTexture(texture);
        return 0;
    }
    WritePtr<u64>(c, 174, p, u64(reinterpret_cast<uintptr_t>(texture)));
    return 0;
}

u32 Api_CreateTextureRaw(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (!OnMainThread(c)) return 0;
    SPluginInterface* video = Video();
    u64 handle = 0;
    u32 request[2], size[3];
    // The handle is both input and output: 0 asks for a new texture, and another value names the
    // one to update. It is therefore read first and not cleared, unlike in the PNG version.
    if (!video || !video->CreateTexture || !ReadPtr(c, 175, p, &handle)) return 0;
    if (!ReadGuest(c, 175, a, &request) || !ReadGuest(c, 175, b, &size) || size[0] == 0 || size[1] == 0) return 0;
    CKorvaneVM* vm = Vm(c);
    SGfxTexture* texture = FindTexture(vm, handle);
    // A handle that is not in a module's list stops the call; treating it as 0 would create a new
    // texture where the script meant an update.
    if (handle && !texture) {
        RefuseOnce(175, "Script host function 175: %016llX is not a texture of a module\n", (unsigned long long)handle);
        return 0;
    }
    const u8* pixels = Span(c, 175, request[0], u64(size[0]) * size[1] * 4);
    if (!pixels || (!texture && !vm->FindModule(request[1]))) return 0;
    // Bit 2 is added only when an existing texture is passed in, on top of the flags made from the
    // script's own.
    const u32 flags = TextureFlags(size[2]) | (texture ? 2u : 0u);
    if (!video->CreateTexture(&texture, pixels, 1, size[0], size[1], 1, flags) || !texture) return 0;
    // An update keeps the texture the module already holds.
    if (!handle && !vm->AddModuleTextureResource(request[1], texture, true)) {
        if (g_vmShellHooks.releaseTexture) g_vmShellHooks.releaseTexture(texture);
        return 0;
    }
    WritePtr<u64>(c, 175, p, u64(reinterpret_cast<uintptr_t>(texture)));
    return 0;
}

// a names the module that owns the texture. The guest's copy of the handle is left unchanged.
u32 Api_FreeTexture(SX86Cpu* c, void* p, u32 a, u32)
{
    if (!OnMainThread(c)) return 0;
    u64 handle = 0;
    // The module's list is searched for the value: one it does not hold is reported, never released.
    if (ReadPtr(c, 176, p, &handle) && handle)
        Vm(c)->FreeModuleTextureResource(a, reinterpret_cast<void*>(uintptr_t(handle)), true);
    return 0;
}

// ---- drawing: only while the overlay pass raises events 5 and 6 ----

bool InOverlayPass(SX86Cpu* c)
{
    const s32 kind = Vm(c)->currentEventKind;
    if (kind == kVmEvent_UiDrawBegin || kind == kVmEvent_UiDrawEnd) return true;
    Log_Print(kLog_Error, "drawui function called outside of UI rendering context.\n");
    return false;
}

// The pass is tested first, so a call at the wrong time is logged, while a missing UI gives null
// without a message.
SPluginInterface* DrawingVideo(SX86Cpu* c) { return InOverlayPass(c) && g_ui ? g_ui->video : nullptr; }

// One body serves two slots: Size chooses between the UI's size and its scale, and Index is the
// slot number given to the memory helper. If the plug-in lacks the call, the script receives two
// zeros.
template <u32 Index, bool Size>
u32 Api_GetUiMeasure(SX86Cpu* c, void* p, u32, u32)
{
    if (!InOverlayPass(c)) return 0;
    SPluginInterface* video = g_ui ? g_ui->video : nullptr;
    std::array<f32, 2> v = {0.0f, 0.0f};
    if (video && Size && video->GetUISize) video->GetUISize(&v[0], &v[1]);
    if (video && !Size && video->GetUIScale) video->GetUIScale(&v[0], &v[1]);
    WritePtr(c, Index, p, v);
    return 0;
}

u32 Api_DrawText(SX86Cpu* c, void* p, u32, u32)
{
    SPluginInterface* video = DrawingVideo(c);
    SVmTextRecord r;
    if (!video || !ReadPtr(c, 181, p, &r)) return 0;
    const char* text = String(c, 181, r.text);
    f32 colour[4];
    if (!text) return 0;
    const std::wstring wide = Utf16(text);
    Ui_DrawText(Strings(), video, r.x, r.y, wide.c_str(), r.scale, Colour(c, 181, r.colour, colour), r.layoutFlags,
                r.layoutValue);
    return 0;
}

u32 Api_MeasureText(SX86Cpu* c, void* p, u32, u32)
{
    u32 r[4];
    if (!DrawingVideo(c) || !ReadPtr(c, 182, p, &r) || r[0] == 0 || r[1] == 0) return 0;
    CKorvaneStrings* strings = Strings();
    const char* text = String(c, 182, r[1]);
    // The 16 result bytes are checked before measuring, so a bad address ends the call early.
    if (!strings || !text || !Span(c, 182, r[0], 16)) return 0;
    f32 scale;
    std::array<f32, 4> box;
    // The record was read as integers, and this word holds the bits of an f32. Copying the bits
    // keeps the value, where a numeric conversion would change it: 0x3F800000 must become 1.0.
    std::memcpy(&scale, &r[2], 4);
    const std::wstring wide = Utf16(text);
    if (!strings->MeasureText(&box[0], &box[1], &box[2], &box[3], wide.c_str(), scale, 1.0f, 0.0f, 0.0f, false))
        return 0;
    WriteGuest(c, 182, r[0], box);
    return 1;
}

u32 Api_DrawQuad(SX86Cpu* c, void* p, u32, u32)
{
    SPluginInterface* video = DrawingVideo(c);
    SVmQuadRecord r;
    if (!video || !video->DrawQuad || !ReadPtr(c, 183, p, &r)) return 0;
    SGfxTexture* texture = FindTexture(Vm(c), r.texture);
    // A handle of 0 is allowed and draws with a null texture. A non-zero handle that no module
    // holds drops the quad.
    if (r.texture && !texture) return 0;
    f32 top[4], bottom[4];
    video->DrawQuad(texture, r.x, r.y, r.width, r.height, Colour(c, 183, r.topColour, top),
                    Colour(c, 183, r.bottomColour, bottom));
    return 0;
}

// The colours are optional: an address of 0 passes a null pointer to the drawing routine. Each has
// its own local array because all three must be valid at the same time.
u32 Api_DrawFramedBox(SX86Cpu* c, void* p, u32, u32)
{
    SPluginInterface* video = DrawingVideo(c);
    SVmBoxRecord r;
    if (!video || !ReadPtr(c, 184, p, &r)) return 0;
    f32 fill[4], fill2[4], outline[4];
    Ui_DrawFramedBox(video, r.x, r.y, r.width, r.height, Colour(c, 184, r.fill, fill),
                     Colour(c, 184, r.outline, outline), r.outlineWidth, Colour(c, 184, r.secondFill, fill2));
    return 0;
}

u32 Api_DrawPolyline(SX86Cpu* c, void* p, u32, u32)
{
    SPluginInterface* video = DrawingVideo(c);
    SVmPolylineRecord r;
    if (!video || !video->DrawPolyline || !ReadPtr(c, 185, p, &r) || r.points == 0) return 0;
    // A point is three f32, 12 bytes, so 3 points need 36. The product is formed in 64 bits
    // because a large count would wrap in 32.
    const u8* bytes = Span(c, 185, r.points, u64(r.count) * 12);
    if (!bytes) return 0;
    // The points are copied because a guest address need not be aligned for f32. The range check
    // above comes first and keeps the count within what guest memory can hold.
    std::vector<std::array<f32, 3>> points(r.count);
    if (r.count) std::memcpy(points.data(), bytes, size_t(r.count) * 12);
    f32 colour[4], colour2[4];
    video->DrawPolyline(reinterpret_cast<const f32(*)[3]>(points.data()), r.count, r.width, r.value16, r.value20,
                        Colour(c, 185, r.colour, colour), Colour(c, 185, r.secondColour, colour2), r.value28);
    return 0;
}

// ---- strings and UI state ----

u32 Api_GetLocalizedString(SX86Cpu* c, void* p, u32, u32)
{
    CKorvaneStrings* strings = Strings();
    const char* key = p ? PtrString(c, 238, p) : nullptr;
    if (!strings || !key || !*key) return 0xFFFFFFFFu;
    // p holds the key on entry and receives the text on return, so the key must be copied before
    // PutUtf8 overwrites it.
    const std::wstring wideKey = Utf16(key);
    const wchar_t* value = wideKey.empty() ? nullptr : strings->GetString(wideKey.c_str(), false);
    if (!value) return 0xFFFFFFFFu;
    return PutUtf8(c, p, std::wstring(value));
}

u32 Api_GetEmuButtonName(SX86Cpu* c, void* p, u32 a, u32)
{
    // The script's button number is not the number in the string key: 0 leads to STR_EMUBUTTON3
    // and 11 to STR_EMUBUTTON0. The order of this table is the mapping, so entries must not be
    // sorted.
    static const wchar_t* const kKeys[21] = {
        L"STR_EMUBUTTON3",  L"STR_EMUBUTTON2",  L"STR_EMUBUTTON5",  L"STR_EMUBUTTON6",  L"STR_EMUBUTTON7",
        L"STR_EMUBUTTON8",  L"STR_EMUBUTTON1",  L"STR_EMUBUTTON19", L"STR_EMUBUTTON16", L"STR_EMUBUTTON13",
        L"STR_EMUBUTTON10", L"STR_EMUBUTTON0",  L"STR_EMUBUTTON9",  L"STR_EMUBUTTON17", L"STR_EMUBUTTON14",
        L"STR_EMUBUTTON11", L"STR_EMUBUTTON4",  L"STR_EMUBUTTON20", L"STR_EMUBUTTON18", L"STR_EMUBUTTON15",
        L"STR_EMUBUTTON12"};
    CKorvaneStrings* strings = Strings();
    if (!strings || !p) return 0xFFFFFFFFu;
    // Numbers from 21 up get the text for "unknown", and a missing string gives an empty name, so
    // only a missing string table or buffer returns 0xFFFFFFFF.
    const wchar_t* name = strings->GetString(a < 21 ? kKeys[a] : L"STR_UNKNOWN", true);
    return PutUtf8(c, p, std::wstring(name ? name : L""));
}

u32 Api_IsMenuOpen(SX86Cpu*, void*, u32, u32) { return g_ui && g_ui->MenuShown() ? 1 : 0; }
u32 Api_IsPortrait(SX86Cpu*, void*, u32, u32) { return g_ui && g_ui->portrait ? 1 : 0; }

u32 Api_AddTouchElement(SX86Cpu*, void*, u32, u32)
{
    // The current count is the next free index. When all kModuleButtons are taken, the script gets
    // 0xFFFFFFFF.
    const u32 index = App_GetModuleButtonCount();
    if (index >= kModuleButtons) return 0xFFFFFFFFu;
    App_SetModuleButton(index, L"U");
    App_SetModuleButtonBindings(index, nullptr, 0);
    return index;
}

// b is the index from Api_AddTouchElement and a is the number of bindings. The record holds the
// label's address and the bindings' address.
u32 Api_SetTouchElement(SX86Cpu* c, void* p, u32 a, u32 b)
{
    u32 r[2];
    if (b >= App_GetModuleButtonCount() || !ReadPtr(c, 247, p, &r)) return 0;
    const char* label = String(c, 247, r[0]);
    const u8* bindings = a ? Span(c, 247, r[1], u64(a) * sizeof(SInputBinding)) : nullptr;
    // All input is checked before the first change, so a bad address cannot leave a button with a
    // new label and old bindings. Zero bindings are allowed and clear the list.
    if (!label || (a && !bindings)) return 0;
    std::vector<SInputBinding> list(a);
    if (a) std::memcpy(list.data(), bindings, size_t(a) * sizeof(SInputBinding));
    App_SetModuleButton(b, Utf16(label).c_str());
    App_SetModuleButtonBindings(b, list.data(), a);
    return 0;
}

u32 Api_GetPictureRect(SX86Cpu* c, void* p, u32, u32)
{
    std::array<f32, 4> out = {0.0f, 0.0f, 1.0f, 1.0f};
    SPluginInterface* video = Video();
    f32 rect[4];
    if (video && g_vmShellHooks.pictureRect && g_vmShellHooks.pictureRect(rect)) {
        f32 sx = 1.0f, sy = 1.0f;
        if (video->GetUIScale) video->GetUIScale(&sx, &sy);
        // A scale of 0 is replaced by 1 because it is used as a divisor below.
        if (sx == 0.0f) sx = 1.0f;
        if (sy == 0.0f) sy = 1.0f;
        // The hook gives left, top, width and height in pixels, and the script gets left, right,
        // top and bottom in UI units. With {100, 50, 800, 600} and a scale of 2 the result is 50,
        // 450, 25, 325.
        out[0] = rect[0] / sx;
        out[1] = (rect[0] + rect[2]) / sx;
        out[2] = rect[1] / sy;
        out[3] = (rect[1] + rect[3]) / sy;
    }
    WritePtr(c, 252, p, out);
    return 0;
}

bool MenuOpen() { return g_ui && g_ui->MenuShown(); }

u32 Api_GetTouchCount(SX86Cpu*, void*, u32, u32)
{
    // Touches are hidden from scripts while the menu is open, and counted only when the TouchUI
    // setting is 1. The minimum keeps the count within the points array.
    return g_settings.Input.TouchUI == 1 && !MenuOpen() ? std::min<u32>(g_touch.count, kTouchMaxPoints) : 0;
}

u32 Api_GetTouch(SX86Cpu* c, void* p, u32 a, u32)
{
    if (MenuOpen()) return 0;
    // The record starts as zeros, so an index past the last touch delivers an empty record and
    // still returns 1. Only an open menu returns 0.
    std::array<u8, 48> record = {};
    if (a < std::min<u32>(g_touch.count, kTouchMaxPoints)) {
        const STouchPoint& t = g_touch.points[a];
        // The touch points keep no time of their own: the two time values stay 0.
        const f32 place[4] = {t.x, t.y, t.startX, t.startY};
        // The id fills bytes 0 to 7; the current and starting positions follow in bytes 8 to 23.
        // The rest stays 0.
        std::memcpy(record.data(), &t.id, 8);
        std::memcpy(record.data() + 8, place, 16);
    }
    WritePtr(c, 254, p, record);
    return 1;
}

// Turns a touch id into its present index for use with Api_GetTouch. 0xFFFFFFFF means that the
// touch is not there, the menu is open or the id could not be read.
u32 Api_FindTouch(SX86Cpu* c, void* p, u32, u32)
{
    u64 id = 0;
    if (MenuOpen() || !ReadPtr(c, 255, p, &id)) return 0xFFFFFFFFu;
    const u32 n = std::min<u32>(g_touch.count, kTouchMaxPoints);
    for (u32 i = 0; i < n; ++i)
        if (g_touch.points[i].id == id) return i;
    return 0xFFFFFFFFu;
}

u32 Api_HitTestTouchOverlay(SX86Cpu* c, void* p, u32 a, u32 b)
{
    f32 at[2], radii[2];
    if (!ReadGuest(c, 256, a, &at) || !ReadGuest(c, 256, b, &radii) || !PtrSpan(c, 256, p, 8)) return 0;
    u64 hits = 0;
    if (g_ui && !g_ui->MenuShown()) {
        s32 masks[kTouchLayoutElements] = {};
        // The test takes a single radius, so the larger of the script's two is used.
        g_ui->HitTestTouchOverlay(masks, at, std::max(radii[0], radii[1]));
        // Bit i stands for element i: hits on elements 0 and 3 give 9. The result has 64 bits,
        // which limits the number of elements it can describe.
        for (u32 i = 0; i < kTouchLayoutElements; ++i)
            if (masks[i]) hits |= 1ull << i;
    }
    WritePtr(c, 256, p, hits);
    return 0;
}

// A set bit i hides element i. If the mask cannot be read, the elements hidden before stay hidden.
u32 Api_SetTouchOverlayMask(SX86Cpu* c, void* p, u32, u32)
{
    u64 mask = 0;
    // The menu button (element 18) is never hidden: the user must always reach the menu.
    if (g_ui && ReadPtr(c, 257, p, &mask)) g_ui->hiddenTouchElements = mask & ~(1ull << kTouchElem_Menu);
    return 0;
}

u32 Api_SetAspectOverride(SX86Cpu* c, void* p, u32, u32)
{
    f64 aspect = 0.0;
    if (ReadPtr(c, 260, p, &aspect) && g_vmShellHooks.setAspectOverride) g_vmShellHooks.setAspectOverride(aspect);
    return 0;
}

// ---- input ----

u32 Api_GetActiveInputs(SX86Cpu* c, void* p, u32 a, u32)
{
    if (!p || a == 0) return 0;
    u8* out = PtrSpan(c, 168, p, u64(a) * sizeof(SInputBinding));
    if (!out) return 0;
    // The list is built in host memory after the range check, so the lock below is not held while
    // guest memory is written, and a is already limited by the guest's own buffer.
    std::vector<SInputBinding> list(a);
    // The hook's count is limited to a, which keeps n within the list and makes a - n below unable
    // to wrap.
    u32 n = g_vmShellHooks.activeInputs ? std::min(g_vmShellHooks.activeInputs(list.data(), a), a) : 0;
    if (g_ui) {
        // The lock is held while the touch masks are read and the bindings of pressed buttons are
        // gathered.
        SKorvLockGuard lock(&g_ui->touchLock);
        for (u32 i = 0; i < kModuleButtons; ++i) {
            if (i >= App_GetModuleButtonCount() || !g_ui->touchMasks[kTouchBuiltInElements + i]) continue;
            const std::vector<SInputBinding>& extra = App_GetModuleButtonBindings(i);
            // A button's bindings are added completely or not at all. A later button with fewer
            // bindings may still fit, so the loop goes on.
            if (extra.size() > a - n) continue;
            std::copy(extra.begin(), extra.end(), list.begin() + n);
            n += u32(extra.size());
        }
    }
    for (u32 i = 0; i < n; ++i) {
        // Which device a control belongs to stays inside the program.
        u8* bytes = reinterpret_cast<u8*>(&list[i]);
        // Entries whose first byte is 0 are left as they are; in the others, bytes 8 to 23 are
        // cleared before the copy to the guest.
        if (bytes[0] != 0) std::memset(bytes + 8, 0, 16);
    }
    std::memcpy(out, list.data(), size_t(n) * sizeof(SInputBinding));
    return n;
}

u32 Api_InputFromVirtualKey(SX86Cpu* c, void* p, u32 a, u32)
{
    SPluginInterface* input = Input();
    SInputBinding binding = {};
    // The result's address is checked before the plug-in is asked, so a return of 1 means the
    // binding was stored.
    if (!input || !input->InputBindingFromVirtualKey || !PtrSpan(c, 169, p, sizeof(binding))) return 0;
    if (!input->InputBindingFromVirtualKey(&binding, s32(a))) return 0;
    WritePtr(c, 169, p, binding);
    return 1;
}

bool SameInput(const u8* x, const u8* y)
{
    f32 fx, fy;
    std::memcpy(&fx, x + 28, 4);
    std::memcpy(&fy, y + 28, 4);
    // Bytes 2 to 7 take no part in the comparison. The last four bytes are compared as a number
    // and not as bits, so 0.0 equals -0.0 and a NaN matches nothing.
    return x[0] == y[0] && x[1] == y[1] && std::memcmp(x + 8, y + 8, 20) == 0 && fx == fy;
}

// p is a list of a records of 32 bytes each and b is the record to look for. An empty list gives
// 0.
u32 Api_ContainsInput(SX86Cpu* c, void* p, u32 a, u32 b)
{
    const u8* list = a ? PtrSpan(c, 170, p, u64(a) * 32) : nullptr;
    const u8* one = Span(c, 170, b, 32);
    if (!list || !one) return 0;
    for (u32 i = 0; i < a; ++i)
        if (SameInput(list + size_t(i) * 32, one)) return 1;
    return 0;
}

u32 Api_GetInputName(SX86Cpu* c, void* p, u32 a, u32 b)
{
    SPluginInterface* input = Input();
    SInputBinding binding;
    if (!input || !input->InputGetBindingName || !p || !ReadGuest(c, 171, b, &binding)) return 0;
    std::vector<wchar_t> name(4096, 0);
    if (!input->InputGetBindingName(name.data(), &binding)) return 0;
    // The last character is forced to 0, so the string built next ends inside the buffer even if
    // the plug-in filled all of it.
    name.back() = 0;
    const std::wstring text(name.data());
    const u32 length = Utf16Length(text);
    if (a <= length) return 0;
    PutUtf8(c, p, text, a);
    return length;
}

u32 Api_GetInputBindingFormat(SX86Cpu*, void*, u32, u32)
{
    SPluginInterface* input = Input();
    return input && input->InputGetBindingFormat ? u32(input->InputGetBindingFormat()) : 0;
}

u32 Api_GetInputDeviceCount(SX86Cpu*, void*, u32, u32)
{
    SPluginInterface* input = Input();
    return input && input->InputGetDeviceCount ? input->InputGetDeviceCount() : 0;
}

// ---- the main window ----

bool MainWindowAvailable()
{
    s32 available = 0;
    if (!g_vmShellHooks.mainWindow) return false;
    g_vmShellHooks.mainWindow(&available);
    // Only the exact value 1 counts as available; the window functions below do nothing otherwise.
    return available == 1;
}

u32 Api_GetWindowHandle(SX86Cpu* c, void* p, u32 a, u32)
{
    s32 available = 0;
    const u64 window = g_vmShellHooks.mainWindow ? g_vmShellHooks.mainWindow(&available) : 0;
    WritePtr(c, 212, p, window);
    // The handle is written even when it is 0, and the availability value only if the script gave
    // an address for it.
    if (a) WriteGuest(c, 212, a, available);
    return 0;
}

u32 Api_FindWindow(SX86Cpu* c, void* p, u32 a, u32 b)
{
    if (!WritePtr<u64>(c, 231, p, 0) || !MainWindowAvailable()) return 0;
    const char* className = a ? String(c, 231, a) : nullptr;
    const char* title = b ? String(c, 231, b) : nullptr;
    // An address of 0 means "do not filter by this". A filter that was given but cannot be read
    // ends the call, since dropping it would match other windows.
    if ((a && !className) || (b && !title)) return 0;
    if (const u64 window = VmWindow_Find(className, title)) WritePtr(c, 231, p, window);
    return 0;
}

u32 Api_GetParentWindow(SX86Cpu* c, void* p, u32 a, u32)
{
    u64 window = 0;
    // The result is cleared before the window is read, so the two addresses must differ; with the
    // same address the window would be read as 0.
    if (!WritePtr<u64>(c, 232, p, 0) || !ReadGuest(c, 232, a, &window) || !window || !MainWindowAvailable()) return 0;
    if (const u64 parent = VmWindow_Parent(window)) WritePtr(c, 232, p, parent);
    return 0;
}

u32 Api_PostWindowMessage(SX86Cpu* c, void* p, u32 a, u32)
{
    u8 r[32];
    if (!WriteGuest<u64>(c, 233, a, 0) || !ReadPtr(c, 233, p, &r) || !MainWindowAvailable()) return 0;
    u64 window, wParam, lParam;
    u32 message;
    // The record has the window at 0, the message at 8, and the two parameters at 16 and 24. Bytes
    // 12 to 15 are not used; they align the 64-bit value that follows.
    std::memcpy(&window, r, 8);
    std::memcpy(&message, r + 8, 4);
    std::memcpy(&wParam, r + 16, 8);
    std::memcpy(&lParam, r + 24, 8);
    WriteGuest<u64>(c, 233, a, VmWindow_Post(window, message, wParam, lParam));
    return 0;
}

u32 Api_GetWindowText(SX86Cpu* c, void* p, u32 a, u32)
{
    const u64 room = Room(c, p);
    if (room == 0) return 0;
    // The text is emptied first, so every failure below leaves a valid empty string.
    static_cast<char*>(p)[0] = 0;
    u64 window = 0;
    if (!ReadGuest(c, 234, a, &window) || !window || !MainWindowAvailable()) return 0;
    // The length offered is the room left at p, but at most 4096 bytes.
    return VmWindow_Text(window, static_cast<char*>(p), u32(std::min<u64>(room, 4096)));
}

}  // namespace

// The highest slot used is 260, so the table needs at least 261 entries. For slots 179 and 180 the
// number appears twice, as index and as template argument, and the two must agree.
void VmHost_FillGraphics(SVmHostFn* t)
{
    t[168] = Api_GetActiveInputs;
    t[169] = Api_InputFromVirtualKey;
    t[170] = Api_ContainsInput;
    t[171] = Api_GetInputName;
    t[174] = Api_CreateTexturePng;
    t[175] = Api_CreateTextureRaw;
    t[176] = Api_FreeTexture;
    t[179] = Api_GetUiMeasure<179, true>;
    t[180] = Api_GetUiMeasure<180, false>;
    t[181] = Api_DrawText;
    t[182] = Api_MeasureText;
    t[183] = Api_DrawQuad;
    t[184] = Api_DrawFramedBox;
    t[185] = Api_DrawPolyline;
    t[212] = Api_GetWindowHandle;
    t[231] = Api_FindWindow;
    t[232] = Api_GetParentWindow;
    t[233] = Api_PostWindowMessage;
    t[234] = Api_GetWindowText;
    t[235] = Api_GetInputBindingFormat;
    t[238] = Api_GetLocalizedString;
    t[239] = Api_GetEmuButtonName;
    t[241] = Api_IsMenuOpen;
    t[242] = Api_IsPortrait;
    t[243] = Api_GetInputDeviceCount;
    t[246] = Api_AddTouchElement;
    t[247] = Api_SetTouchElement;
    t[252] = Api_GetPictureRect;
    t[253] = Api_GetTouchCount;
    t[254] = Api_GetTouch;
    t[255] = Api_FindTouch;
    t[256] = Api_HitTestTouchOverlay;
    t[257] = Api_SetTouchOverlayMask;
    t[260] = Api_SetAspectOverride;
}
