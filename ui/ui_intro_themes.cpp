// The date themes' title-page animations: small pictures painted into the intro's canvas (which the fire then
// burns upward), the theme's sounds, pictures moved by a sound's loudness, and sparks.
#include <algorithm>
#include <cmath>

#include "core/mathutil.h"
#include "core/texture.h"
#include "ui/ui_manager.h"

namespace {

// Takes the low 16 bits of a draw, so the result runs from 0 to 1 with both ends possible.
f32 UnitDraw() { return (Ui_Random() & 0xFFFF) / 65535.0f; }

// Reads the header at the front of the container, so the vector must hold one; the animations
// return on empty pictures before they get here.
u32 Width(const std::vector<u8>& c) { return reinterpret_cast<const SKorvTexHeader*>(c.data())->width; }
u32 Height(const std::vector<u8>& c) { return reinterpret_cast<const SKorvTexHeader*>(c.data())->height; }
// Does no bounds check. Texels follow the header row by row, 4 bytes each: in a picture 64 wide, x
// = 3, y = 2 lies (2 * 64 + 3) * 4 = 524 bytes past the header.
u8* Texel(std::vector<u8>& c, u32 x, u32 y) { return &c[sizeof(SKorvTexHeader) + (static_cast<size_t>(y) * Width(c) + x) * 4]; }

s32 Round(f32 v) { return static_cast<s32>(v + 0.5f); }

// Green and blue of rows 0 to rows - 1 fall by 64 and never above red, so the fire burns the colours away.
void Dim(CKorvaneUIManager* ui, u32 rows) {
    // Callers dim before they paint, so only what earlier frames left behind fades and this
    // frame's sprites keep their full colours. rows may be at most kIntroCanvasHeight.
    u8* p = ui->introCanvas.data();
    for (u32 i = 0; i < rows * kIntroCanvasWidth; ++i, p += 4) {
        // A pixel of red 100, green 200, blue 50 becomes 100, 100, 0: green falls to 136 and is
        // then held to red, blue stops at zero. Red and the fourth byte stay as they are.
        p[1] = static_cast<u8>(std::min(std::max(p[1] - 64, 0), static_cast<s32>(p[0])));
        p[2] = static_cast<u8>(std::min(std::max(p[2] - 64, 0), static_cast<s32>(p[0])));
    }
}

void PlaySlot(CKorvaneUIManager* ui, u32 slot) {
    // A slot out of range or without a sound is silently skipped; the range test must come first
    // because it guards the array access.
    if (slot < kThemeSoundSlots && ui->themeSounds[slot]) g_uiMixer.playWaveCopy(ui->themeSounds[slot].get(), ui->themeSoundBytes[slot]);
}

// The frame's time stamp in milliseconds, so timers and sparks set during one frame share the same
// start time.
f64 Now(const CKorvaneUIManager* ui) { return ui->lastFrameMs; }

// The slot of a new spark: the first free one, else the oldest.
u32 SparkSlot(CKorvaneUIManager* ui) {
    u32 oldest = 0;
    for (u32 i = 0; i < kIntroSparks; ++i) {
        if (!ui->sparks[i].inUse) return i;
        // The strict comparison keeps the lower index when several sparks started in the same
        // frame.
        if (ui->sparks[i].startMs < ui->sparks[oldest].startMs) oldest = i;
    }
    return oldest;
}

// Only x and y of position are used; z and its velocity start at zero. A single spark drifts
// slowly, the others fly off as a burst.
u32 StartSpark(CKorvaneUIManager* ui, const f32 position[3], bool single) {
    const u32 slot = SparkSlot(ui);
    SIntroSpark& s = ui->sparks[slot];
    s.inUse = 1;
    s.startMs = Now(ui);
    s.position[0] = position[0];
    s.position[1] = position[1];
    s.position[2] = 0.0f;
    if (single) {
        s.velocity[0] = 2.0f * UnitDraw() - 1.0f;
        // Rows count downward, so a positive y velocity falls.
        s.velocity[1] = 1.0f;
    } else {
        // Separate variables fix the order in which the random draws are used.
        const f32 u1 = UnitDraw(), u2 = UnitDraw(), u3 = UnitDraw();
        // The speed is 40 to 80 units per second and bounds each axis on its own, so a diagonal
        // spark can start faster than 80 until the drag step in UpdateSparks limits it to 100.
        const f32 speed = 40.0f * u3 + 40.0f;
        s.velocity[0] = (2.0f * u1 - 1.0f) * speed;
        s.velocity[1] = (2.0f * u2 - 1.0f) * speed;
    }
    s.velocity[2] = 0.0f;
    return slot;
}

// Paints every spark's glow, then moves it: gravity pulls it down while drag slows it.
template <typename Paint>
void UpdateSparks(CKorvaneUIManager* ui, f64 dt, Paint paint) {
    for (SIntroSpark& s : ui->sparks) {
        if (!s.inUse) continue;
        const s32 ix = Round(s.position[0]), iy = Round(s.position[1]);
        // A spark outside the canvas is not painted but still moves, so it can come back into
        // view.
        if (ix >= 0 && ix < static_cast<s32>(kIntroCanvasWidth) && iy >= 0 && iy < static_cast<s32>(kIntroCanvasHeight))
            for (s32 i = iy - 4; i <= iy + 3; ++i)
                for (s32 j = ix - 4; j <= ix + 3; ++j) {
                    // The 8 x 8 glow around a spark near the border reaches past the canvas, so
                    // each pixel is clipped separately.
                    if (i < 0 || j < 0 || i >= static_cast<s32>(kIntroCanvasHeight) || j >= static_cast<s32>(kIntroCanvasWidth))
                        continue;
                    // A fresh draw of 0 to 31 for each pixel makes a ragged, flickering disc that
                    // thins outward: at squared distance 16 only draws of 17 to 31 paint, 15 cases
                    // in 32.
                    if ((iy - i) * (iy - i) + (ix - j) * (ix - j) >= static_cast<s32>(Ui_Random() & 31)) continue;
                    const u8 c = static_cast<u8>((Ui_Random() & 63) + 128);
                    paint(&ui->introCanvas[(static_cast<size_t>(i) * kIntroCanvasWidth + j) * 4], j, i, c);
                }
        // dt is in milliseconds and velocity in units per second: 100 units per second over 16 ms
        // moves the spark 1.6 pixels.
        for (u32 k = 0; k < 3; ++k) s.position[k] += static_cast<f32>(dt * s.velocity[k] * 0.001);
        // Gravity adds 250 units per second for each second, 4 in a 16 ms frame. It comes after
        // the move, so it acts on the position from the next frame on.
        s.velocity[1] += static_cast<f32>(dt * 0.25);
        SKorvVec3 v = {s.velocity[0], s.velocity[1], s.velocity[2]};
        // Drag takes 25 units per second off the speed each second: 80 becomes 79.6 after 16 ms.
        // The lower clamp stops drag from reversing a slow spark, the upper one sets the top
        // speed.
        const f32 length = std::clamp(static_cast<f32>(Math_NormalizeVec3(&v) - dt * 0.025), 0.0f, 100.0f);
        s.velocity[0] = v.x * length;
        s.velocity[1] = v.y * length;
        s.velocity[2] = v.z * length;
    }
}

// The loudness of the last frame of a sound started t - 0.03 s ago, as Intro_MoveBySound measures it.
f32 Loudness(const s16* samples, u32 bytes, f64 dt, f64 t) {
    // Without one whole sample the index of the last one, computed next, would wrap below zero.
    if (!samples || bytes < 2) return 0.0f;
    const f64 last = bytes / 2 - 1;
    // t is in seconds and must not be negative, since it becomes an unsigned sample index. Past
    // the end of the sound both ends of the window stay on the last sample.
    const u32 e = static_cast<u32>(std::min(t * 48000.0, last));
    const u32 s = static_cast<u32>(std::max(std::min((t - dt / 1000.0) * 48000.0, last), 0.0));
    // The window has at least one sample, so the division below never divides by zero. With dt =
    // 16 and t = 1.03 it spans about samples 48672 to 49440.
    const u32 n = std::max(e, s) - s + 1;
    f64 sum = 0.0;
    for (u32 i = s; i < s + n; ++i) sum += std::abs(static_cast<s32>(samples[i]));
    // The mean magnitude is scaled to pixels, 12 at full level: a mean of 8192 gives 3.
    return static_cast<f32>(sum / n / 32768.0 * 24.0 * 0.5);
}

// Moves a position toward y = 68 by at most dt x 0.025 (never past it).
void Rise(f32* y, f64 dt) {
    // That is 25 pixels per second, so the climb from 204 to 68 takes about 5.4 seconds.
    const f32 step = static_cast<f32>(dt * 0.025);
    *y = *y > 68.0f ? std::max(*y - step, 68.0f) : std::min(*y + step, 68.0f);
}

}  // namespace

