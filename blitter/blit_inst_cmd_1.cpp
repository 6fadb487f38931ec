// The pixel engines of the text blits.
#include "blitter/blit_cmd_table.h"

const blit::CommandEngines blit::kGlyphEngines =
    blit::MakeCommandEngines<blit::kCmdGlyphs>(std::make_index_sequence<512>());
