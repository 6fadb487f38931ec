#pragma once
// The line-renderer templates as the table sees them: declared here, defined in op_render.h and
// instantiated in op_inst_*.cpp.
#include "blitter/objproc.h"

namespace op {

template <u32 SLOT, bool SHORTCUT>
void Render(u16* lb, s32 start, s32 limit, const u8* img, u64 p0, u64 p1, u64 p2);

}  // namespace op