void Intro_BlitSprite(CKorvaneUIManager* ui, s32 x, s32 y, s32 brightness, const std::vector<u8>& picture, f32 alpha) {
    // The top left corner must lie on the canvas, otherwise nothing is drawn at all; only the
    // right and bottom edges are clipped.
    if (picture.empty() || x < 0 || x >= static_cast<s32>(kIntroCanvasWidth) || y < 0 ||
        y >= static_cast<s32>(kIntroCanvasHeight))
        return;
    const u32 w = Width(picture), h = Height(picture);
    // At x = 300 a picture 64 wide draws its first 20 columns.
    const u32 rows = std::min<u32>(y + h, kIntroCanvasHeight), cols = std::min<u32>(kIntroCanvasWidth - x, w);
    for (u32 row = y; row < rows; ++row)
        for (u32 col = 0; col < cols; ++col) {
            const u8* p = &picture[sizeof(SKorvTexHeader) + (static_cast<size_t>(row - y) * w + col) * 4];
            // The picture's alpha is a mask, not a blend factor: a texel is either drawn or
            // skipped.
            if (p[3] < 220) continue;
            u8* d = &ui->introCanvas[(static_cast<size_t>(row) * kIntroCanvasWidth + x + col) * 4];
            for (u32 c = 0; c < 3; ++c) {
                const s32 v = std::max(p[c] + brightness, 0);
                // An alpha of exactly 0 means a plain opaque copy, so fading callers must skip the
                // call while their alpha is 0. Otherwise it blends: canvas 100, picture 200, alpha
                // 0.25 gives 125.
                d[c] = alpha == 0.0f ? static_cast<u8>(std::min(v, 255))
                                     : static_cast<u8>(std::clamp(d[c] + (v - d[c]) * alpha, 0.0f, 255.0f));
            }
        }
}

