// korv_font_atlas [strings file relative to the program, default Strings/strings_en.txt] [rebuilds, default 3]:
// deletes the font cache beside the strings file and builds it again from the system's fonts, printing the
// time of each build, the glyph count and the pages. The cache is left as the last build wrote it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>

#include "core/file.h"
#include "core/platform.h"
#include "ui/font_cache.h"
#include "ui/strings.h"

int wmain(int argc, wchar_t** argv) {
    const wchar_t* strings = argc > 1 ? argv[1] : L"Strings/strings_en.txt";
    const int rebuilds = argc > 2 ? std::max(1, static_cast<int>(std::wcstol(argv[2], nullptr, 10))) : 3;
    wchar_t full[kKorvPathMax];
    if (!File_MakeExePath(full, strings)) return 2;
    const std::wstring cache = Font_CachePath(full);
    for (int i = 0; i < rebuilds; ++i) {
        _wremove(cache.c_str());
        const auto start = std::chrono::steady_clock::now();
        CKorvaneStrings table(strings);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const SFontCacheHeader* h = table.FontHeader();
        if (!h) {
            std::printf("no font was built\n");
            return 1;
        }
        std::printf("build %d: %.1f ms, %u glyphs, %u page(s), %u bytes stored\n", i + 1, ms, h->glyphCount,
                    h->pageCount, h->storedBytes);
    }
    return 0;
}
