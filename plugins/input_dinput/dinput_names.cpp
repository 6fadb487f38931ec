// Names of controls.
#include "plugins/input_dinput/dinput_names.h"

#include <cwchar>

#include "plugins/common/input_glyphs.h"
#include "plugins/input_dinput/dinput_mapping.h"

// Turns control records and standard elements into display text. The formatter picks a prefix from
// the record's flags and the range its code falls in, while the glyph lookup is a bounds-checked
// table read with null for an index outside 0..25.
const wchar_t* DInput_ElementGlyphText(s32 element) {
    return element >= 0 && element < 26 ? kInputElementGlyphs[element] : nullptr;
}

void DInput_FormatControlName(wchar_t* out, const SInputBinding* b) {
    const s32 code = b->code;
    // Scancodes overlap the button codes, so this test comes first: code 30 gives KEY-30 here and
    // JOY-B30 otherwise.
    if (b->keyboard) {
        std::swprintf(out, kDInputNameChars, L"KEY-%i", code);
        return;
    }
    if (b->pseudo && code >= kInputCode_MouseButtonFirst && code < kInputCode_MouseMoveFirst) {
        std::swprintf(out, kDInputNameChars, L"%ls%i", L"MB", code - kInputCode_MouseButtonFirst);
        return;
    }
    if (b->pseudo && code >= kInputCode_MouseMoveFirst && code <= kInputCode_PseudoLast) {
        std::swprintf(out, kDInputNameChars, L"%ls%i", L"MD", code - kInputCode_MouseMoveFirst);
        return;
    }
    const wchar_t* sign = L"";
    const wchar_t* kind = L"";
    wchar_t suffix[32] = L"";
    if (code >= 0 && code < kInputCode_ButtonCount) {
        kind = L"B";
    } else if (code >= kInputCode_AxisFirst && code < kInputCode_HatFirst) {
        kind = L"A";
        sign = b->analog < 0.0f ? L"-" : b->analog > 0.0f ? L"+" : L"";
    } else if (code >= kInputCode_HatFirst && code < kInputCode_MouseButtonFirst) {
        kind = L"H";
        // The half rounds positive angles to whole degrees: 0.25 of a turn becomes 90.5 and is cut
        // to 90.
        f32 degrees = b->analog * 360.0f + 0.5f;
        if (!(degrees > -1.0e6f && degrees < 1.0e6f)) degrees = 0.0f;  // a corrupt stored value
        std::swprintf(suffix, 32, L"-%i", static_cast<s32>(degrees));
    }
    std::swprintf(out, kDInputNameChars, L"%lsJOY-%ls%i%ls", sign, kind, code, suffix);
}
