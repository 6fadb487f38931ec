// The pad wheel: while a player holds its function, a wheel of the twelve keypad keys stands in for the keypad
// a host pad lacks. The stick points at a key or the d-pad steps through them (up and down jump between the
// upper and the lower arc); B presses the selected key and the latch button toggles it held. The wheel takes
// those inputs from the pad, so the game does not see them.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/input/input_bindings.h"
#include "app/thread_clock.h"
#include "core/mathutil.h"
#include "core/media_neighbours.h"
#include "core/resources.h"
#include "app/config/settings.h"
#include "core/texture.h"
#include "machine/pads.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// Keeps one wheel state per player, shared between input and drawing under padWheelLock.
// SetPadWheelMask opens and closes wheels, ApplyPadWheel moves stick and buttons from the pad into
// that state, and Touch_DrawPadWheel shows it. Drawing is not passive: it is where the stick's
// direction becomes a selection, which the next ApplyPadWheel call then uses. The slice table
// behind both is built once and reached through PadWheel_GetSlices.
constexpr f32 kSliceWidth = 180.0f / 7.0f;  // degrees
// The inputs the wheel takes: up, down, left, right, B (press) and the latch button 0x800.
constexpr u32 kWheelNav = 0x87C;
// The player's nav field keeps only bits found in kWheelNav, so this bit and kWheelLatch must both
// be part of that mask or their tests would fail every time.
constexpr u32 kWheelPress = kPadBit_B;
constexpr u32 kWheelLatch = 0x800;

// Filled by BuildSlices on the first PadWheel_GetSlices call; read it through that function, since
// before then it holds no angles or bits.
SPadWheelSlice g_slices[kPadWheelSlices];
std::once_flag g_slicesBuilt;

// Unit vector for an angle that starts at the top and runs clockwise with y pointing down: 0
// degrees gives (0, -1) and 90 gives (1, 0).
void Out(f32 v[3], f32 degrees) {
    const f32 c = degrees * static_cast<f32>(M_PI / 180.0);
    v[0] = std::sin(c);
    v[1] = -std::cos(c);
    v[2] = 0.0f;
}

void BuildSlices() {
    struct SRow {
        const wchar_t* label;
        f32 angle;
        bool lower;
        u32 bits;
    };
    // The order matters: entries 0 to 5 are the upper arc and 6 to 11 the lower, both from left to
    // right, and ApplyPadWheel steps by 1 or 6 on that basis. Neighbours in an arc lie one slice
    // width, about 25.71 degrees, apart. The circle has room for 14 slices, so one place stays
    // empty at each side, around 90 and 270 degrees.
    static const SRow kRows[kPadWheelSlices] = {
        {L"1", 295.7143f, false, 0x400},     {L"2", 321.4286f, false, 0x8000}, {L"3", 347.14285f, false, 0x100000},
        {L"4", 372.85715f, false, 0x200},    {L"5", 398.57144f, false, 0x4000}, {L"6", 424.2857f, false, 0x80000},
        {L"7", 244.28572f, true, 0x100},     {L"8", 218.57144f, true, 0x2000}, {L"9", 192.85715f, true, 0x40000},
        {L"*", 167.14287f, true, 0x80},      {L"0", 141.42859f, true, 0x1000}, {L"#", 115.714294f, true, 0x20000},
    };
    for (u32 i = 0; i < kPadWheelSlices; ++i) {
        SPadWheelSlice& s = g_slices[i];
        s.angle = kRows[i].angle;
        s.lower = kRows[i].lower;
        s.bits = kRows[i].bits;
        s.label = kRows[i].label;
        const f32 c = s.angle * static_cast<f32>(M_PI / 180.0);
        // A quarter turn clockwise from out, so the pair spans a frame turned with the slice: out
        // runs along the radius and dir across it.
        s.dir[0] = std::cos(c);
        s.dir[1] = std::sin(c);
        s.dir[2] = 0.0f;
        Out(s.out, s.angle);
        // The edges lie a whole slice width to either side, so a segment spans two slice widths
        // and overlaps its neighbours.
        Out(s.edge0, s.angle - kSliceWidth);
        Out(s.edge1, s.angle + kSliceWidth);
    }
}

