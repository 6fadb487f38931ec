// Korvane_Various_SDL2: keyboard, controllers and mouse as binding records. Keys are SDL scancodes,
// devices SDL joystick GUIDs (made distinct for identical pads), hats SDL hat masks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>

#include "plugins/common/input_glyphs.h"
#include "plugins/sdl2/sdl_state.h"

namespace {

// Turns SDL's keyboard, joystick and mouse state into binding records that the host can store,
// test and name. Sdl_RebuildControllers opens the devices and works out which button, axis or hat
// stands behind each standard element; Sdl_UpdateInput then copies the current readings into the
// same controller records. The binding queries read those records, and ask SDL directly for keys.
// Everything lives in the module's input state, so a rebuild throws away the old readings and they
// must be refreshed by the next update. A binding finds its device by GUID, not by position.
constexpr s32 kBindingFormat = 666;
// These limits also fix the layout of a binding's code: buttons take 0 to 127, axes 128 to 133 and
// hats 134 to 137. Mouse buttons follow at 138 to 145 and mouse movement from 146. Raising a limit
// would make the ranges overlap and change the meaning of stored bindings.
constexpr u32 kMaxButtons = 128, kMaxAxes = 6, kMaxHats = 4;

// SDL scancode to Windows virtual key, in the order the reverse lookup uses.
struct SKeyPair {
    u16 scancode;
    u8 vk;
};
// Builds the table once, on first use. Several scancodes may share a virtual key, and then their
// order matters: 40 stands before 158, so key 13 is turned back into scancode 40, while either of
// the two marks key 13 as down in the key table.
const std::vector<SKeyPair>& KeyPairs() {
    static const std::vector<SKeyPair> pairs = [] {
        std::vector<SKeyPair> p;
        p.push_back({39, 48});
        for (u16 s = 30; s <= 38; s++) p.push_back({s, static_cast<u8>(49 + s - 30)});
        // The letters run in step in both numberings: scancode 4 gives 65 and scancode 29 gives
        // 90.
        for (u16 s = 4; s <= 29; s++) p.push_back({s, static_cast<u8>(65 + s - 4)});
        const SKeyPair fixed[] = {{42, 8},   {43, 9},   {40, 13},  {158, 13}, {225, 16}, {229, 16}, {224, 17},
                                  {228, 17}, {118, 18}, {57, 20},  {41, 27},  {44, 32},  {77, 35},  {74, 36},
                                  {80, 37},  {82, 38},  {79, 39},  {81, 40},  {119, 41}, {70, 42},  {73, 45},
                                  {76, 46},  {117, 47}, {282, 95}, {98, 96}};
        p.insert(p.end(), std::begin(fixed), std::end(fixed));
        for (u16 s = 89; s <= 97; s++) p.push_back({s, static_cast<u8>(97 + s - 89)});
        const SKeyPair more[] = {{85, 106}, {87, 107}, {86, 109}, {220, 110}, {84, 111}};
        p.insert(p.end(), std::begin(more), std::end(more));
        for (u16 s = 58; s <= 69; s++) p.push_back({s, static_cast<u8>(112 + s - 58)});
        for (u16 s = 104; s <= 115; s++) p.push_back({s, static_cast<u8>(124 + s - 104)});
        return p;
    }();
    return pairs;
}

// Host key index 0..63 to SDL scancode.
const s16 kNativeKeys[64] = {-1, 20, 26, 8,  21, 23, 28, 24, 12, 18, 19, 47, 48, 56, 4,  22, 7,  9,  10, 11, 13, 14,
                             15, 51, 52, 29, 27, 6,  25, 5,  17, 16, 44, 80, 79, 82, 81, 30, 31, 32, 33, 34, 35, 36,
                             37, 38, 39, 45, 46, 53, 40, 41, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69};

// SDL's game-controller buttons A .. DpadRight as standard elements (0: none).
const s32 kButtonElements[15] = {1, 2, 3, 4, 11, 0, 12, 16, 15, 6, 5, 9, 10, 7, 8};
// SDL's axes LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight.
const s32 kAxisElements[6] = {17, 19, 21, 23, 13, 14};

SSdlInputState& In() { return Sdl_Module().input; }
const SPluginHostServices* Host() { return Sdl_Module().host; }

// Pulls a resting position, shifted so that the middle is 0x7FFF, onto the nearest likely rest
// point. Values from 28671 to 36863 become 32767, those up to 8192 become 0 and those from 57343
// become 65535. Anything between is kept, so an unusual rest position still counts as the centre.
s32 Snap(s32 c) {
    constexpr s32 t = 8192;
    if (c >= 0x7FFF - (t >> 1) && c <= 0x7FFF + (t >> 1)) return 0x7FFF;
    if (c >= 0xFFFF - t) return 0xFFFF;
    if (c <= t) return 0;
    return c;
}

void CaptureCentres(SSdlController& c) {
    for (s32 i = 0; i < c.axisCount; i++) {
        Sint16 initial = 0;
        // The position SDL first saw is preferred, since the current one may be off centre if the
        // player is already moving the stick. Only without it is the current value used.
        const s32 v = SDL_JoystickGetAxisInitialState(c.joystick, i, &initial) ? initial
                                                                              : SDL_JoystickGetAxis(c.joystick, i);
        // The shift makes a middle reading of 0 into 32767, and a trigger resting at -32768 into
        // -1, which Snap turns into 0.
        c.centre[i] = v + 0x7FFF;
    }
    for (s32& centre : c.centre) centre = Snap(centre);
}

void CloseControllers() {
    // A joystick obtained from a game controller belongs to that controller, so just one of the
    // two handles is closed. Closing both would release the joystick twice.
    for (SSdlController& c : In().controllers) {
        if (c.controller)
            SDL_GameControllerClose(c.controller);
        else if (c.joystick)
            SDL_JoystickClose(c.joystick);
    }
    In().controllers.clear();
    In().gameControllerIndices.clear();
    In().byGuid.clear();
}

// Finds the controller whose adjusted GUID the binding carries, or null when it is not connected
// or could not be opened. The pointer goes stale at the next rebuild, because the controllers
// vector is emptied and filled again, so it must not be kept.
SSdlController* DeviceOf(const SInputBinding* b) {
    SSdlGuidKey key;
    std::memcpy(key.bytes, b->deviceId, 16);
    auto it = In().byGuid.find(key);
    if (it == In().byGuid.end() || it->second < 0 || static_cast<size_t>(it->second) >= In().controllers.size())
        return nullptr;
    SSdlController* c = &In().controllers[static_cast<size_t>(it->second)];
    return c->joystick ? c : nullptr;
}

void ClearRecord(SInputBinding* b) {
    std::memset(b, 0, sizeof(*b));
    // Zero would be a valid code, namely the first button, so an empty record needs -1.
    b->code = -1;
}

// Applies the response curve while keeping the sign: with an exponent of 2, 0.5 becomes 0.25.
// Exponents 0 and 1 both mean no curve; without the test for 0, pow would turn each nonzero value
// into 1.
f32 Shape(f32 v) {
    const f32 e = In().exponent;
    if (v == 0.0f || e == 0.0f || e == 1.0f) return v;
    return std::copysign(std::pow(std::fabs(v), e), v);
}

void WriteWide(wchar_t* out, const std::string& ascii) {
    // Callers must supply room for 4096 wide characters: at most 4095 are copied, then the
    // terminator.
    size_t n = std::min<size_t>(ascii.size(), 4095);
    for (size_t i = 0; i < n; i++) out[i] = static_cast<wchar_t>(static_cast<u8>(ascii[i]));
    out[n] = 0;
}

// Makes a fallback name from the code alone, so it works for a device that is gone. Mouse codes
// are counted from the start of their range, so 139 gives "MB1", while joystick codes are printed
// whole: code 129 with a negative analog value gives "-JOY-A129".
std::string GenericName(const SInputBinding* b) {
    char text[128];
    if (b->keyboard) {
        std::snprintf(text, sizeof text, "KEY-%i", b->code);
    } else if (b->code >= 138 && b->code <= 145) {
        std::snprintf(text, sizeof text, "MB%i", b->code - 138);
    } else if (b->code >= 146 && b->code <= 153) {
        std::snprintf(text, sizeof text, "MD%i", b->code - 146);
    } else {
        const char* sign = "";
        const char* kind = "";
        char suffix[32] = "";
        if (b->code >= 0 && b->code < 128) {
            kind = "B";
        } else if (b->code >= 128 && b->code <= 133) {
            kind = "A";
            sign = b->analog < 0 ? "-" : b->analog > 0 ? "+" : "";
        } else if (b->code >= 134 && b->code <= 137) {
            kind = "H";
            std::snprintf(suffix, sizeof suffix, "-%i", static_cast<s32>(b->analog * 360.0f + 0.5f));
        }
        std::snprintf(text, sizeof text, "%sJOY-%s%i%s", sign, kind, b->code, suffix);
    }
    return text;
}

// ---- Slots ----

bool Sdl_InputOpen(bool, bool) {
    SSdlInputState& in = In();
    std::memset(in.keyTable, 0, sizeof(in.keyTable));
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // A second open starts over but holds SDL's game-controller part only once.
    if (in.open) {
        CloseControllers();
        in.dbText.clear();
    } else if (!Sdl_OpenSubsystem(SDL_INIT_GAMECONTROLLER)) {
        return false;
    }
    // The mapping file: the user's copy first, then the program's.
    const SPluginHostServices* h = Host();
    if (h && h->File_AppendPath && h->File_GetSize && h->File_ReadAll) {
        wchar_t path[4096] = {};
        u64 size = 0;
        // The second directory is tried only if the first yields no file size, so a user's file
        // replaces the program's file and the two are not merged.
        for (int pass = 0; pass < 2 && size == 0; pass++) {
            const wchar_t* dir = pass == 0 ? (h->Plugin_GetUserDataDir ? h->Plugin_GetUserDataDir() : nullptr)
                                           : (h->File_GetExeDir ? h->File_GetExeDir() : nullptr);
            if (!dir) continue;
            // Stopping at 4000 characters leaves space in the 4096-character buffer for the file
            // name and the terminator.
            size_t n = 0;
            while (dir[n] && n < 4000) path[n] = dir[n], n++;
            path[n] = 0;
            h->File_AppendPath(path, L"gamecontrollerdb.txt");
            size = h->File_GetSize(path);
        }
        // An empty file is skipped, and the bound of 64 MiB also keeps the size within the int
        // that SDL takes below.
        if (size > 0 && size < (u64(1) << 26)) {
            in.dbText.assign(static_cast<size_t>(size) + 1, 0);
            // A short read is dropped whole, so that SDL does not parse a cut-off mapping. Opening
            // still goes on, since the file is optional.
            if (h->File_ReadAll(in.dbText.data(), size, path) != size) {
                in.dbText.clear();
            } else {
                // SDL reads straight from dbText without copying it, so the buffer must outlive
                // the stream. The 1 passed with the stream makes SDL close it after loading.
                SDL_RWops* rw = SDL_RWFromConstMem(in.dbText.data(), static_cast<int>(size));
                if (rw && SDL_GameControllerAddMappingsFromRW(rw, 1) >= 0)
                    Sdl_Log(kPluginLog_Info, "Successfully loaded custom gamecontrollerdb.txt.\n");
                else
                    Sdl_Log(kPluginLog_Info, "SDL_GameControllerAddMappingsFromRW failed: %s\n", Sdl_ErrorText("<unknown>"));
            }
        }
    }
    in.deadZone = 0.25f;
    // This is 1 / (1 - 0.25), the scale that belongs to the default dead zone; the two must change
    // together.
    in.deadZoneScale = 1.3333334f;
    in.analogToDigital = 0.25f;
    in.exponent = 0.0f;
    in.open = true;
    Sdl_AttachTestPad();
    // The devices are opened only after the mappings are loaded, because SDL_IsGameController
    // depends on the mappings known at that moment.
    Sdl_RebuildControllers();
    return true;
}

// Gives back the single use taken by Sdl_InputOpen, however many times that was called. The open
// check makes a repeated close harmless to the use count, and device handles are closed before
// their subsystem.
void Sdl_InputClose() {
    SSdlInputState& in = In();
    if (!in.open) return;
    CloseControllers();
    Sdl_DetachTestPad();
    in.open = false;
    // Assigning a fresh vector frees the memory, which clear() would keep reserved.
    in.dbText = std::vector<char>();
    Sdl_CloseSubsystem(SDL_INIT_GAMECONTROLLER);
}

// Reopens the devices to notice those plugged in or removed; it reads no buttons or axes. Readings
// come from Sdl_UpdateInput, which also starts the ten centring passes anew after each rebuild.
void Sdl_InputPoll(s32) { Sdl_RebuildControllers(); }

void Sdl_InputSetAnalogConfig(f32 deadZone, f32 analogToDigital, f32 exponent) {
    SSdlInputState& in = In();
    in.deadZone = std::clamp(deadZone, 0.0f, 1.0f);
    // The scale stretches what lies beyond the dead zone back to the full range: a dead zone of
    // 0.2 gives 1.25, so 1.0 - 0.2 ends at 1.0 again. A dead zone of 1 gets scale 0 instead of a
    // division by zero.
    in.deadZoneScale = in.deadZone < 1.0f ? 1.0f / (1.0f - in.deadZone) : 0.0f;
    in.analogToDigital = analogToDigital;
    in.exponent = exponent;
}

// One more than the joystick count, so it is 1 even with no controller connected.
u32 Sdl_InputGetDeviceCount() { return static_cast<u32>(In().controllers.size()) + 1; }
void Sdl_InputUpdateKeyboard() {}
bool Sdl_InputHasKeyboard() { return true; }
void Sdl_InputGetKeyboardState(u8 state[256]) {
    if (state) std::memcpy(state, In().keyTable, 256);
}
u32 Sdl_InputGetJoystickCount() { return static_cast<u32>(In().controllers.size()); }

bool Sdl_InputGetJoystickGuid(u8 out[16], s32 index) {
    if (!out || index < 0 || static_cast<size_t>(index) >= In().controllers.size()) return false;
    std::memcpy(out, In().controllers[static_cast<size_t>(index)].guid, 16);
    return true;
}

s32 Sdl_InputGetNativeKeyCode(s32 index) { return index >= 0 && index < 64 ? kNativeKeys[index] : -1; }

// Builds the default binding for a standard element on the given pad. It returns false and leaves
// the record untouched when the pad does not exist or the element has no usable button, axis or
// hat.
bool Sdl_InputGetMappedBinding(SInputBinding* out, s32 element, s32 index) {
    SSdlInputState& in = In();
    if (!out || index < 0 || static_cast<size_t>(index) >= in.controllers.size()) return false;
    // When attached game controllers exist, the index counts only them: with a plain joystick at 0
    // and a gamepad at 1, index 0 means the gamepad and index 1 fails. Otherwise it addresses the
    // device list directly.
    if (!in.gameControllerIndices.empty()) {
        if (static_cast<size_t>(index) >= in.gameControllerIndices.size()) return false;
        index = in.gameControllerIndices[static_cast<size_t>(index)];
    }
    if (element < 0 || element >= 26) return false;
    const SSdlController& c = in.controllers[static_cast<size_t>(index)];
    const s32 code = c.elementCode[element];
    if (code < 0) return false;
    // The whole record is written: a stale value or flag byte would change what the host stores.
    ClearRecord(out);
    std::memcpy(out->deviceId, c.guid, 16);
    out->code = code;
    // Both directions of a stick share one code, so the sign of analog tells them apart. For a
    // hat, analog holds the direction mask instead, and for a button it stays 0.
    if (code >= 128 && code <= 133)
        out->analog = (element == 18 || element == 20 || element == 22 || element == 24) ? -1.0f : 1.0f;
    else if (code >= 134 && code <= 137)
        out->analog = static_cast<f32>(c.elementHatMask[element]);
    return true;
}

bool Sdl_InputIsBindingPressed(const SInputBinding* b) {
    if (!b || b->code < 0) return false;
    SSdlInputState& in = In();
    if (b->keyboard) {
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        // Codes beyond the array SDL returned are refused before it is read.
        return keys && b->code < 512 && b->code < count && keys[b->code] != 0;
    }
    // Keyboard records are already handled, so what arrives here is the mouse, which has no GUID
    // to look up.
    if (b->pseudo || b->code >= 138) {
        const f32 t = in.mouseThreshold;
        switch (b->code) {
        case 146: return in.mouseDx < -t;
        case 147: return in.mouseDx > t;
        case 148: return in.mouseDy < -t;
        case 149: return in.mouseDy > t;
        default: return b->code >= 138 && b->code <= 145 && ((in.mouseButtons >> (b->code - 138)) & 1) != 0;
        }
    }
    const SSdlController* c = DeviceOf(b);
    if (!c) return false;
    if (b->code < 128) {
        return c->buttons[b->code] != 0;
    } else if (b->code <= 133) {
        if (!c->axisPressed[b->code - 128]) return false;
        const f32 axis = c->axis[b->code - 128];
        // An analog value of 0 accepts either direction; otherwise the signs must agree, so
        // pushing a stick left does not trigger the binding for right.
        return b->analog == 0.0f || (axis < 0 && b->analog < 0) || (axis > 0 && b->analog > 0);
    } else if (b->code <= 137) {
        const u8 hat = c->hats[b->code - 134];
        // Adding 0.5 rounds the stored float to the whole mask. A hat held diagonally has two bits
        // set, so mask 3 satisfies a binding for 1 as well as one for 2.
        return hat != 0 && (hat & static_cast<s32>(b->analog + 0.5f)) != 0;
    }
    return false;
}

// Returns the strength of a mouse movement or axis binding; keys, buttons and hats give false.
// Each mouse direction reports only its own half as a positive number, so a mouseDx of -3 gives 3
// for code 146 and 0 for 147, before the curve. Axis values keep their sign and are returned as
// Sdl_UpdateInput stored them, without the curve.
bool Sdl_InputGetBindingAnalog(f32* out, const SInputBinding* b) {
    if (!out || !b || b->keyboard) return false;
    SSdlInputState& in = In();
    if (b->pseudo || b->code >= 138) {
        if (!in.mouseValid || b->code < 146 || b->code > 153) return false;
        f32 v = 0.0f;
        switch (b->code) {
        case 146: v = in.mouseDx < 0 ? -in.mouseDx : 0.0f; break;
        case 147: v = in.mouseDx > 0 ? in.mouseDx : 0.0f; break;
        case 148: v = in.mouseDy < 0 ? -in.mouseDy : 0.0f; break;
        case 149: v = in.mouseDy > 0 ? in.mouseDy : 0.0f; break;
        default: break;
        }
        *out = Shape(v);
        return true;
    }
    if (b->code >= 128 && b->code <= 133) {
        const SSdlController* c = DeviceOf(b);
        if (!c) return false;
        *out = c->axis[b->code - 128];
        return true;
    }
    return false;
}

// Lists what is held down now, in the form Sdl_InputIsBindingPressed accepts, and returns how many
// records were written. Keys come first, then controllers, then the mouse, so a small max drops
// the later ones.
u32 Sdl_InputGetActiveBindings(SInputBinding* out, u32 max, bool) {
    if (!out || max == 0) return 0;
    SSdlInputState& in = In();
    u32 n = 0;
    // Claims and clears the next free record, or returns null when the array is full, on which the
    // callers stop with the count so far. Records past that count are never touched.
    auto next = [&]() -> SInputBinding* {
        if (n >= max) return nullptr;
        ClearRecord(&out[n]);
        return &out[n++];
    };
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (s32 s = 0; keys && s < std::min(count, 512); s++) {
        if (!keys[s]) continue;
        SInputBinding* b = next();
        if (!b) return n;
        b->keyboard = 1;
        b->code = s;
    }
    for (const SSdlController& c : in.controllers) {
        if (!c.joystick) continue;
        // Fills a record for the current controller; false means the array is full. The adjusted
        // GUID is stored, so the binding leads back to this pad even beside an identical one.
        auto add = [&](s32 code, f32 value) {
            SInputBinding* b = next();
            if (!b) return false;
            std::memcpy(b->deviceId, c.guid, 16);
            b->code = code;
            b->analog = value;
            return true;
        };
        for (s32 i = 0; i < c.buttonCount; i++)
            if (c.buttons[i] && !add(i, 0.0f)) return n;
        for (s32 i = 0; i < c.axisCount; i++)
            if (c.axisPressed[i] && !add(128 + i, c.axis[i] < 0 ? -1.0f : 1.0f)) return n;
        for (s32 i = 0; i < c.hatCount; i++)
            if (c.hats[i] && !add(134 + i, static_cast<f32>(c.hats[i]))) return n;
    }
    if (in.mouseValid) {
        const f32 t = in.mouseThreshold;
        const bool dirs[4] = {in.mouseDx < -t, in.mouseDx > t, in.mouseDy < -t, in.mouseDy > t};
        for (s32 i = 0; i < 4; i++) {
            if (!dirs[i]) continue;
            SInputBinding* b = next();
            if (!b) return n;
            b->pseudo = 1;
            b->code = 146 + i;
        }
        for (s32 i = 0; i < 8; i++) {
            if (!((in.mouseButtons >> i) & 1)) continue;
            SInputBinding* b = next();
            if (!b) return n;
            b->pseudo = 1;
            b->code = 138 + i;
        }
    }
    return n;
}

bool Sdl_InputGetBindingName(wchar_t* out, const SInputBinding* b) {
    if (!out || !b) return false;
    const SPluginHostServices* h = Host();
    if (b->keyboard && b->code >= 0 && b->code < 512) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(b->code));
        if (name && *name && h && h->Str_Utf8ToUtf16) {
            // One wide character per UTF-8 byte is always enough, since no character needs more
            // UTF-16 units than bytes.
            std::vector<wchar_t> wide(std::strlen(name) + 1, 0);
            // If the name is too long or cannot be converted, control falls through to the generic
            // "KEY-n" name.
            if (wide.size() <= 4096 && h->Str_Utf8ToUtf16(wide.data(), name)) {
                std::copy(wide.begin(), wide.end(), out);
                return true;
            }
        }
    }
    if (!b->keyboard && !b->pseudo && b->code >= 0 && b->code < 138) {
        const SSdlController* c = DeviceOf(b);
        if (c && c->controller) {
            // Searches the element table backwards from code to element. Both halves of a stick
            // match, and the lower number is found first, so a negative analog value moves on by
            // one: LeftX finds 17 and its negative side is shown as 18.
            for (s32 e = 1; e <= 25; e++) {
                if (c->elementCode[e] != b->code) continue;
                s32 name = e;
                if (e >= 17 && e <= 24 && b->analog < 0) name = e + 1;
                if (b->code >= 134 && b->code <= 137) {
                    const s32 mask = static_cast<s32>(b->analog);
                    // Hat directions may share one code, so the first match says nothing about
                    // which is meant. The mask decides: 1 (up) gives element 9, 2 (right) 8, 4
                    // (down) 10 and 8 (left) 7.
                    name = mask == 1 ? 9 : mask == 2 ? 8 : mask == 4 ? 10 : mask == 8 ? 7 : e;
                }
                std::wcscpy(out, kInputElementGlyphs[std::min(name, 25)]);
                return true;
            }
        }
    }
    WriteWide(out, GenericName(b));
    return true;
}

