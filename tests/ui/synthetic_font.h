#pragma once
// A font of boxes for the text stack's tests: every printable character is a 6 x 10 box standing on the
// baseline one unit right of the pen, advancing 8; 'O' and '0' have a 2 x 4 hole; the space has no outline
// and advances 4; the line height is 16. Outlines are handed over in GDI's native form, as the system's
// font source does. Strings files for the table are written UTF-16LE into a scratch folder under the
// program directory.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "ui/font_cache.h"

namespace synthetic_font {

constexpr s32 kAdvance = 8, kSpace = 4, kLineHeight = 16;
constexpr u32 kBoxW = 6, kBoxH = 10;

// Native outline records: one polygon of straight lines per contour; points in whole units.
inline void AddPolygon(std::vector<u8>& out, const std::vector<std::pair<s32, s32>>& pts) {
    auto put16 = [&](u32 v) {
        out.push_back(static_cast<u8>(v));
        out.push_back(static_cast<u8>(v >> 8));
    };
    auto put32 = [&](u32 v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto fixed = [&](s32 v) {
        put16(0);
        put16(static_cast<u16>(static_cast<s16>(v)));
    };
    const u32 cb = 16 + 4 + 8 * static_cast<u32>(pts.size() - 1);
    put32(cb);
    put32(24);  // TT_POLYGON_TYPE
    fixed(pts[0].first);
    fixed(pts[0].second);
    put16(1);  // TT_PRIM_LINE
    put16(static_cast<u32>(pts.size() - 1));
    for (size_t i = 1; i < pts.size(); ++i) {
        fixed(pts[i].first);
        fixed(pts[i].second);
    }
}

class CBoxGlyphs final : public IGlyphSource {
public:
    bool openFails = false;
    u32 opened = 0;
    bool Open(const wchar_t*, s32, s32) override {
        ++opened;
        return !openFails;
    }
    bool MeasureSpace(s32* cx, s32* cy) override {
        *cx = kSpace;
        *cy = kLineHeight;
        return true;
    }
    bool Outline(u16 c, SGlyphMetrics* m, std::vector<u8>* outline) override {
        outline->clear();
        *m = SGlyphMetrics{};
        if (c == ' ') {
            m->cellIncX = kSpace;
            return false;
        }
        m->blackBoxX = kBoxW;
        m->blackBoxY = kBoxH;
        m->originX = 1;
        m->originY = static_cast<s32>(kBoxH);
        m->cellIncX = kAdvance;
        // Clockwise with y up: the filled outer contour.
        AddPolygon(*outline, {{1, 0}, {1, 10}, {7, 10}, {7, 0}});
        if (c == 'O' || c == '0') AddPolygon(*outline, {{3, 3}, {5, 3}, {5, 7}, {3, 7}});
        return true;
    }
    void Close() override {}
};

// The program directory as this platform writes paths (the file layer keeps it with '\\').
inline std::filesystem::path ExeDir() {
    std::wstring d = File_GetExeDir();
#ifndef _WIN32
    for (wchar_t& c : d)
        if (c == L'\\') c = L'/';
#endif
    return std::filesystem::path(d);
}

// A scratch folder under the program directory, emptied when made: paths relative to the program
// directory name files in it.
inline std::wstring ScratchDir(const std::wstring& name) {
    const std::filesystem::path dir = ExeDir() / "ui_scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return L"ui_scratch/" + name + L"/";
}

inline std::filesystem::path FullPath(const std::wstring& relative) {
    std::wstring r = relative;
    for (wchar_t& c : r)
        if (c == L'\\') c = L'/';
    return ExeDir() / std::filesystem::path(r);
}

// Writes UTF-16 units (one per wchar_t) little-endian, with a byte-order mark when asked.
inline void WriteStrings(const std::wstring& relative, const std::wstring& text, bool bom = true) {
    std::ofstream f(FullPath(relative), std::ios::binary | std::ios::trunc);
    if (bom) f.write("\xFF\xFE", 2);
    for (wchar_t c : text) {
        const char b[2] = {static_cast<char>(c & 0xFF), static_cast<char>((static_cast<u32>(c) >> 8) & 0xFF)};
        f.write(b, 2);
    }
}

inline std::vector<u8> ReadBytes(const std::wstring& relative) {
    std::ifstream f(FullPath(relative), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}
inline void WriteBytes(const std::wstring& relative, const std::vector<u8>& bytes) {
    std::ofstream f(FullPath(relative), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every log line while it lives ("Error: " and "Warning: " prefixes included).
class CLogLines {
public:
    CLogLines() {
        s_current = this;
        Log_SetSink(&Sink);
    }
    ~CLogLines() {
        Log_SetSink(nullptr);
        s_current = nullptr;
    }
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;

private:
    static void Sink(s32, const char* prefix, const char* text) {
        if (s_current) s_current->lines.push_back(std::string(prefix) + text);
    }
    static inline CLogLines* s_current = nullptr;
};

}  // namespace synthetic_font
