// Korvane_Video_Software: device, frame, overlay and present slots.
#include "plugins/video_software/soft_video.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/video_software/soft_platform.h"

namespace {

// Draws the emulated picture and the user interface into a memory buffer and hands that buffer to
// the window. The slots work on one shared state: CreateDevice or SetViewport sizes the buffer,
// UploadScreen keeps the picture, and BeginFrame sets the UI scale and asks for a clear.
// DrawScreen then puts script layers and picture in place, the overlay calls draw over them, and
// Present shows the result. UI coordinates are multiplied by the scale and rounded to pixels here,
// and the pixel work is left to the rasteriser.
SSoftVideoState g_state;

// trunc(v) toward zero, kept inside the 32-bit range (NaN gives 0).
s32 Trunc(f32 v) {
    // The negated test also catches NaN, for which every comparison is false. Both limits lie
    // inside the s32 range of about 2.147e9, because casting a float outside that range is
    // undefined.
    if (!(v > -2.0e9f)) return v != v ? 0 : -2000000000;
    if (v > 2.0e9f) return 2000000000;
    return static_cast<s32>(v);
}

// Takes screen rows counted from the top, while the buffer is stored bottom-up: with a height of
// 480, screen row 0 is memory row 479. The range is half open and is clipped to the buffer.
void ZeroRows(SSoftVideoState& s, s64 firstScreenRow, s64 endScreenRow) {
    for (s64 r = std::max<s64>(firstScreenRow, 0); r < std::min<s64>(endScreenRow, s.height); r++)
        std::memset(s.colour.data() + (s.height - 1 - r) * static_cast<size_t>(s.width) * 4, 0,
                    static_cast<size_t>(s.width) * 4);
}

// Clips x0 and x1 but not screenRow, so the caller must pass a row inside the buffer.
void ZeroColumns(SSoftVideoState& s, s64 screenRow, s64 x0, s64 x1) {
    x0 = std::max<s64>(x0, 0);
    x1 = std::min<s64>(x1, s.width);
    // An empty or reversed range has to stop here, since a negative length would become a huge
    // size_t in the memset.
    if (x0 >= x1) return;
    std::memset(s.colour.data() + ((s.height - 1 - screenRow) * static_cast<size_t>(s.width) + x0) * 4, 0,
                static_cast<size_t>(x1 - x0) * 4);
}

// Expects width and height to be set already. Buffer and surface are rebuilt together so that
// Present passes a size that fits both. With a zero size no surface is made, and Present then does
// nothing.
void MakeBackBuffer() {
    SSoftVideoState& s = g_state;
    s.colour.assign(static_cast<size_t>(s.width) * s.height * 4, 0);
    s.clearPending = true;
    if (s.surface) SoftPlat_FreeSurface(s.surface);
    s.surface = nullptr;
    if (s.dc && s.width > 0 && s.height > 0) s.surface = SoftPlat_MakeSurface(s.dc, s.width, s.height);
}

// Gives back only a context taken here with GetDC. One supplied by the host stays in place
// untouched. It needs the window the context came from, so it must run before window is replaced.
void ReleaseOwnDc() {
    SSoftVideoState& s = g_state;
    if (s.ownsDc && s.dc) SoftPlat_ReleaseDC(s.window, s.dc);
    if (s.ownsDc) s.dc = 0;
    s.ownsDc = false;
}

// The texture's level as RGBA8 texels, or null when it has none of that format.
const u32* Rgba8Level(const SSoftTexture* t, u32 level) {
    if (!t || t->kind != 0 || !t->live || t->format != 1 || level >= t->levelCount || !t->levels[level]) return nullptr;
    return reinterpret_cast<const u32*>(t->levels[level].get());
}

// Compares the packed colour word rather than the four floats, so white means the value the
// blitters would receive.
bool IsWhite(const f32 c[4]) { return SoftRast_ColourWord(c) == 0xFFFFFFFFu; }

}  // namespace

SSoftVideoState& SoftVid_State() { return g_state; }

SSoftSurface SoftVid_Surface() {
    SSoftSurface d;
    // Pixels are handed out only when the buffer matches the current size, so the rasteriser is
    // never given dimensions larger than the memory behind them.
    if (g_state.colour.size() == static_cast<size_t>(g_state.width) * g_state.height * 4 && !g_state.colour.empty()) {
        d.pixels = g_state.colour.data();
        d.width = g_state.width;
        d.height = g_state.height;
    }
    d.depth = &g_state.depth;
    return d;
}