// Takes the first pair with this virtual key, so the order in KeyPairs decides between left and
// right keys. Only keyboard and code are written; the other fields stay as the caller left them,
// and an unknown key changes nothing.
bool Sdl_InputBindingFromVirtualKey(SInputBinding* out, s32 vk) {
    if (!out) return false;
    for (const SKeyPair& p : KeyPairs()) {
        if (p.vk != vk) continue;
        out->keyboard = 1;
        out->code = p.scancode;
        return true;
    }
    return false;
}

bool Sdl_InputWantsDeviceNotifications() { return false; }
// The arguments are ignored, so this slot does not alter the mouse values that the binding queries
// read.
void Sdl_InputSetMouseState(f32, f32, u32, f32) {}
s32 Sdl_InputGetBindingFormat() { return kBindingFormat; }

void Sdl_InputRecalibrate() {
    // Lowering a finished count of 10 to 9 makes the next update capture the centres once more. A
    // controller still in its first passes keeps its lower count.
    for (SSdlController& c : In().controllers)
        if (c.joystick) c.calibrationPasses = std::min(c.calibrationPasses, 9);
}

bool Sdl_InputReservedFlag(wchar_t*, const u8*) { return false; }

}  // namespace

// Clears movement and buttons along with the valid flag, because Sdl_InputIsBindingPressed reads
// them without looking at that flag. The last Sdl_CloseSubsystem relies on this.
void Sdl_ResetMouse() {
    SSdlInputState& in = In();
    in.mouseButtons = 0;
    in.mouseDx = in.mouseDy = 0.0f;
    in.mouseValid = false;
}