u32 Intro_SpawnSpark(CKorvaneUIManager* ui, bool single) {
    const f32 at[3] = {ui->spritePos[0] + 35.0f, ui->spritePos[1] + 57.0f, 0.0f};
    return StartSpark(ui, at, single);
}

u32 Intro_SpawnSparkAt(CKorvaneUIManager* ui, const f32 position[3]) { return StartSpark(ui, position, false); }

// Pushes the two parts apart by the same amount, changing the caller's positions in place: y
// values 68 and 107 at level 3 become 65 and 110. Callers must pass fresh rest positions each
// frame or the shifts add up.
f32 Intro_MoveBySound(f32 upper[2], f32 lower[2], const s16* samples, u32 bytes, f64 dt, f64 t) {
    const f32 level = Loudness(samples, bytes, dt, t);
    upper[1] -= level;
    lower[1] += level;
    return upper[1];
}

void Intro_AnimateDecember(CKorvaneUIManager* ui, bool late, f64 dt, bool singleSparks) {
    std::vector<u8>& pic = ui->themePictures[0];
    if (pic.empty()) return;
    const f64 now = Now(ui);
    // Squared distance to the target, read live, so the call after the move below sees the new
    // position.
    auto distance2 = [ui] {
        f32 d = 0.0f;
        for (u32 k = 0; k < 3; ++k) d += (ui->spritePos[k] - ui->spriteTarget[k]) * (ui->spritePos[k] - ui->spriteTarget[k]);
        return d;
    };
    // A sound is due only while the sprite is at least 60 pixels from its target, so it falls in
    // the early part of a long move.
    if (now > ui->themeTimer1 && distance2() >= 3600.0f) {
        // Slots 0, 1 and 2 play once in order, then slots 3 to 6 at random.
        const u32 index = ui->themeSoundStep <= 2 ? static_cast<u32>(ui->themeSoundStep++) : (Ui_Random() & 3) + 3;
        PlaySlot(ui, index);
        if (late)
            for (u32 i = 0; i < 9; ++i) Intro_SpawnSpark(ui, false);
        // The next sound waits 3 to just under 6 seconds.
        ui->themeTimer1 = now + 3000.0 + Ui_Random() % 3000;
    }
    Dim(ui, 140);
    const s32 w = static_cast<s32>(Width(pic)), h = static_cast<s32>(Height(pic));
    // Keeps the sprite's bottom edge at row 138 or above, inside the 140 rows dimmed above.
    const s32 x = Round(ui->spritePos[0]), y = std::min(Round(ui->spritePos[1]), 138 - h);
    Intro_BlitSprite(ui, x, y, late ? -40 : -20, pic, 0.0f);
    std::vector<u8>& pristine = ui->themePictures[1];
    // The sizes must match because both pictures are read at the same coordinates.
    if (late && pristine.size() == pic.size()) {
        // The late picture smoulders: sparks scorch it and it heals toward its untouched copy.
        if (ui->themeFrameCount % 4 == 0)
            for (s32 py = h - 1; py >= 0; --py)
                for (s32 px = w - 1; px >= 0; --px) {
                    u8* p = Texel(pic, px, py);
                    const u8* q = Texel(pristine, px, py);
                    bool redMoved = false;
                    for (u32 c = 0; c < 3; ++c)
                        if (p[c] != q[c]) {
                            // Each channel heals by one step per pass, and a pass runs every
                            // fourth frame.
                            p[c] = static_cast<u8>(p[c] < q[c] ? p[c] + 1 : p[c] - 1);
                            redMoved |= c == 0;
                        }
                    // Where red is still healing, it spreads to the texel below about half the
                    // time. Rows run bottom to top, so heat sinks only one row per pass.
                    if (redMoved && py + 1 < h && (Ui_Random() & 0xFF) < 127) {
                        u8* below = Texel(pic, px, py + 1);
                        below[0] = std::max(below[0], p[0]);
                    }
                }
        ui->themeFrameCount++;
        // At most one spark per frame and about 20 per second.
        if (now > ui->nextSparkTime && singleSparks) {
            Intro_SpawnSpark(ui, true);
            ui->nextSparkTime = now + 50.0;
        }
        UpdateSparks(ui, dt, [&](u8* d, s32 j, s32 i, u8 c) {
            d[0] = c;
            d[1] = d[2] = 0;
            // Maps the canvas pixel back into the picture through the position it was drawn at.
            // The sprite is already painted, so the scorch shows from the next frame.
            if (j >= x && j < x + w && i >= y && i < y + h) {
                u8* p = Texel(pic, j - x, i - y);
                if (p[3] >= 220) {
                    // Red rises at once to the spark's brightness but cools by only 1: with c =
                    // 150, red 90 becomes 150 and red 200 becomes 199.
                    p[0] = static_cast<u8>(std::max(static_cast<s32>(p[0]) - 1, static_cast<s32>(c)));
                    if (p[1] > 0) p[1]--;
                    if (p[2] > 0) p[2]--;
                }
            }
        });
    }
    const f32 rate = late ? 0.125f : 0.25f;
    f32 v[3], length2 = 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        v[k] = ui->spriteTarget[k] - ui->spritePos[k];
        length2 += v[k] * v[k];
    }
    // The sprite covers a share of the remaining way, so it slows as it nears the target and
    // cannot overshoot. At 16 ms the share is 0.04, or 0.02 for the late theme.
    const f32 step = std::min(static_cast<f32>(std::min(dt / 100.0, 1.0)) * rate, 1.0f);
    for (u32 k = 0; k < 3; ++k) ui->spritePos[k] = std::sqrt(length2) < 0.001f ? ui->spriteTarget[k] : ui->spritePos[k] + v[k] * step;
    // Within 4 pixels a new target is drawn, x from 48 to 208 and y from 40 to 60.
    if (distance2() < 16.0f) {
        const f32 u1 = UnitDraw(), u2 = UnitDraw();
        ui->spriteTarget[0] = (2.0f * u1 - 1.0f) * 80.0f + 128.0f;
        ui->spriteTarget[1] = (2.0f * u2 - 1.0f) * 10.0f + 50.0f;
        ui->spriteTarget[2] = 0.0f;
    }
}