void SoftVid_SetHost(const SPluginHostServices* services) { g_state.host = services; }

void SoftVid_SetWindow(HWND window, uintptr_t dc, HINSTANCE) {
    // Must come first, while window still names the old window that the owned context belongs to.
    ReleaseOwnDc();
    g_state.window = window;
    g_state.dc = dc;
    if (window && !dc) {
        g_state.dc = SoftPlat_GetDC(window);
        g_state.ownsDc = g_state.dc != 0;
    }
}

// Needs a window from SetWindow. A client area of zero size still succeeds and leaves an empty
// back buffer until SetViewport brings a real size. Blending is switched on again each time.
bool SoftVid_CreateDevice(s32, bool, bool) {
    SSoftVideoState& s = g_state;
    if (!s.window) return false;
    if (!s.dc) {
        // A device made again after DestroyDevice gave back the context taken for the window.
        s.dc = SoftPlat_GetDC(s.window);
        s.ownsDc = s.dc != 0;
    }
    s32 w = 0, h = 0;
    SoftPlat_GetClientSize(s.window, &w, &h);
    s.width = std::max(w, 0);
    s.height = std::max(h, 0);
    s.blending = 1;
    MakeBackBuffer();
    return true;
}

void SoftVid_DestroyDevice() {
    SSoftVideoState& s = g_state;
    // Assigning new vectors gives the memory back, which clear() would not do. The window handle
    // is kept, so CreateDevice can be called again without another SetWindow.
    s.colour = std::vector<u8>();
    s.frame = std::vector<u32>();
    s.depth = std::vector<f32>();
    s.frameWidth = s.frameHeight = 0;
    s.hasFrame = 0;
    s.width = s.height = 0;
    if (s.surface) SoftPlat_FreeSurface(s.surface);
    s.surface = nullptr;
    ReleaseOwnDc();
}

void SoftVid_SetViewport(f32, f32, s32 width, s32 height, f32, f32, bool) {
    // A negative size from the host means an empty back buffer, never a huge allocation.
    g_state.width = std::max(width, 0);
    // The buffer is rebuilt even when the size is unchanged, so whatever was drawn before this
    // call is lost.
    g_state.height = std::max(height, 0);
    MakeBackBuffer();
}

void SoftVid_UploadScreen(const u32* rgba, u32 width, u32 height, u8, u32) {
    SSoftVideoState& s = g_state;
    // Widened before multiplying, because two u32 sizes can overflow 32 bits: 65536 x 65536 would
    // wrap to 0 and pass the limit below.
    const u64 texels = static_cast<u64>(width) * height;
    // The limit of 2^28 texels equals 1 GiB at four bytes each. A refused upload leaves the
    // previous picture in place.
    if (!rgba || width > 0x7FFFFFFF || height > 0x7FFFFFFF || texels > (u64(1) << 28)) return;
    // The vector may be larger than the current picture after a smaller upload, so frameWidth and
    // frameHeight, not its size, say which texels count.
    if (s.frame.size() < texels) s.frame.resize(texels);
    if (texels) std::memcpy(s.frame.data(), rgba, texels * 4);
    s.frameWidth = static_cast<s32>(width);
    s.frameHeight = static_cast<s32>(height);
    s.hasFrame = 1;
}

u8 SoftVid_GetScreenInfo(s32* width, s32* height, u8* tag) {
    if (width) *width = g_state.frameWidth;
    if (height) *height = g_state.frameHeight;
    if (tag) *tag = g_state.hasFrame;
    return g_state.hasFrame;
}

// Only marks the clear as due. DrawScreen or BeginOverlay carries it out, which lets DrawScreen
// skip the pixels under the picture.
void SoftVid_BeginFrame(f64, f32, f32, f32 uiScale) {
    g_state.clearPending = true;
    // UI units are based on a screen 480 units high: a height of 960 with uiScale 1 gives 2.0. An
    // empty buffer gives 1.0.
    g_state.uiScale = g_state.height ? static_cast<f32>(g_state.height) / 480.0f * uiScale : 1.0f;
}

