/*
 * Tests describe a song through Put and the public fields, and Build serialises it into one byte
 * buffer: header, then patterns, then sample data back to back. Build leaves the builder
 * unchanged, so a test can adjust fields and build again. Share wraps the bytes for a source's
 * constructor.
 */
#pragma once
// Modules written by the tests: orders, cells and 8-bit samples laid out as a tracker writes them.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "audio/mod.h"

namespace modtest {

using Bytes = std::vector<u8>;

struct Smp {
    std::vector<s8> data;
    u8 volume = 64;
    u8 finetune = 0;
    // Both loop fields count two-byte words, so a start of 16 is byte 32.
    u16 loopStartWords = 0;
    u16 loopWords = 0;
};

struct Cell {
    u32 sample = 0, period = 0, effect = 0, param = 0;
};

// Builds a module: orders, cells by (pattern, row, channel), samples.
struct ModBuilder {
    const char* tag = "M.K.";
    u32 channels = 4;
    u8 songLengthByte = 0;  // 0: the number of orders
    std::vector<u8> orders = {0};
    std::map<u32, Cell> cells;  // key (pattern * 64 + row) * channels + channel
    std::vector<Smp> samples;

    ModBuilder& Put(u32 pattern, u32 row, u32 ch, Cell c) {
        // The key depends on channels, so set that before the first Put; a repeated position
        // replaces the earlier cell.
        cells[(pattern * 64 + row) * channels + ch] = c;
        return *this;
    }
    Bytes Build() const {
        Bytes b(kModHeaderBytes, 0);
        for (size_t s = 0; s < samples.size() && s < 31; ++s) {
            u8* h = b.data() + 20 + 30 * s;
            const u32 words = (u32)samples[s].data.size() / 2;
            h[22] = (u8)(words >> 8);
            h[23] = (u8)words;
            h[24] = samples[s].finetune;
            h[25] = samples[s].volume;
            h[26] = (u8)(samples[s].loopStartWords >> 8);
            h[27] = (u8)samples[s].loopStartWords;
            h[28] = (u8)(samples[s].loopWords >> 8);
            h[29] = (u8)samples[s].loopWords;
        }
        b[950] = songLengthByte ? songLengthByte : (u8)orders.size();
        u32 largest = 0;
        for (size_t i = 0; i < orders.size() && i < 128; ++i) {
            b[952 + i] = orders[i];
            // Entries past the song length don't add patterns: {1, 0, 9} with length 2 writes two.
            if (i < b[950]) largest = std::max<u32>(largest, orders[i]);
        }
        std::memcpy(b.data() + 1080, tag, 4);
        const size_t patBytes = (size_t)(largest + 1) * 64 * channels * 4;
        b.resize(kModHeaderBytes + patBytes, 0);
        for (const auto& [key, c] : cells) {
            // A cell in a pattern that isn't written would land past the buffer.
            if (key >= (largest + 1) * 64 * channels) continue;
            u8* p = b.data() + kModHeaderBytes + key * 4;
            // The sample number is split across two bytes: 45 (0x2D) with period 428 (0x1AC) gives
            // 0x21, 0xAC, then 0xD in the third byte's high half.
            p[0] = (u8)((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
            p[1] = (u8)c.period;
            p[2] = (u8)(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
            p[3] = (u8)c.param;
        }
        for (const Smp& s : samples) {
            for (s8 v : s.data) b.push_back((u8)v);
        }
        return b;
    }
};

inline std::shared_ptr<const std::vector<u8>> Share(const Bytes& b) { return std::make_shared<const std::vector<u8>>(b); }

inline Smp Square(u32 bytes, u8 volume = 64) {
    Smp s;
    s.volume = volume;
    // The sign flips every 16 bytes, giving a 32-byte period.
    for (u32 i = 0; i < bytes; ++i) s.data.push_back((i / 16) % 2 ? (s8)-100 : (s8)100);
    return s;
}

}  // namespace modtest