// The count that fades the parts in; at 256 the sound starts.
static void CountIn(CKorvaneUIManager* ui, bool bothTimers) {
    if (ui->themeFrameCount >= 256) return;
    // The count goes up once per frame and stops at 256, so the sound starts only once.
    if (++ui->themeFrameCount == 256) {
        PlaySlot(ui, 0);
        ui->themeTimer1 = Now(ui);
        if (bothTimers) ui->themeTimer2 = Now(ui);
    }
}

void Intro_AnimateJul4(CKorvaneUIManager* ui, f64 dt) {
    if (ui->themePictures[0].empty() || ui->themePictures[1].empty() || !ui->themeSounds[0]) return;
    const f64 now = Now(ui);
    // Rest positions, set anew each frame because Intro_MoveBySound shifts them.
    f32 upper[2] = {88.0f, 68.0f}, lower[2] = {88.0f, 107.0f};
    CountIn(ui, false);
    bool done = false;
    // A zero timer means the sound has not started yet.
    if (ui->themeTimer1 != 0.0 && now > ui->themeTimer1) {
        // The 0.03 seconds reads the loudness slightly ahead of the clock.
        const f64 t = (now - ui->themeTimer1) / 1000.0 + 0.03;
        if (t > 16.2)
            done = true;
        else
            Intro_MoveBySound(upper, lower, ui->themeSounds[0].get(), ui->themeSoundBytes[0], dt, t);
    }
    Dim(ui, 142);
    // Count 64 gives 0.25, and from 256 on the parts are fully opaque.
    const f32 alpha = ui->themeFrameCount / 256.0f;
    if (!done && alpha > 0.0f) {
        Intro_BlitSprite(ui, Round(upper[0]), Round(upper[1]), 0, ui->themePictures[0], alpha);
        Intro_BlitSprite(ui, Round(lower[0]), Round(lower[1]), 0, ui->themePictures[1], alpha);
    }
}