// Rounds the rectangle to whole pixels, clears what is due, lets the script layers draw, then puts
// the picture on top. The order matters: a later clear would wipe the layers, and the picture has
// to be blended over them.
void SoftVid_DrawScreen(const f32 rect[4], s32) {
    SSoftVideoState& s = g_state;
    if (!rect) return;
    const f32 fx = std::floor(rect[0] + 0.5f), fy = std::floor(rect[1] + 0.5f);
    const s64 X = Trunc(fx + 0.5f), Y = Trunc(fy + 0.5f);
    const s64 RW = Trunc(rect[2] + 0.5f), RH = Trunc(rect[3] + 0.5f);
    // Inside only when the whole rectangle lies in the back buffer: the unclipped copy relies on it.
    const bool inside = X >= 0 && Y >= 0 && RW >= 0 && RH >= 0 && X + RW <= s.width && Y + RH <= s.height;
    const SSoftSurface d = SoftVid_Surface();
    if (s.clearPending && s.hasFrame && d.pixels) {
        // A rectangle wholly inside needs only the bands around it zeroed. In a 640x480 buffer
        // with a rectangle at 80,0 of 480x480, that is columns 0 to 79 and 560 to 639 of each row.
        // Otherwise the whole buffer is cleared.
        if (!inside) {
            std::fill(s.colour.begin(), s.colour.end(), 0);
        } else {
            ZeroRows(s, 0, Y);
            ZeroRows(s, Y + RH, s.height);
            for (s64 r = Y; r < Y + RH; r++) {
                ZeroColumns(s, r, 0, X);
                ZeroColumns(s, r, std::min<s64>(X + RW, s.width), s.width);
            }
        }
        s.clearPending = false;
    }
    const bool blend = SoftVid_ComposeScriptLayers(fx, fy, rect[2], rect[3]);
    if (!s.hasFrame) return;
    const u32* src = s.frame.data();
    const s32 pitch = s.frameWidth * 4;
    if (blend)
        SoftRast_BlitBlend(d, X, Y, RW, RH, src, s.frameWidth, s.frameHeight, pitch);
    else if (!inside)
        SoftRast_BlitCopy(d, X, Y, RW, RH, src, s.frameWidth, s.frameHeight, pitch);
    else if (d.pixels)
        SoftRast_BlitCopyFast(d, X, Y, RW, RH, src, s.frameWidth, s.frameHeight, pitch);
}

void SoftVid_GetBackbufferSize(f32* width, f32* height) {
    if (width) *width = static_cast<f32>(g_state.width);
    if (height) *height = static_cast<f32>(g_state.height);
}

// Keeps the host's page array by pointer, so it must stay valid until EndOverlay. The clear
// happens here when DrawScreen has not done it, for instance because no picture was uploaded.
void SoftVid_BeginOverlay(SGfxTexture** font, s32, f32) {
    g_state.fontPages = font;
    if (g_state.clearPending) {
        std::fill(g_state.colour.begin(), g_state.colour.end(), 0);
        g_state.clearPending = false;
    }
}

// With the pointer gone, DrawChars draws nothing until the next BeginOverlay.
void SoftVid_EndOverlay() { g_state.fontPages = nullptr; }

void SoftVid_GetUIScale(f32* sx, f32* sy) {
    if (sx) *sx = g_state.uiScale;
    if (sy) *sy = g_state.uiScale;
}

// The answer is in UI units, not pixels. For a buffer 1280 wide, scale 2 and w 400, the box covers
// 800 pixels, 240 remain on each side, and x becomes 120. A zero scale gives 0 instead of a
// division by zero.
void SoftVid_GetCenteredOrigin(f32* x, f32* y, f32 w, f32 h) {
    const f32 s = g_state.uiScale;
    const f32 W = static_cast<f32>(g_state.width), H = static_cast<f32>(g_state.height);
    if (x) *x = s == 0.0f ? 0.0f : (W - s * w) * 0.5f / s;
    if (y) *y = s == 0.0f ? 0.0f : (H - s * h) * 0.5f / s;
}

