// The pixel engines of the one-colour lines and points.
#include "blitter/blit_cmd_table.h"

const blit::CommandEngines blit::kPatternPointEngines =
    blit::MakeCommandEngines<blit::kCmdPatternPoints>(std::make_index_sequence<512>());