void Intro_AnimateMar20(CKorvaneUIManager* ui, f64 dt) {
    if (ui->themePictures[0].empty() || ui->themePictures[1].empty() || !ui->themeSounds[0]) return;
    const f64 now = Now(ui);
    f32 b = 0.0f;
    CountIn(ui, true);
    bool done = false;
    if (ui->themeTimer1 != 0.0 && now > ui->themeTimer1) {
        const f64 t = (now - ui->themeTimer1) / 1000.0 + 0.03;
        if (t > 20.0) {
            // themeTimer2 doubles as a flag: clearing it makes the last sound play only once.
            if (ui->themeTimer2 != 0.0 && ui->themeSoundCount > 0) {
                PlaySlot(ui, ui->themeSoundCount - 1);
                ui->themeTimer2 = 0.0;
            }
            done = true;
        } else if (t > 12.1) {
            // With the voice over, the gap shakes at random, each part 4 to 6 pixels from its rest
            // position.
            b = ((Ui_Random() & 255) / 255.0f * 4.0f + 8.0f) * 0.5f;
            // More than two sounds are needed, or the modulo below would divide by zero.
            if (now > ui->themeTimer2 && ui->themeSoundCount > 2) {
                const f32 at[3] = {114.0f, 68.0f - b + 50.0f, 0.0f};
                for (u32 i = 0; i < 17; ++i) Intro_SpawnSparkAt(ui, at);
                // Picks from slot 1 up to the last but one, so the opening and closing sounds stay
                // out: with 5 sounds, slots 1 to 3.
                PlaySlot(ui, Ui_Random() % (ui->themeSoundCount - 2) + 1);
                ui->themeTimer2 = now + 500.0 + Ui_Random() % 300;
            }
        } else {
            b = Loudness(ui->themeSounds[0].get(), ui->themeSoundBytes[0], dt, t);
        }
    }
    Dim(ui, 240);
    const f32 alpha = ui->themeFrameCount / 256.0f;
    if (!done && alpha > 0.0f) {
        Intro_BlitSprite(ui, 88, Round(68.0f - b), 0, ui->themePictures[0], alpha);
        Intro_BlitSprite(ui, 88, Round(108.0f + b), 0, ui->themePictures[1], alpha);
    }
    // Runs even after the parts are gone, so sparks in flight keep moving.
    UpdateSparks(ui, dt, [](u8* d, s32, s32, u8 c) { d[0] = d[1] = d[2] = c; });
}