void SoftVid_GetUISize(f32* w, f32* h) {
    const f32 s = g_state.uiScale;
    const f32 W = static_cast<f32>(g_state.width), H = static_cast<f32>(g_state.height);
    if (w) *w = s == 0.0f ? W : W / s;
    if (h) *h = s == 0.0f ? H : H / s;
}

// Draws each character as a scaled blit from its font page. Characters that are off screen, empty
// or without a usable page are skipped, yet the return value is still the full count.
u32 SoftVid_DrawChars(const SDrawChar* chars, u32 count) {
    SSoftVideoState& s = g_state;
    if (!s.fontPages || !chars || !count) return count;
    const SSoftSurface d = SoftVid_Surface();
    const f32 sc = s.uiScale;
    const f32 W = static_cast<f32>(s.width), H = static_cast<f32>(s.height);
    for (u32 i = 0; i < count; i++) {
        const SDrawChar& c = chars[i];
        const f32 x0 = c.x * sc, x1 = (c.x + c.width) * sc, y0 = c.y * sc, y1 = (c.y + c.height) * sc;
        // The margin of 20 UI units keeps characters just past the edge in play, and the blitters
        // get their unclipped position.
        if (x1 < -20 * sc || y1 < -20 * sc || x0 > W + 20 * sc || y0 > H + 20 * sc) continue;
        const s32 pw = Trunc(x1 - x0 + 0.5f), ph = Trunc(y1 - y0 + 0.5f);
        if (pw <= 0 || ph <= 0 || c.page < 0) continue;
        const SSoftTexture* page = static_cast<const SSoftTexture*>(s.fontPages[c.page]);
        if (!Rgba8Level(page, 0)) continue;
        const s32 tw = static_cast<s32>(page->width), th = static_cast<s32>(page->height);
        const s32 span = Trunc(static_cast<f32>(tw) * (c.texRight - c.texLeft) + 0.5f);
        // Source texels per drawn pixel choose the level: below 3 uses level 0, 3 uses level 1, 4
        // uses level 2. A glyph 64 texels wide drawn 16 pixels wide has ratio 4 and reads level 2.
        // The cap of levelCount + 1 makes the last level the highest result.
        const s32 ratio = std::min<s32>(span / pw, static_cast<s32>(page->levelCount) + 1);
        const u32 level = ratio < 3 ? 0 : static_cast<u32>(ratio - 2);
        const u32* texels = Rgba8Level(page, level);
        if (!texels) continue;
        const s32 lw = std::max(tw >> level, 1), lh = std::max(th >> level, 1);
        s32 col = std::min(Trunc(static_cast<f32>(lw) * c.texLeft + 0.5f), lw - 1);
        s32 row = std::min(Trunc(static_cast<f32>(lh) * c.texTop + 0.5f), lh - 1);
        if (col < 1) col = 0;
        if (row < 1) row = 0;
        // Glyph rectangles past the page's edge are cut at it rather than read beyond the level.
        const s32 srcW = std::min(Trunc(static_cast<f32>(lw) * (c.texRight - c.texLeft) + 0.5f), lw - col);
        const s32 srcH = std::min(Trunc((c.texBottom - c.texTop) * static_cast<f32>(lh) + 0.5f), lh - row);
        // Points into the middle of the level, so the pitch passed on is the full row of lw texels
        // and not the glyph's width.
        const u32* src = texels + static_cast<size_t>(row) * lw + col;
        const s32 dx = Trunc(x0 + 0.5f), dy = Trunc(y0 + 0.5f);
        const u32 tint = SoftRast_ColourWord(c.colour);
        if (tint == 0xFFFFFFFFu)
            SoftRast_BlitBlend(d, dx, dy, pw, ph, src, srcW, srcH, lw * 4);
        else
            SoftRast_BlitBlendTint(d, dx, dy, pw, ph, src, srcW, srcH, lw * 4, tint);
    }
    return count;
}

