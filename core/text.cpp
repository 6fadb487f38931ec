// UTF-16 <-> UTF-8 conversion.
#include "core/text.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr u32 kReplacementChar = 0xFFFD;

// Reads one code point from wide text. Answers the units taken (1 or 2), or 0 for a bad
// sequence. Where wchar_t is 32 bits a unit above 0xFFFF is a whole code point.
u32 DecodeUtf16(const wchar_t* src, u32& cp) {
    const u32 u = static_cast<u32>(src[0]);
    if (u >= 0xD800 && u <= 0xDBFF) {
        const u32 low = static_cast<u32>(src[1]);  // the terminator when the text ends here
        if (low < 0xDC00 || low > 0xDFFF) return 0;
        cp = (((u & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
        return 2;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return 0;
    if (u > 0x10FFFF) return 0;
    cp = u;
    return 1;
}

// Writes a code point as UTF-8; answers the bytes written (1 to 4).
u32 EncodeUtf8(u32 cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Reads one code point of UTF-8 strictly: no overlong forms, no encoded surrogates, nothing
// above U+10FFFF, every continuation byte 10xxxxxx. Answers the bytes taken, 0 when bad.
u32 DecodeUtf8(const unsigned char* s, u32& cp) {
    const u32 b0 = s[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    u32 len, minCp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, minCp = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, minCp = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, minCp = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;  // a continuation byte first, or F8-FF
    }
    for (u32 i = 1; i < len; ++i) {
        const u32 b = s[i];  // the terminator fails this test, so reading stops there
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Worst-case UTF-8 room of wide text: 3 bytes per UTF-16 unit, and a unit that holds a
// whole code point above U+FFFF counts as the two UTF-16 units it stands for.
size_t Utf8RoomOf(const wchar_t* s) {
    size_t room = 1;
    for (; *s; ++s) room += (static_cast<u32>(*s) >> 16) != 0 ? 6 : 3;
    return room;
}

}  // namespace

bool Str_Utf16ToUtf8N(char* dst, size_t dstCapacity, const wchar_t* src) {
    if (!dst || dstCapacity == 0) return false;
    size_t out = 0;
    bool ok = src != nullptr;
    while (ok && *src) {
        u32 cp = 0;
        const u32 taken = DecodeUtf16(src, cp);
        if (!taken) {
            ok = false;
            break;
        }
        char bytes[4];
        const u32 n = EncodeUtf8(cp, bytes);
        if (out + n >= dstCapacity) {  // keep one byte for the terminator
            ok = false;
            break;
        }
        std::memcpy(dst + out, bytes, n);
        out += n;
        src += taken;
    }
    dst[out] = 0;
    return ok;
}

bool Str_Utf8ToUtf16N(wchar_t* dst, size_t dstCapacity, const char* src) {
    if (!dst || dstCapacity == 0) return false;
    size_t out = 0;
    bool ok = src != nullptr;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    while (ok && *s) {
        u32 cp = 0;
        const u32 taken = DecodeUtf8(s, cp);
        if (!taken) {
            ok = false;
            break;
        }
        const size_t units = cp > 0xFFFF ? 2 : 1;
        if (out + units >= dstCapacity) {
            ok = false;
            break;
        }
        if (units == 2) {
            dst[out++] = static_cast<wchar_t>(((cp - 0x10000) >> 10) | 0xD800);
            dst[out++] = static_cast<wchar_t>((cp & 0x3FF) | 0xDC00);
        } else {
            dst[out++] = static_cast<wchar_t>(cp);
        }
        s += taken;
    }
    dst[out] = 0;
    return ok;
}

bool Str_Utf16ToUtf8(char* dst, const wchar_t* src) {
    if (!dst) return false;
    if (!src) {
        dst[0] = 0;
        return false;
    }
    return Str_Utf16ToUtf8N(dst, Utf8RoomOf(src), src);
}

bool Str_Utf8ToUtf16(wchar_t* dst, const char* src) {
    if (!dst) return false;
    if (!src) {
        dst[0] = 0;
        return false;
    }
    return Str_Utf8ToUtf16N(dst, std::strlen(src) + 1, src);
}

void Str_Utf8ToWString(std::wstring& out, const std::string& src) {
    out.clear();
    // Text with an embedded zero converts up to the zero, as the C-string forms do.
    std::vector<wchar_t> buf(src.size() + 1);
    if (Str_Utf8ToUtf16N(buf.data(), buf.size(), src.c_str())) out.assign(buf.data());
}

bool Str_WStringToUtf8(std::string& out, const std::wstring& src) {
    out.clear();
    std::vector<char> buf(src.size() * 4 + 1);
    if (!Str_Utf16ToUtf8N(buf.data(), buf.size(), src.c_str())) return false;
    out.assign(buf.data());
    return true;
}

size_t Str_Utf16ToUtf8Lossy(char* dst, size_t dstCapacity, const wchar_t* src) {
    if (!dst || dstCapacity == 0) return 0;
    size_t out = 0;
    while (src && *src) {
        u32 cp = 0;
        u32 taken = DecodeUtf16(src, cp);
        if (!taken) {
            cp = kReplacementChar;
            taken = 1;
        }
        char bytes[4];
        const u32 n = EncodeUtf8(cp, bytes);
        if (out + n >= dstCapacity) break;
        std::memcpy(dst + out, bytes, n);
        out += n;
        src += taken;
    }
    dst[out] = 0;
    return out;
}