// A built-in picture, when it unpacks whole and the video device can take it.
SGfxTexture* BuiltInTexture(FnResBlob blob) {
    u8* buffer = nullptr;
    u32 unpacked = 0, stored = 0;
    // Asks the blob only for its sizes; the unpacked size is needed for the checks below.
    blob(&unpacked, &stored);
    SGfxTexture* texture = nullptr;
    // The size test comes before the header is read, and format and container are checked before a
    // texture is made from them. A failure at any of these steps returns null.
    if (Res_Inflate(&buffer, blob) && unpacked >= sizeof(SKorvTexHeader)) {
        const SKorvTexHeader* h = reinterpret_cast<const SKorvTexHeader*>(buffer);
        if (h->format <= kTexFmt_RGBA8 && Tex_IsValidContainer(h, unpacked) &&
            !Res_CreateTexture(&texture, h, kGfxTexFlag_ClampToEdge))
            texture = nullptr;
    }
    // Reached on every path; deleting a null buffer does nothing.
    delete[] buffer;
    return texture;
}

void Add3(f32 out[3], const f32 c[3], const f32 a[3], f32 ka, const f32 b[3], f32 kb) {
    for (u32 i = 0; i < 3; ++i) out[i] = c[i] + a[i] * ka + b[i] * kb;
}

// Applies the UI scale factors to the position here, as mesh positions are passed on already
// scaled while the quads and circles are given in plain UI units. Each vertex adds three position,
// two texture and four colour values, and the arrays must stay in step.
void PushVertex(STouchMesh* m, const f32 p[3], f32 px, f32 py, f32 u, f32 v, const f32 colour[4]) {
    m->positions.push_back(p[0] * px);
    m->positions.push_back(p[1] * py);
    m->positions.push_back(0.0f);
    m->uvs.push_back(u);
    m->uvs.push_back(v);
    m->colours.insert(m->colours.end(), colour, colour + 4);
}

}  // namespace

// Returns the shared table itself, not a copy; call_once lets the first callers on several threads
// build it just once. count may be null.
const SPadWheelSlice* PadWheel_GetSlices(u32* count) {
    std::call_once(g_slicesBuilt, BuildSlices);
    if (count) *count = kPadWheelSlices;
    return g_slices;
}

void CKorvaneUIManager::SetPadWheelMask(u64 mask) {
    if (mask == padWheelMask) return;
    const f64 now = clock ? clock() : App_GetTimeMs();
    SKorvLockGuard lock(&padWheelLock);
    // Only players whose bit was off start afresh. Going from mask 1 to mask 3 gives fresh = 2,
    // which resets the second player and leaves the first one's latched keys alone. The selection
    // is not reset, so a reopened wheel starts on its last key.
    const u64 fresh = mask & ~padWheelMask;
    for (u32 i = 0; i < kPadWheelPlayers; ++i) {
        if (!(fresh >> i & 1)) continue;
        SPadWheelPlayer& p = padWheelPlayers[i];
        p.activated = now;
        p.nav = p.latched = p.prevNav = 0;
        p.stickX = p.stickY = 0.0f;
    }
    padWheelMask = mask;
    // Bits are added here but not removed, so a wheel that has just closed is still drawn while it
    // fades out. Touch_DrawPadWheel clears the bit at the end of the fade.
    padWheelShown |= mask;
}

// Rewrites the pad in place. With the player's wheel closed it returns before touching anything,
// so latched keys reach the pad only while the wheel is open.
void CKorvaneUIManager::ApplyPadWheel(u32 player, SJaguarPadInput* pad) {
    if (player >= kPadWheelPlayers) return;
    SKorvLockGuard lock(&padWheelLock);
    if (!(padWheelMask >> player & 1)) return;
    SPadWheelPlayer& p = padWheelPlayers[player];
    // The stick and the navigation buttons must be saved before the lines below wipe them from the
    // pad.
    p.stickX = static_cast<f32>(pad->x) / 32767.0f;
    p.stickY = static_cast<f32>(pad->y) / 32767.0f;
    p.nav = pad->buttons & kWheelNav;
    pad->x = pad->y = 0;
    pad->unused0 = pad->unused1 = 0;
    // Uses the latched keys as they stood before this read. A key latched further down is
    // therefore added from the next call on, and a key being released is still sent once more.
    pad->buttons = (pad->buttons & ~kWheelNav) | p.latched;
    // Only buttons that were up in the previous read count, so holding a direction moves the
    // selection one step and holding the latch button toggles once.
    const u32 pressed = p.nav & ~p.prevNav;
    p.prevNav = p.nav;
    const SPadWheelSlice* slices = PadWheel_GetSlices(nullptr);
    if (p.selected >= 0 && p.selected < static_cast<s32>(kPadWheelSlices)) {
        const SPadWheelSlice& s = slices[p.selected];
        // Works on the held state, so the key stays down as long as B does. It uses the selection
        // from before any d-pad move in the same read.
        if (p.nav & kWheelPress) pad->buttons |= s.bits;
        if (pressed & kWheelLatch) p.latched ^= s.bits;
        // Left and right step within the arc the selection was on before this read.
        const s32 arcStart = p.selected < 6 ? 0 : 6;
        // Up and down do the same thing, as there are only two arcs. Key 2 at index 1 goes to
        // index 7, key 8, and back.
        if (pressed & (kPadBit_Up | kPadBit_Down)) p.selected = p.selected < 6 ? p.selected + 6 : p.selected - 6;
        if (pressed & (kPadBit_Left | kPadBit_Right)) {
            // Wraps within the arc: right from index 5 gives 6 and returns to 0, while left from
            // index 6 gives 5 and goes to 11. Left wins if both are pressed.
            s32 next = p.selected + ((pressed & kPadBit_Left) ? -1 : 1);
            if (next < arcStart) next = arcStart + 5;
            if (next > arcStart + 5) next = arcStart;
            p.selected = next;
        }
    } else if (pressed & (kPadBit_Up | kPadBit_Down | kPadBit_Left | kPadBit_Right)) {
        p.selected = 0;
    }
}