void SoftVid_DrawQuad(SGfxTexture* tex, f32 x, f32 y, f32 w, f32 h, const f32 top[4], const f32 bottom[4]) {
    SSoftVideoState& s = g_state;
    const f32 sc = s.uiScale;
    // Both edges are rounded, not the size, so quads that share an edge meet exactly. At scale
    // 1.5, a quad at x 1 with w 1 covers pixel 2 and ends at 3, where its neighbour at x 2 begins.
    const s32 X0 = Trunc(x * sc + 0.5f), Y0 = Trunc(y * sc + 0.5f);
    const s32 X1 = Trunc((x + w) * sc + 0.5f), Y1 = Trunc((y + h) * sc + 0.5f);
    if (X1 < 0 || Y1 < 0 || X0 >= s.width || Y0 >= s.height || X1 <= X0 || Y1 <= Y0) return;
    const SSoftSurface d = SoftVid_Surface();
    // Without a usable RGBA8 texture the quad samples plain white, so the gradient colours alone
    // decide what is seen.
    const u32* src = kSoftWhiteTexture;
    s32 lw = 4, lh = 4;
    const SSoftTexture* t = static_cast<const SSoftTexture*>(tex);
    if (Rgba8Level(t, 0)) {
        // The early return guarantees Y1 > Y0, so the divisor is not zero, and a valid level 0
        // means levelCount is at least 1, so the subtraction cannot wrap.
        const u32 level = std::min<u32>(t->width / static_cast<u32>(Y1 - Y0), t->levelCount - 1);
        if (const u32* texels = Rgba8Level(t, level)) {
            src = texels;
            lw = std::max<s32>(static_cast<s32>(t->width >> level), 1);
            lh = std::max<s32>(static_cast<s32>(t->height >> level), 1);
        }
    }
    static const f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const f32* gradTop = nullptr;
    const f32* gradBottom = nullptr;
    // A top colour other than white needs the gradient path, with a missing bottom copying the
    // top. If top is white or absent, a bottom that is absent or equal to it allows the cheaper
    // plain blit. Otherwise the gradient runs from white to bottom.
    if (top && !IsWhite(top)) {
        gradTop = top;
        gradBottom = bottom ? bottom : top;
    } else if (!bottom || bottom == top || (top && std::memcmp(bottom, top, 16) == 0)) {
        if (tex && s.blending)
            SoftRast_BlitBlend(d, X0, Y0, X1 - X0, Y1 - Y0, src, lw, lh, lw * 4);
        else
            SoftRast_BlitCopy(d, X0, Y0, X1 - X0, Y1 - Y0, src, lw, lh, lw * 4);
        return;
    } else {
        gradTop = top ? top : kWhite;
        gradBottom = bottom;
    }
    if (s.blending)
        SoftRast_BlitBlendGradient(d, X0, Y0, X1 - X0, Y1 - Y0, src, lw, lh, lw * 4, gradTop, gradBottom);
    else
        SoftRast_BlitCopyGradient(d, X0, Y0, X1 - X0, Y1 - Y0, src, lw, lh, lw * 4, gradTop, gradBottom);
}

