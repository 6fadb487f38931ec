// Numbers given as text: decimal, or hexadecimal after "0x" or "$".
#include "core/numparse.h"

#include <cwchar>

#include "core/text.h"

namespace {
// Room of the UTF-8 form's conversion buffer in UTF-16 units, terminator included.
constexpr size_t kUtf8NumberUnits = 4100;
}  // namespace

u32 Dbg_ParseNumberW(const wchar_t* text) {
    if (!text || !text[0]) return 0;
    unsigned int value = 0;
    if (text[0] == L'$') {
        std::swscanf(text + 1, L"%08X", &value);
    } else if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        std::swscanf(text + 2, L"%08X", &value);
    } else {
        std::swscanf(text, L"%u", &value);
    }
    return value;
}

u32 Dbg_ParseNumberUtf8(const char* text) {
    if (!text || !text[0]) return 0;
    wchar_t wide[kUtf8NumberUnits];
    if (!Str_Utf8ToUtf16N(wide, kUtf8NumberUnits, text)) return 0;
    return Dbg_ParseNumberW(wide);
}
