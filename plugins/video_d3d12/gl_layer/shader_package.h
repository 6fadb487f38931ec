#pragma once
// Precompiled shader packages: a 48-byte header, the primary shader's DXBC bytecode and its
// reflection block, and optionally a companion (the same fragment shader with the alpha test built
// in) with its own bytecode and reflection. Packages also come from screen-effect files, so every
// size, offset, count and string a package names is checked against the bytes passed before use.
#include "core/types.h"

inline constexpr u64 kShaderPackageMagic = 0x5A17E0C0FFEE9D3DULL;
inline constexpr u32 kShaderPackageHeaderSize = 48;
inline constexpr u32 kReflectionHeaderSize = 52;
inline constexpr u32 kReflectionCBufferSize = 32;
inline constexpr u32 kReflectionVariableSize = 48;
inline constexpr u32 kReflectionResourceSize = 48;
inline constexpr u32 kReflectionParameterSize = 52;
// Direct3D's largest constant buffer: 4096 registers of 16 bytes.
inline constexpr u32 kMaxConstantBufferSize = 65536;

enum : u32 {
    kShaderInput_CBuffer = 0,
    kShaderInput_Texture = 2,
    kShaderInput_Sampler = 3,
};

// Reflection records as stored (all little-endian u32).
struct SReflectionHeader {
    u32 headerSize, stringTable, cbufferCount, resourceCount, inputCount, outputCount, reserved[7];
};
struct SReflectionConstantBuffer {
    u32 recordSize, name, type, variableCount, size, flags, reserved[2];
};
struct SReflectionVariable {
    u32 recordSize, name, startOffset, size, flags, startTexture, textureSize, startSampler, samplerSize, reserved[3];
};
struct SReflectionResource {
    u32 name, type, bindPoint, bindCount, flags, returnType, dimension, sampleCount, space, id, reserved[2];
};
struct SReflectionParameter {
    u32 name, semanticName, semanticIndex, registerIndex, systemValue, componentType, mask, readWriteMask, stream,
        minPrecision, reserved[3];
};
static_assert(sizeof(SReflectionHeader) == kReflectionHeaderSize);
static_assert(sizeof(SReflectionConstantBuffer) == kReflectionCBufferSize);
static_assert(sizeof(SReflectionVariable) == kReflectionVariableSize);
static_assert(sizeof(SReflectionResource) == kReflectionResourceSize);
static_assert(sizeof(SReflectionParameter) == kReflectionParameterSize);

// One shader of a package: where its bytecode and reflection lie.
struct SShaderPart {
    const u8* bytecode = nullptr;
    u32 bytecodeSize = 0;
    const u8* reflection = nullptr;
    u32 reflectionSize = 0;
};

struct SShaderPackage {
    SShaderPart primary;
    SShaderPart companion;  // bytecodeSize 0 when the package has none
    bool hasCompanion = false;
};

// Checks a package of `length` bytes and answers where its parts lie; false when the header, a size or
// an offset reaches past the bytes given, or when a reflection block does not hold together.
bool Gl_ParseShaderPackage(const void* data, u32 length, SShaderPackage* out);
// Checks one reflection block: its records (each a whole number of u32 words, as they are read in
// place), the variables' record sizes and every string offset
// (NUL-terminated inside the block) stay inside it, constant buffers are no larger than Direct3D
// allows and every variable lies inside its buffer.
bool Gl_CheckReflection(const u8* block, u32 size);
// The record-walk positions of a checked reflection block.
struct SReflectionLayout {
    const SReflectionHeader* header;
    const char* strings;
    u32 stringBytes;
    u32 resourcesOffset;  // first SReflectionResource
    u32 inputsOffset;     // first input SReflectionParameter
};
SReflectionLayout Gl_ReflectionLayout(const u8* block, u32 size);