void Intro_AnimateJun19(CKorvaneUIManager* ui, f64 dt) {
    for (const std::vector<u8>& p : ui->themePictures)
        if (p.empty()) return;
    if (!ui->themeSounds[0] || !ui->themeSounds[1]) return;
    const f64 now = Now(ui);
    // 666 marks the theme as started: the first call only sets up the sound, timer and position,
    // and painting begins on the next.
    if (ui->themeFrameCount < 666) {
        ui->themeFrameCount = 666;
        ui->useIntroFire = 1;
        PlaySlot(ui, 0);
        ui->themeTimer1 = now;
        ui->spritePos[0] = 130.0f;
        ui->spritePos[1] = 204.0f;
        ui->spritePos[2] = 0.0f;
        return;
    }
    Dim(ui, 240);
    // Moving the count to 667 makes the second sound start only once, 12 seconds after the first.
    if (ui->themeFrameCount == 666 && now - ui->themeTimer1 > 12000.0) {
        PlaySlot(ui, 1);
        ui->themeTimer2 = now;
        ui->themeFrameCount = 667;
    }
    if (ui->themeFrameCount >= 667) {
        // The pair circles with a radius of 10 pixels, one turn in about 1.26 seconds.
        f32 upper[2] = {static_cast<f32>(std::sin(now * 0.005) * 10.0 + 90.0),
                        static_cast<f32>(std::cos(now * 0.005) * 10.0 + 106.0)};
        f32 lower[2] = {upper[0], upper[1] + 39.0f};
        const f64 g = (now - ui->themeTimer2) / 1000.0 + 0.03;
        bool gone = false;
        if (g > 2.0) {
            // From 2 seconds on the pair slides right for 4 seconds: at g = 4, h is 0.5 and an x
            // of 90 becomes 285.
            const f64 h = std::min(g - 2.0, 4.0) * 0.25;
            gone = h >= 1.0;
            upper[0] = lower[0] = static_cast<f32>(upper[0] + (480.0 - upper[0]) * h);
        } else {
            Intro_MoveBySound(upper, lower, ui->themeSounds[1].get(), ui->themeSoundBytes[1], dt, g);
        }
        const f32 a = static_cast<f32>(std::min(now - ui->themeTimer2, 300.0) / 300.0);
        // On the frame the sound starts a is 0, which Intro_BlitSprite would paint as opaque.
        if (!gone && a > 0.0f) {
            Intro_BlitSprite(ui, Round(upper[0]), Round(upper[1]), 0, ui->themePictures[1], a);
            Intro_BlitSprite(ui, Round(lower[0]), Round(lower[1]), 0, ui->themePictures[2], a);
        }
    }
    // Swings between x 90 and 170; this picture is drawn last and covers the pair where they
    // overlap.
    ui->spritePos[0] = static_cast<f32>(std::sin(now * 0.0025) * 40.0 + 130.0);
    Rise(&ui->spritePos[1], dt);
    Intro_BlitSprite(ui, Round(ui->spritePos[0]), Round(ui->spritePos[1]), -20, ui->themePictures[0], 0.0f);
}

// Easter and 4 December: one picture rises from the bottom while its sound plays.
static void AnimateRisingPicture(CKorvaneUIManager* ui, f64 dt, s32 brightness) {
    if (ui->themePictures[0].empty() || !ui->themeSounds[0]) return;
    // The first call sets up and returns, so the rise begins on the next frame; x then stays at
    // 190.
    if (ui->themeFrameCount != 666) {
        ui->themeFrameCount = 666;
        ui->useIntroFire = 1;
        PlaySlot(ui, 0);
        ui->themeTimer1 = Now(ui);
        ui->spritePos[0] = 190.0f;
        ui->spritePos[1] = 204.0f;
        ui->spritePos[2] = 0.0f;
        return;
    }
    Dim(ui, 240);
    Rise(&ui->spritePos[1], dt);
    Intro_BlitSprite(ui, Round(ui->spritePos[0]), Round(ui->spritePos[1]), brightness, ui->themePictures[0], 0.0f);
}

void Intro_AnimateEaster(CKorvaneUIManager* ui, f64 dt) { AnimateRisingPicture(ui, dt, 0); }
void Intro_AnimateDec4(CKorvaneUIManager* ui, f64 dt) { AnimateRisingPicture(ui, dt, -40); }

void Intro_AnimateTheme(CKorvaneUIManager* ui, f64 dt) {
    switch (ui->dateTheme) {
    case kDateTheme_Dec17to24:
    case kDateTheme_Dec25to26:
        // Single sparks start once stageTime reaches 10100.
        Intro_AnimateDecember(ui, ui->dateTheme == kDateTheme_Dec25to26, dt, ui->stageTime >= 10100.0);
        break;
    case kDateTheme_Jul4:
        Intro_AnimateJul4(ui, dt);
        break;
    case kDateTheme_Mar20:
        Intro_AnimateMar20(ui, dt);
        break;
    case kDateTheme_Easter:
        Intro_AnimateEaster(ui, dt);
        break;
    case kDateTheme_Jun19:
        Intro_AnimateJun19(ui, dt);
        break;
    case kDateTheme_Dec4:
        Intro_AnimateDec4(ui, dt);
        break;
    default:
        break;
    }
}
