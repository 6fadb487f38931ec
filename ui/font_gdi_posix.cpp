// Natively there is no system font source: a rebuild without a given glyph source makes no font.
#include "ui/font_cache.h"

std::unique_ptr<IGlyphSource> Font_SystemGlyphSource() { return nullptr; }