void Sdl_RebuildControllers() {
    SSdlInputState& in = In();
    CloseControllers();
    std::map<SSdlGuidKey, s32> seen;  // base GUID -> joysticks with it so far
    const s32 count = SDL_NumJoysticks();
    for (s32 i = 0; i < count; i++) {
        // The entry is added before opening is tried and stays if that fails. This keeps positions
        // equal to SDL's device indices, which byGuid and gameControllerIndices store.
        in.controllers.emplace_back();
        SSdlController& c = in.controllers.back();
        // -1 marks an element without a binding; 0 would point to the first button.
        std::fill(std::begin(c.elementCode), std::end(c.elementCode), -1);
        if (SDL_IsGameController(i)) {
            c.controller = SDL_GameControllerOpen(i);
            if (c.controller) {
                c.joystick = SDL_GameControllerGetJoystick(c.controller);
                if (SDL_GameControllerGetAttached(c.controller)) in.gameControllerIndices.push_back(i);
            }
        } else {
            c.joystick = SDL_JoystickOpen(i);
        }
        if (!c.joystick) continue;
        const SDL_JoystickGUID guid = SDL_JoystickGetGUID(c.joystick);
        SSdlGuidKey base;
        std::memcpy(base.bytes, guid.data, 16);
        const s32 n = seen[base]++;
        std::memcpy(c.guid, guid.data, 16);
        if (n > 0) {
            // Identical pads report the same GUID, so each one after the first gets its running
            // number mixed in. The upper eight bytes are read as a little-endian word, and the
            // shift by 16 places the number at byte 10: the second pad has bit 0 of that byte
            // flipped. The first keeps its plain GUID, so which pad a stored binding means depends
            // on SDL's order.
            u64 word = 0;
            for (int b = 0; b < 8; b++) word |= static_cast<u64>(c.guid[8 + b]) << (8 * b);
            word ^= static_cast<u64>(n) << 16;
            for (int b = 0; b < 8; b++) c.guid[8 + b] = static_cast<u8>(word >> (8 * b));
        }
        SSdlGuidKey key;
        std::memcpy(key.bytes, c.guid, 16);
        in.byGuid[key] = i;
        c.buttonCount = std::clamp(SDL_JoystickNumButtons(c.joystick), 0, static_cast<int>(kMaxButtons));
        c.axisCount = std::clamp(SDL_JoystickNumAxes(c.joystick), 0, static_cast<int>(kMaxAxes));
        c.hatCount = std::clamp(SDL_JoystickNumHats(c.joystick), 0, static_cast<int>(kMaxHats));
        c.calibrationPasses = 0;
        CaptureCentres(c);
        if (!c.controller) continue;
        for (s32 b = 0; b < 15; b++) {
            const s32 element = kButtonElements[b];
            if (!element) continue;
            const SDL_GameControllerButtonBind bind =
                SDL_GameControllerGetBindForButton(c.controller, static_cast<SDL_GameControllerButton>(b));
            // A control that the mapping ties to some other kind of input keeps -1 and so has no
            // default binding.
            if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button >= 0 && bind.value.button < 128) {
                c.elementCode[element] = bind.value.button;
            } else if (bind.bindType == SDL_CONTROLLER_BINDTYPE_HAT && bind.value.hat.hat >= 0 && bind.value.hat.hat < 4) {
                c.elementCode[element] = 134 + bind.value.hat.hat;
                c.elementHatMask[element] = bind.value.hat.hat_mask;
            }
        }
        for (s32 a = 0; a < 6; a++) {
            const SDL_GameControllerButtonBind bind =
                SDL_GameControllerGetBindForAxis(c.controller, static_cast<SDL_GameControllerAxis>(a));
            if (bind.bindType != SDL_CONTROLLER_BINDTYPE_AXIS || bind.value.axis < 0 || bind.value.axis >= 6) continue;
            const s32 element = kAxisElements[a];
            c.elementCode[element] = 128 + bind.value.axis;
            // Stick elements get the same code for the opposite direction; the triggers, below 17,
            // have none.
            if (element >= 17) c.elementCode[element + 1] = 128 + bind.value.axis;
        }
    }
}