// Works in two passes under the lock: the first updates the fades and counts rows and columns, the
// second draws each visible wheel. Labels of all wheels are gathered and drawn together at the
// end.
void Touch_DrawPadWheel(CKorvaneUIManager* ui, SPluginInterface* video) {
    const SKorvInputSettings& in = g_settings.Input;
    SKorvLockGuard lock(&ui->padWheelLock);
    f32 W = 0.0f, H = 0.0f;
    if (video->GetUISize) video->GetUISize(&W, &H);
    const f32 size = 240.0f * in.PWScale;
    const f64 dt = ui->frameTimeMs;

    // Fades, and the block of visible wheels (rows end after players 4 and 8).
    bool visible[kPadWheelPlayers] = {};
    u32 rows = 0, widest = 0, inRow = 0;
    for (u32 i = 0; i < kPadWheelPlayers; ++i) {
        SPadWheelPlayer& p = ui->padWheelPlayers[i];
        if (ui->padWheelShown >> i & 1) {
            const bool active = (ui->padWheelMask >> i & 1) != 0;
            const f32 target = active ? 1.0f : 0.0f, d = target - p.fade;
            // Each frame covers part of the remaining distance, 32 percent for a 16 ms frame and
            // all of it from 50 ms on. Such steps only creep towards the target, so the last 0.001
            // is snapped; without that a closing wheel would linger.
            if (std::fabs(d) < 0.001f)
                p.fade = target;
            else
                p.fade += d * static_cast<f32>(std::min(1.0, 2.0 * std::min(1.0, dt / 100.0)));
            // Dropped only when the wheel is both invisible and closed; a wheel that is just
            // opening may still be at zero.
            if (p.fade <= 0.0f && !active) ui->padWheelShown &= ~(1ull << i);
            visible[i] = p.fade > 0.0f;
            if (visible[i]) {
                if (inRow == 0) ++rows;
                widest = std::max(widest, ++inRow);
            }
        }
        // The drawing loop breaks its rows on the same condition. Change both together, or the
        // block will no longer match the size used to place it.
        if (visible[i] && (i == 3 || i == 7)) inRow = 0;
    }
    if (rows == 0) return;
    f32 bx = 0.0f, by = 0.0f;
    Util_ComputeDisplayOffset(&bx, &by, size * static_cast<f32>(widest), size * static_cast<f32>(rows), W, H,
                              in.PWAnchor, 0.0f, 0.0f);
    f32 px = 1.0f, py = 1.0f;
    if (video->GetUIScale) video->GetUIScale(&px, &py);
    const f64 now = ui->clock ? ui->clock() : App_GetTimeMs();
    u32 count = 0;
    const SPadWheelSlice* slices = PadWheel_GetSlices(&count);

    // Set before loading, so a texture that cannot be loaded is not tried again every frame. A
    // program texture takes precedence over the built-in one.
    if (!ui->wheelTexturesTried) {
        ui->wheelTexturesTried = 1;
        ui->wheelSliverTexture = Ui_LoadProgramTexture(L"pad_wheel_sliver.png");
        if (!ui->wheelSliverTexture) ui->wheelSliverTexture = BuiltInTexture(Res_GetPadWheelSliver);
        ui->wheelDotTexture = Ui_LoadProgramTexture(L"pad_wheel_dot.png");
        if (!ui->wheelDotTexture) ui->wheelDotTexture = BuiltInTexture(Res_GetPadWheelDot);
    }

    f32 x = bx + size / 2.0f, y = by + size / 2.0f;
    for (u32 i = 0; i < kPadWheelPlayers; ++i) {
        SPadWheelPlayer& p = ui->padWheelPlayers[i];
        if (visible[i]) {
            // The fade enters both the size and the opacity, so a wheel grows while it appears and
            // shrinks while it goes.
            const f32 u = p.fade * in.PWScale, a = p.fade * in.PWOpacity;
            const f32 centre[3] = {x, y, 0.0f};
            // The stick points at a key once it leans far enough.
            bool stickSelected = false;
            const f32 L = std::hypot(p.stickX, p.stickY);
            // True once the outer edge of the dot, 8 units from its centre, reaches 48 units from
            // the middle. The scale cancels out, which leaves a lean of at least 40/96, about
            // 0.42.
            if (L * 96.0f * u + 8.0f * u >= 48.0f * u) {
                // Same convention as the slice angles: zero at the top, clockwise. Pointing
                // straight right gives 90, which falls in the empty place between 77.1 and 102.9
                // degrees, so the earlier selection stays.
                f32 D = std::atan2(p.stickX, -p.stickY) * static_cast<f32>(180.0 / M_PI);
                if (D < 0.0f) D += 360.0f;
                for (u32 k = 0; k < count; ++k) {
                    // Three upper angles are stored above 360 and must be folded back: 372.86
                    // becomes 12.86. No slice crosses the top, as key 3 ends there and key 4
                    // begins there, so a plain range test is enough.
                    const f32 angle = std::fmod(slices[k].angle, 360.0f);
                    if (D >= angle - kSliceWidth / 2.0f && D <= angle + kSliceWidth / 2.0f) {
                        p.selected = static_cast<s32>(k);
                        stickSelected = true;
                        break;
                    }
                }
            }
            const f32 white[4] = {1.0f, 1.0f, 1.0f, a};
            bool ring = false;
            if (ui->padWheelTexture && video->DrawQuad) {
                video->DrawQuad(ui->padWheelTexture, x - 96.0f * u, y - 96.0f * u, 192.0f * u, 192.0f * u, white,
                                nullptr);
                ring = true;
            } else if (video->DrawCircle) {
                const f32 c0[4] = {0.25f, 0.25f, 0.25f, 1.0f}, c1[4] = {0.0f, 0.0f, 0.0f, 0.5f};
                // A false result leaves ring unset, and the wheel is then built from the plain
                // mesh segments below.
                if (video->DrawCircle(nullptr, x, y, 96.0f * u, 16.0f * u, kSliceWidth, c0, c1, a)) {
                    ring = true;
                    const f32 c2[4] = {0.0f, 0.0f, 0.0f, 0.5f}, c3[4] = {0.05f, 0.05f, 0.05f, 0.5f};
                    video->DrawCircle(nullptr, x, y, 60.0f * u, 24.0f * u, kSliceWidth, c2, c3, a);
                }
            }
            const bool valid = p.selected >= 0 && p.selected < static_cast<s32>(count);
            for (u32 k = 0; k < count; ++k) {
                const SPadWheelSlice& s = slices[k];
                f32 colour[4] = {1.0f, 1.0f, 1.0f, a};
                // Latched keys are red, and this takes precedence over the green of a selected key
                // while B is held.
                if (p.latched & s.bits) {
                    colour[1] = colour[2] = 0.0f;
                } else if (valid && static_cast<s32>(k) == p.selected && (p.nav & kWheelPress)) {
                    colour[0] = colour[2] = 0.0f;
                }
                std::wstring label = s.label;
                if (!label.empty() && label[0] == L'!' && ui->strings) label = ui->strings->GetString(label.c_str() + 1, true);
                // Labels sit 96 units out and turn with their slice. On the lower arc they would
                // stand on their heads, so they get another half turn: 141.4 degrees for key 0
                // becomes 321.4, a slight tilt to the left.
                Touch_AddLabel(ui, label.c_str(), x + 96.0f * u * s.out[0], y + 96.0f * u * s.out[1], u,
                               s.angle + (s.lower ? 180.0f : 0.0f), colour, &ui->wheelGlyphs, &ui->wheelMatrices);
            }
            STouchMesh& m = ui->wheelMesh;
            if (ring) {
                if (valid) {
                    const SPadWheelSlice& s = slices[p.selected];
                    // Swings between 9/17 and the full value of a, roughly 0.53 to 1 times the
                    // opacity, about once every 1.26 seconds.
                    const f32 pulse = static_cast<f32>((std::sin(now * 0.005) * 4.0 / 17.0 + 13.0 / 17.0) * a);
                    const f32 yellow[4] = {1.0f, 1.0f, 0.0f, pulse};
                    f32 q[4][3];
                    // A rectangle turned with the slice, 80 units wide and reaching from 26 to 122
                    // units from the centre.
                    Add3(q[0], centre, s.out, 122.0f * u, s.dir, -40.0f * u);
                    Add3(q[1], centre, s.out, 122.0f * u, s.dir, 40.0f * u);
                    Add3(q[2], centre, s.out, 26.0f * u, s.dir, 40.0f * u);
                    Add3(q[3], centre, s.out, 26.0f * u, s.dir, -40.0f * u);
                    const f32 uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    for (u32 v = 0; v < 4; ++v) PushVertex(&m, q[v], px, py, uv[v][0], uv[v][1], yellow);
                    // The indices can start at zero because the mesh is cleared after each wheel
                    // and holds nothing but this quad here.
                    for (u16 idx : {0, 1, 2, 0, 2, 3}) m.indices.push_back(idx);
                }
            } else {
                for (u32 k = 0; k < count; ++k) {
                    const SPadWheelSlice& s = slices[k];
                    const u16 base = static_cast<u16>(m.VertexCount());
                    const f32 none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                    const bool sel = valid && static_cast<s32>(k) == p.selected;
                    // Opacity runs from half of a at the inner edge to nothing at the outer one.
                    // The selected key glows yellow, the others black.
                    const f32 inner[4] = {sel ? 1.0f : 0.0f, sel ? 1.0f : 0.0f, 0.0f, a / 2.0f};
                    const f32 zero[3] = {0.0f, 0.0f, 0.0f};
                    f32 v[5][3];
                    Add3(v[0], centre, s.edge0, 112.0f * u, zero, 0.0f);
                    Add3(v[1], centre, s.edge1, 112.0f * u, zero, 0.0f);
                    Add3(v[2], centre, s.edge1, 80.0f * u, zero, 0.0f);
                    Add3(v[3], centre, s.edge0, 80.0f * u, zero, 0.0f);
                    for (u32 c = 0; c < 3; ++c) v[4][c] = (v[0][c] + v[1][c]) / 2.0f;
                    PushVertex(&m, v[0], px, py, 0.0f, 0.0f, none);
                    PushVertex(&m, v[1], px, py, 1.0f, 0.0f, none);
                    PushVertex(&m, v[2], px, py, 1.0f, 1.0f, inner);
                    PushVertex(&m, v[3], px, py, 0.0f, 1.0f, inner);
                    PushVertex(&m, v[4], px, py, 0.5f, 0.0f, none);
                    // A fan around the midpoint of the outer edge.
                    const u16 fan[3][3] = {{4, 1, 2}, {4, 2, 3}, {4, 3, 0}};
                    for (const auto& tri : fan)
                        for (u16 idx : tri) m.indices.push_back(static_cast<u16>(base + idx));
                }
            }
            if (m.TriangleCount() && video->DrawMesh)
                video->DrawMesh(ring ? ui->wheelSliverTexture : nullptr, m.TriangleCount(), m.indices.data(),
                                m.VertexCount(), m.positions.data(), m.uvs.data(),
                                reinterpret_cast<const u32*>(m.colours.data()));
            // Must happen for each wheel: the highlight quad's indices assume an empty mesh.
            m.Clear();
            if (video->DrawQuad) {
                // The dot turns from red to yellow in a frame where the stick has picked a key.
                const f32 dot[4] = {1.0f, stickSelected ? 1.0f : 0.0f, 0.0f, a};
                video->DrawQuad(ui->wheelDotTexture, x + 96.0f * u * p.stickX - 8.0f * u,
                                y + 96.0f * u * p.stickY - 8.0f * u, 16.0f * u, 16.0f * u, dot, nullptr);
            }
            // Only visible wheels advance the position, so hidden players leave no gap.
            x += size;
            if (i == 3 || i == 7) {
                x = bx + size / 2.0f;
                y += size;
            }
        }
    }
    // Drawn after all wheels, so the labels lie over rings, highlights and dots.
    if (!ui->wheelGlyphs.empty()) {
        const f32 clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (video->SetFontStyle) video->SetFontStyle(0.4f, 0.75f, 2.0f, 1.2f, nullptr, clear);
        if (video->DrawCharsWithOffsets)
            video->DrawCharsWithOffsets(ui->wheelGlyphs.data(), ui->wheelMatrices.data(),
                                        static_cast<u32>(ui->wheelGlyphs.size()));
        if (video->SetFontStyle) video->SetFontStyle(0.4f, 0.75f, 0.8f, 0.7f, nullptr, clear);
        ui->wheelGlyphs.clear();
        ui->wheelMatrices.clear();
    }
}
