#pragma once
// The table of one command's engines (blit_cmd.h), filled in the file that instantiates them.
#include <utility>

#include "blitter/blit_cmd.h"
#include "blitter/blit_engine.h"
#include "blitter/blit_table.h"

namespace blit {

// Key bits 9-11 (GOURD, ZBUFF, BCOMPEN) as the command sets them.
constexpr u32 CommandKeyBits(u32 cmd) {
    return ((cmd & kBlitCmd_GOURD) ? 1u << 9 : 0u) | ((cmd & kBlitCmd_ZBUFF) ? 1u << 10 : 0u) |
           ((cmd & kBlitCmd_BCOMPEN) ? 1u << 11 : 0u);
}

template <u32 CMD, u32 LOW>
constexpr FnBlitPixelEngine CommandEntry() {
    constexpr u32 kKey = LOW | CommandKeyBits(CMD);
    constexpr u32 kCmd = CMD | ((LOW & 1) ? (u32)kBlitCmd_DSTA2 : 0u);
    constexpr u32 kDstDepth = (LOW & 1) ? (LOW >> 4) & 7 : (LOW >> 1) & 7;
    if constexpr (!IsValidLoopKey(kKey) || kDstDepth < 3) return nullptr;
    else return &PixelEngineBody<kKey, kCmd>;
}

template <u32 CMD, size_t... K>
constexpr CommandEngines MakeCommandEngines(std::index_sequence<K...>) {
    return {{CommandEntry<CMD, (u32)K>()...}};
}

}  // namespace blit