// Refreshes the key table and all controller readings from SDL's state, which changes only when
// SDL's events or joysticks are updated, so that has to happen first. The dead zone and the
// pressed threshold are applied here once, for all later queries.
void Sdl_UpdateInput() {
    SSdlInputState& in = In();
    Sdl_UpdateTestPad();
    int count = 0;
    if (const Uint8* keys = SDL_GetKeyboardState(&count)) {
        // The table is wiped first, since the loop only sets the down bit and released keys would
        // otherwise stay down.
        std::memset(in.keyTable, 0, sizeof(in.keyTable));
        for (const SKeyPair& p : KeyPairs())
            if (p.scancode < count && keys[p.scancode]) in.keyTable[p.vk] |= 0x80;
    }
    for (SSdlController& c : in.controllers) {
        if (!c.joystick) continue;
        for (s32 i = 0; i < c.buttonCount; i++) c.buttons[i] = SDL_JoystickGetButton(c.joystick, i);
        // The centres are captured again on the first ten updates after a rebuild, so that an
        // early reading taken before the device has settled does not remain.
        if (c.calibrationPasses < 10) {
            CaptureCentres(c);
            c.calibrationPasses++;
        }
        for (s32 i = 0; i < c.axisCount; i++) {
            // The centre was stored with 0x7FFF added, which is taken out again here. With a
            // centred stick, a raw 16384 gives about 0.5; a trigger resting at -32768 with centre
            // 0 gives about 0.
            f32 v = static_cast<f32>(SDL_JoystickGetAxis(c.joystick, i) - c.centre[i] + 0x7FFF) / 32767.0f;
            v = std::clamp(v, -1.0f, 1.0f);
            const f32 m = std::fabs(v);
            f32 a = 0.0f;
            // Inside the dead zone the value stays 0. Beyond it the range starts again from 0, so
            // there is no jump at the edge: with the defaults, 0.5 becomes (0.5 - 0.25) * 1.3333 =
            // 0.33, which also passes the 0.25 threshold for pressed.
            if (m > in.deadZone) a = std::clamp((m - in.deadZone) * in.deadZoneScale * (v < 0 ? -1.0f : 1.0f), -1.0f, 1.0f);
            c.axis[i] = a;
            c.axisPressed[i] = std::fabs(a) >= in.analogToDigital ? 1 : 0;
        }
        for (s32 i = 0; i < c.hatCount; i++) c.hats[i] = SDL_JoystickGetHat(c.joystick, i);
    }
}