void SoftVid_DrawPolyline(const f32 (*points)[3], u32 count, f32 width, f32, f32, const f32 colour[4], const f32*,
                          f32) {
    SSoftVideoState& s = g_state;
    if (!points || count < 2) return;
    const f32 sc = s.uiScale;
    const f32 lw = sc * width;
    // Lines that round to less than one pixel are dropped: a scaled width of 0.4 draws nothing,
    // 0.5 draws.
    if (Trunc(lw + 0.5f) <= 0) return;
    static const f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const f32* lineColour = colour ? colour : kWhite;
    u32 word = SoftRast_ColourWord(lineColour);
    // With blending off the alpha is forced to 255, which sends each segment down the opaque
    // branches below.
    if (!s.blending) word |= 0xFF000000u;
    const SSoftSurface d = SoftVid_Surface();
    f32 px = std::floor(sc * points[0][0]), py = std::floor(sc * points[0][1]), pz = sc * points[0][2];
    for (u32 i = 1; i < count; i++) {
        const f32 qx = std::floor(sc * points[i][0]), qy = std::floor(sc * points[i][1]), qz = sc * points[i][2];
        const f32 dx = qx - px, dy = qy - py;
        const f32 len = std::sqrt(dx * dx + dy * dy);
        // Written as a negated comparison so that a NaN length is skipped as well, along with
        // repeated points, which have no direction to divide by.
        if (!(len >= 0.001f)) continue;
        const f32 ux = dx / len, uy = dy / len;
        // Half the line width at right angles to the segment. From (0,10) to (10,10) with lw 4
        // this is (0,2), so the line covers y 8 to 12.
        const f32 ox = -uy * lw / 2, oy = ux * lw / 2;
        // Horizontal and vertical segments become one filled rectangle. Slanted ones need the two
        // triangles below.
        if (std::fabs(ux) >= 0.9999f || std::fabs(uy) >= 0.9999f) {
            const f32 xs[4] = {px - ox, px + ox, qx - ox, qx + ox};
            const f32 ys[4] = {py - oy, py + oy, qy - oy, qy + oy};
            const s32 rx0 = Trunc(*std::min_element(xs, xs + 4) + 0.5f), rx1 = Trunc(*std::max_element(xs, xs + 4) + 0.5f);
            const s32 ry0 = Trunc(*std::min_element(ys, ys + 4) + 0.5f), ry1 = Trunc(*std::max_element(ys, ys + 4) + 0.5f);
            if (rx1 > rx0 && ry1 > ry0) {
                if ((word >> 24) == 255)
                    SoftRast_FillTint(d, rx0, ry0, rx1 - rx0, ry1 - ry0, word);
                else
                    SoftRast_BlitBlendTint(d, rx0, ry0, rx1 - rx0, ry1 - ry0, kSoftWhiteTexture, 4, 4, 16, word);
            }
        } else {
            const f32 pos[4][3] = {{px - ox, py - oy, pz}, {px + ox, py + oy, pz}, {qx - ox, qy - oy, qz},
                                   {qx + ox, qy + oy, qz}};
            f32 cols[4][4];
            for (auto& c : cols) std::memcpy(c, lineColour, sizeof(c));
            // Corners 0 and 1 lie at the segment's start, 2 and 3 at its end. The two triangles
            // share the diagonal from 0 to 3.
            static const u16 kIdx[6] = {0, 2, 3, 0, 3, 1};
            SSoftTriangles tris;
            tris.triangleCount = 2;
            tris.indices = kIdx;
            tris.vertexCount = 4;
            tris.positions = pos;
            tris.colours = cols;
            if ((word >> 24) < 255) {
                SSoftRasterState st;
                st.blendMode = 1;
                SoftRast_DrawTrianglesBlend(d, tris, st);
            } else {
                SoftRast_DrawTriangles(d, tris);
            }
        }
        px = qx;
        py = qy;
        pz = qz;
    }
}

void SoftVid_DrawMesh(SGfxTexture* tex, u32 triangleCount, const u16* indices, u32 vertexCount, const f32* positions,
                      const f32* uvs, const u32* colours) {
    const SSoftTexture* t = static_cast<const SSoftTexture*>(tex);
    SSoftImage image;
    if (const u32* texels = Rgba8Level(t, 0)) {
        image.texels = texels;
        image.width = static_cast<s32>(t->width);
        image.height = static_cast<s32>(t->height);
    }
    SSoftTriangles tris;
    // A texture that is missing or not RGBA8 leaves the mesh drawn with its vertex colours only.
    tris.texture = image.texels ? &image : nullptr;
    tris.triangleCount = triangleCount;
    tris.indices = indices;
    tris.vertexCount = vertexCount;
    tris.positions = reinterpret_cast<const f32(*)[3]>(positions);
    tris.uvs = reinterpret_cast<const f32(*)[2]>(uvs);
    // The slot's colours are four floats a vertex.
    tris.colours = reinterpret_cast<const f32(*)[4]>(colours);
    SoftRast_DrawTriangles(SoftVid_Surface(), tris);
}

// Read by DrawQuad and DrawPolyline. DrawChars and DrawMesh do not look at it.
void SoftVid_SetBlendEnabled(bool enable) { g_state.blending = enable ? 1 : 0; }

bool SoftVid_LoadScreenEffect(SScreenEffect*, bool) {
    if (g_state.host && g_state.host->Log_Print)
        g_state.host->Log_Print(kPluginLog_Warning, "Software renderer doesn't support effects.\n");
    return false;
}

void SoftVid_Present() {
    SSoftVideoState& s = g_state;
    // Nothing is shown without a surface, a context and pixels, as after DestroyDevice or with a
    // zero size.
    if (!s.surface || !s.dc || s.colour.empty()) return;
    SoftPlat_Present(s.surface, s.dc, s.colour.data(), s.width, s.height);
}
