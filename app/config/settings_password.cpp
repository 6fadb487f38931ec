// The stored form of the netplay password: its UTF-16 text protected with the platform's per-user data
// protection and written as base64, so the configuration file never holds it in the clear.
#include <algorithm>
#include <string>
#include <vector>

#include "core/platform.h"
#include "app/config/settings_keys.h"

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(const std::vector<u8>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        u32 v = (u32)bytes[i] << 16 | (u32)bytes[i + 1] << 8 | bytes[i + 2];
        out.push_back(kBase64[v >> 18]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(kBase64[(v >> 6) & 63]);
        out.push_back(kBase64[v & 63]);
    }
    if (i < bytes.size()) {
        u32 v = (u32)bytes[i] << 16 | (i + 1 < bytes.size() ? (u32)bytes[i + 1] << 8 : 0);
        out.push_back(kBase64[v >> 18]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict decoding: whole groups of four, padding only at the end.
bool DecodeBase64(const char* text, u32 length, std::vector<u8>& out) {
    out.clear();
    if (length == 0 || length % 4 != 0) return false;
    for (u32 i = 0; i < length; i += 4) {
        int v[4];
        u32 pad = 0;
        for (u32 k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && i + 4 == length && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0) return false;
            v[k] = Base64Value(c);
            if (v[k] < 0) return false;
        }
        u32 bits = (u32)v[0] << 18 | (u32)v[1] << 12 | (u32)v[2] << 6 | (u32)v[3];
        out.push_back((u8)(bits >> 16));
        if (pad < 2) out.push_back((u8)(bits >> 8));
        if (pad < 1) out.push_back((u8)bits);
    }
    return true;
}

}  // namespace

bool Cfg_ProtectPassword(const wchar_t* text, std::string& stored) {
    // The text as UTF-16 little-endian units, the same bytes on every platform.
    std::vector<u8> plain;
    auto put = [&plain](u32 unit) {
        plain.push_back((u8)unit);
        plain.push_back((u8)(unit >> 8));
    };
    for (const wchar_t* p = text; *p != 0; ++p) {
        u32 c = (u32)*p;
        // Where wchar_t is 32 bits a whole code point may sit in one unit; it is stored as its pair.
        if (c > 0xFFFF && c <= 0x10FFFF) {
            put(0xD800 | ((c - 0x10000) >> 10));
            put(0xDC00 | (c & 0x3FF));
        } else {
            put(c & 0xFFFF);
        }
    }
    std::vector<u8> blob;
    bool ok = Plat_ProtectData(plain.data(), (u32)plain.size(), blob);
    std::fill(plain.begin(), plain.end(), (u8)0);
    if (!ok) return false;
    stored = EncodeBase64(blob);
    return true;
}

void Cfg_UnprotectPassword(const char* stored, u32 bytes, wchar_t* text, u32 units) {
    std::vector<u8> blob, plain;
    if (DecodeBase64(stored, bytes, blob) && Plat_UnprotectData(blob.data(), (u32)blob.size(), plain) &&
        plain.size() % 2 == 0) {
        std::wstring wide;
        for (size_t i = 0; i + 1 < plain.size(); i += 2) wide.push_back((wchar_t)(plain[i] | plain[i + 1] << 8));
        std::fill(plain.begin(), plain.end(), (u8)0);
        Cfg_CopyFixedText(text, units, wide.c_str());
        return;
    }
    // Not a protected form: a file written before protection, taken as the plain text.
    std::wstring wide;
    if (!Cfg_Utf8ToWide(stored, bytes, wide)) wide.clear();
    Cfg_CopyFixedText(text, units, wide.c_str());
}