void Sdl_FillInputSlots(SPluginInterface* r) {
    r->InputOpen = Sdl_InputOpen;
    r->InputClose = Sdl_InputClose;
    r->InputPoll = Sdl_InputPoll;
    r->InputSetAnalogConfig = Sdl_InputSetAnalogConfig;
    r->InputGetDeviceCount = Sdl_InputGetDeviceCount;
    r->InputUpdateKeyboard = Sdl_InputUpdateKeyboard;
    r->InputHasKeyboard = Sdl_InputHasKeyboard;
    r->InputGetKeyboardState = Sdl_InputGetKeyboardState;
    r->InputGetJoystickCount = Sdl_InputGetJoystickCount;
    r->InputGetJoystickGuid = Sdl_InputGetJoystickGuid;
    r->InputGetNativeKeyCode = Sdl_InputGetNativeKeyCode;
    r->InputGetMappedBinding = Sdl_InputGetMappedBinding;
    r->InputIsBindingPressed = Sdl_InputIsBindingPressed;
    r->InputGetBindingAnalog = Sdl_InputGetBindingAnalog;
    r->InputGetActiveBindings = Sdl_InputGetActiveBindings;
    r->InputGetBindingName = Sdl_InputGetBindingName;
    r->InputBindingFromVirtualKey = Sdl_InputBindingFromVirtualKey;
    r->InputWantsDeviceNotifications = Sdl_InputWantsDeviceNotifications;
    r->InputSetMouseState = Sdl_InputSetMouseState;
    r->InputGetBindingFormat = Sdl_InputGetBindingFormat;
    r->InputRecalibrate = Sdl_InputRecalibrate;
    r->InputReservedFlag = Sdl_InputReservedFlag;
}
