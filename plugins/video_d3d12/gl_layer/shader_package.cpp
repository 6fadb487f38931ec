/*
 * Locates the parts of a shader package and proves its reflection blocks consistent before
 * anything walks them. Parsing checks the header and part ranges, then runs the reflection check
 * on the primary shader and on the companion if there is one. The layout function repeats the walk
 * without checks, so it may only be given a block that passed. Results point into the caller's
 * bytes, which must outlive them.
 */
#include "plugins/video_d3d12/gl_layer/shader_package.h"

#include <cstring>

namespace {

// Copies the bytes because `p` need not be aligned for a u32.
u32 ReadU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether [offset, offset + size) lies inside a block of `total` bytes, without overflow.
bool Inside(u64 offset, u64 size, u64 total) { return offset <= total && size <= total - offset; }

// The sum is made in 64 bits so that it cannot wrap, and a terminating NUL must follow before the
// block ends.
bool StringInside(const u8* block, u32 size, u32 stringTable, u32 offset) {
    const u64 at = (u64)stringTable + offset;
    if (at >= size) return false;
    return std::memchr(block + at, 0, size - at) != nullptr;
}

}  // namespace

bool Gl_CheckReflection(const u8* block, u32 size) {
    if (size < kReflectionHeaderSize) return false;
    SReflectionHeader h;
    std::memcpy(&h, block, sizeof(h));
    if (h.stringTable > size) return false;
    // Records lie between the header and the string table.
    const u32 recordsEnd = h.stringTable;
    // A string table placed inside the header needs no test of its own: `at` starts at 52, so
    // Inside fails even when all counts are zero.
    u64 at = kReflectionHeaderSize;
    for (u32 i = 0; i < h.cbufferCount; ++i) {
        if (!Inside(at, kReflectionCBufferSize, recordsEnd)) return false;
        SReflectionConstantBuffer cb;
        std::memcpy(&cb, block + at, sizeof(cb));
        if (!StringInside(block, size, h.stringTable, cb.name)) return false;
        // Records are read in place as u32 fields: a size that is not a whole number of words would
        // leave every later record misaligned.
        if (cb.recordSize < kReflectionCBufferSize || cb.recordSize % 4 != 0 || !Inside(at, cb.recordSize, recordsEnd))
            return false;
        // The layer keeps a CPU copy of each buffer and writes uniforms into it at their offsets.
        if (cb.size > kMaxConstantBufferSize) return false;
        u64 var = at + kReflectionCBufferSize;
        for (u32 v = 0; v < cb.variableCount; ++v) {
            if (!Inside(var, kReflectionVariableSize, recordsEnd)) return false;
            SReflectionVariable rv;
            std::memcpy(&rv, block + var, sizeof(rv));
            if (rv.recordSize < kReflectionVariableSize || rv.recordSize % 4 != 0 ||
                !Inside(var, rv.recordSize, recordsEnd))
                return false;
            if (!StringInside(block, size, h.stringTable, rv.name)) return false;
            if (!Inside(rv.startOffset, rv.size, cb.size)) return false;
            var += rv.recordSize;
        }
        // A buffer with two minimal variables needs a recordSize of at least 32 + 2 * 48 = 128.
        if (var > at + cb.recordSize) return false;  // the variables belong to their buffer's record
        at += cb.recordSize;
    }
    // The product is 64-bit, so a huge count cannot wrap round to a small size.
    if (!Inside(at, (u64)h.resourceCount * kReflectionResourceSize, recordsEnd)) return false;
    for (u32 i = 0; i < h.resourceCount; ++i) {
        if (!StringInside(block, size, h.stringTable, ReadU32(block + at))) return false;
        at += kReflectionResourceSize;
    }
    // Input and output parameters lie back to back with the same record size, so one loop covers
    // both. Their first two words are string offsets.
    const u64 params = (u64)h.inputCount + h.outputCount;
    if (!Inside(at, params * kReflectionParameterSize, recordsEnd)) return false;
    for (u64 i = 0; i < params; ++i) {
        if (!StringInside(block, size, h.stringTable, ReadU32(block + at))) return false;
        if (!StringInside(block, size, h.stringTable, ReadU32(block + at + 4))) return false;
        at += kReflectionParameterSize;
    }
    return true;
}

SReflectionLayout Gl_ReflectionLayout(const u8* block, u32 size) {
    SReflectionLayout l;
    l.header = reinterpret_cast<const SReflectionHeader*>(block);
    l.strings = reinterpret_cast<const char*>(block + l.header->stringTable);
    l.stringBytes = size - l.header->stringTable;
    u32 at = kReflectionHeaderSize;
    // Buffer records vary in length; the first word of each gives the step to the next.
    for (u32 i = 0; i < l.header->cbufferCount; ++i) at += ReadU32(block + at);
    l.resourcesOffset = at;
    l.inputsOffset = at + l.header->resourceCount * kReflectionResourceSize;
    return l;
}

// `out` is reset first, but a later failure can leave it partly filled, so use it only when the
// result is true.
bool Gl_ParseShaderPackage(const void* data, u32 length, SShaderPackage* out) {
    *out = SShaderPackage{};
    const u8* p = static_cast<const u8*>(data);
    if (!p || length < kShaderPackageHeaderSize) return false;
    u64 magic;
    std::memcpy(&magic, p, 8);
    if (magic != kShaderPackageMagic || ReadU32(p + 8) != 1) return false;
    const u32 codeSize = ReadU32(p + 12), reflSize = ReadU32(p + 16);
    const u32 compCodeOffset = ReadU32(p + 20), compReflOffset = ReadU32(p + 24);
    const u32 compCodeSize = ReadU32(p + 28), compReflSize = ReadU32(p + 32);
    // The primary reflection directly follows the bytecode. With a length of 200 and 80 bytes of
    // code it starts at 128 and may take at most 72 bytes.
    if (!Inside(kShaderPackageHeaderSize, codeSize, length) ||
        !Inside((u64)kShaderPackageHeaderSize + codeSize, reflSize, length))
        return false;
    out->primary = {p + kShaderPackageHeaderSize, codeSize, p + kShaderPackageHeaderSize + codeSize, reflSize};
    if (!Gl_CheckReflection(out->primary.reflection, reflSize)) return false;
    // A companion counts only when both sizes are non-zero. Its offsets run from the start of the
    // package, and a bad companion rejects the whole package.
    if (compCodeSize != 0 && compReflSize != 0) {
        if (!Inside(compCodeOffset, compCodeSize, length) || !Inside(compReflOffset, compReflSize, length))
            return false;
        out->companion = {p + compCodeOffset, compCodeSize, p + compReflOffset, compReflSize};
        if (!Gl_CheckReflection(out->companion.reflection, compReflSize)) return false;
        out->hasCompanion = true;
    }
    return true;
}
