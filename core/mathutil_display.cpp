// Picture placement, address text test, clipboard and disc image extensions.
#include <cmath>

#include "core/mathutil.h"
#include "core/media_neighbours.h"
#include "core/platform.h"

void Util_ComputeDisplaySize(f32* outW, f32* outH, f32 srcW, f32 srcH, f32 dstW, f32 dstH, s32 mode) {
    // True when height is the limiting side. 320 x 240 in 1920 x 1080 compares 0.222 with 0.167,
    // so height decides: integer scale takes floor(4.5) = 4 for 1280 x 960, and fit gives 1440 x
    // 1080.
    const bool taller = srcH / dstH > srcW / dstW;
    switch (mode) {
        case kDisplayMode_IntegerScale: {
            f32 k = taller ? std::floor(dstH / srcH) : std::floor(dstW / srcW);
            // A target smaller than the picture gives 0 here; the negated test also turns a NaN
            // into 1. The picture may then exceed the target.
            if (!(k >= 1.0f)) k = 1.0f;
            *outW = std::floor(k * srcW + 0.5f);
            *outH = std::floor(k * srcH + 0.5f);
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4:
            *outW = static_cast<f32>(mode) * srcW;
            *outH = static_cast<f32>(mode) * srcH;
            break;
        case kDisplayMode_Fit:
            if (taller) {
                *outW = std::floor(srcW / srcH * dstH + 0.5f);
                *outH = dstH;
            } else {
                *outW = dstW;
                *outH = std::floor(srcH / srcW * dstW + 0.5f);
            }
            break;
        case kDisplayMode_Fill:
            *outW = dstW;
            *outH = dstH;
            break;
        default:
            break;
    }
}

void Util_ComputeDisplayOffset(f32* outX, f32* outY, f32 w, f32 h, f32 dstW, f32 dstH, s32 anchor, f32 marginX,
                               f32 marginY) {
    // Negative when the rectangle is larger than the target, which crops both sides equally.
    // Centred axes ignore their margin.
    const f32 cx = (dstW - w) * 0.5f, cy = (dstH - h) * 0.5f;
    // Margins count inward from the far edge: 1280 wide in 1920 with margin 10 gives x = 630.
    const f32 right = dstW - w - marginX, bottom = dstH - h - marginY;
    f32 x = 0.0f, y = 0.0f;
    switch (anchor) {
        case kDisplayAnchor_Centre: x = cx, y = cy; break;
        case kDisplayAnchor_TopLeft: x = marginX, y = marginY; break;
        case kDisplayAnchor_BottomLeft: x = marginX, y = bottom; break;
        case kDisplayAnchor_TopRight: x = right, y = marginY; break;
        case kDisplayAnchor_BottomRight: x = right, y = bottom; break;
        case kDisplayAnchor_Left: x = marginX, y = cy; break;
        case kDisplayAnchor_Right: x = right, y = cy; break;
        case kDisplayAnchor_Top: x = cx, y = marginY; break;
        case kDisplayAnchor_Bottom: x = cx, y = bottom; break;
        default: break;
    }
    *outX = x;
    *outY = y;
}

bool Util_IsIpv4Text(const char* text) {
    if (!text || !*text) return false;
    const char* p = text;
    for (s32 group = 0; group < 4; group++) {
        s32 digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3) return false;
            p++;
        }
        if (digits == 0) return false;
        const char end = *p;
        if (end != '.' && end != ':' && end != '\0') return false;
        if (group == 3) return end == '\0' || end == ':';  // a port after ':' is not examined
        if (end != '\0') p++;  // after the end of the text the next group starts there, and is empty
    }
    return false;
}

bool Util_CopyToClipboard(const wchar_t* text) { return text && Plat_SetClipboardText(text); }

u64 Util_GetDiscExtCount() {
    const wchar_t* const* list = nullptr;
    return Media_GetDiscExtList(&list);
}

// Asks for the list on every call, so a newly installed provider takes effect at once. An index at
// or past the count gives null.
const wchar_t* Util_GetDiscExt(u32 index) {
    const wchar_t* const* list = nullptr;
    u32 count = Media_GetDiscExtList(&list);
    return index < count ? list[index] : nullptr;
}
