/*
 * Flattens an SReflectionDesc into 32-bit words followed by a string table, then sets that block
 * behind a 48-byte header and filler code. BuildPackage calls BuildReflection, and both write
 * their words through Put, working out offsets from sizes already known. Nothing is shared between
 * calls: each returns a new vector, which PokeU32 can then alter in place.
 */
#pragma once
// Builds shader packages from a description, independently of the build-time assembler: the tests'
// own model of the package and reflection formats, used for packages no built-in one covers and as
// the base of the malformed ones.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/types.h"

namespace d3d12test {

struct SVar {
    std::string name;
    u32 offset, size;
};
struct SCBuffer {
    std::string name;
    u32 size;
    std::vector<SVar> vars;
};
struct SResource {
    std::string name;
    u32 type, bindPoint;
};
struct SParam {
    std::string name, semantic;
    u32 index, mask;
};
struct SReflectionDesc {
    std::vector<SCBuffer> cbuffers;
    std::vector<SResource> resources;
    std::vector<SParam> inputs, outputs;
};

// Appends each word in the host's byte order; memcpy keeps this valid at unaligned positions.
inline void Put(std::vector<u8>& out, std::initializer_list<u32> words) {
    for (u32 w : words) {
        const size_t at = out.size();
        out.resize(at + 4);
        std::memcpy(&out[at], &w, 4);
    }
}

inline std::vector<u8> BuildReflection(const SReflectionDesc& d) {
    std::string strings;
    std::map<std::string, u32> offsets;
    // Equal texts share one entry, and offsets count from the start of the string table: "a" then
    // "bc" give 0 and 2, and a second "a" gives 0 again.
    auto s = [&](const std::string& text) {
        auto it = offsets.find(text);
        if (it != offsets.end()) return it->second;
        const u32 at = (u32)strings.size();
        strings += text;
        strings += '\0';
        offsets[text] = at;
        return at;
    };
    std::vector<u8> records;
    for (const SCBuffer& cb : d.cbuffers) {
        // The first word covers the buffer's record and its variables, so two variables give 32 +
        // 96 = 128.
        Put(records, {32 + 48 * (u32)cb.vars.size(), s(cb.name), 0, (u32)cb.vars.size(), cb.size, 0, 0, 0});
        for (const SVar& v : cb.vars) Put(records, {48, s(v.name), v.offset, v.size, 2, ~0u, 0, ~0u, 0, 0, 0, 0});
    }
    for (const SResource& r : d.resources) {
        const bool tex = r.type == 2;
        Put(records, {s(r.name), r.type, r.bindPoint, 1, r.type == 3 ? 1u : tex ? 0xDu : 0u, tex ? 5u : 0u,
                      tex ? 4u : 0u, tex ? ~0u : 0u, 0, 0, 0, 0});
    }
    // Inputs go before outputs, matching the order of the counts in the header.
    for (int io = 0; io < 2; ++io) {
        for (const SParam& p : io == 0 ? d.inputs : d.outputs) {
            Put(records, {s(p.name), s(p.semantic), p.index, p.index, 0, 3, p.mask, io == 0 ? p.mask : 0u, 0, 0, 0, 0, 0});
        }
    }
    std::vector<u8> block;
    // Built after the records because the string offset depends on their size: one buffer with one
    // variable takes 80 bytes, so strings start at 132.
    Put(block, {52, 52 + (u32)records.size(), (u32)d.cbuffers.size(), (u32)d.resources.size(), (u32)d.inputs.size(),
                (u32)d.outputs.size(), 0, 0, 0, 0, 0, 0, 0});
    block.insert(block.end(), records.begin(), records.end());
    block.insert(block.end(), strings.begin(), strings.end());
    // Zero padding rounds the block up to whole words, 133 bytes becoming 136.
    block.resize((block.size() + 3) / 4 * 4, 0);
    return block;
}

// A package of stand-in bytecode (the layer never looks inside it) with an optional companion.
inline std::vector<u8> BuildPackage(const SReflectionDesc& d, bool companion, u32 codeSize = 64) {
    const std::vector<u8> refl = BuildReflection(d);
    std::vector<u8> code(codeSize, 0xC5);
    std::vector<u8> pkg;
    Put(pkg, {0xFFEE9D3D, 0x5A17E0C0, 1, codeSize, (u32)refl.size()});
    // With 64 code bytes and a 52-byte reflection the companion's code starts at 164 and its
    // reflection at 228.
    const u32 compCode = companion ? 48 + codeSize + (u32)refl.size() : 0;
    Put(pkg, {compCode, companion ? compCode + codeSize : 0, companion ? codeSize : 0,
              companion ? (u32)refl.size() : 0, 0, 0, 0});
    pkg.insert(pkg.end(), code.begin(), code.end());
    pkg.insert(pkg.end(), refl.begin(), refl.end());
    if (companion) {
        pkg.insert(pkg.end(), code.begin(), code.end());
        pkg.insert(pkg.end(), refl.begin(), refl.end());
    }
    return pkg;
}

// The caller keeps at + 4 within data.size().
inline void PokeU32(std::vector<u8>& data, size_t at, u32 value) { std::memcpy(&data[at], &value, 4); }

}  // namespace d3d12test
