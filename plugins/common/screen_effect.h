#pragma once
// The parsed screen effect: a stack of shader passes read from a "SornPostStack" JSON file by
// the host and handed in place to the video plug-in (SPluginInterface::LoadScreenEffect). The
// plug-in reads these records where they lie, keeps the pointer until UnloadScreenEffect and
// writes only the fields marked "plug-in's" below, so field order and types are part of the
// plug-in interface (standard-library strings and vectors of the one shared C++ runtime).
//
// Every name-valued key of the file is stored as the index of the name in its vocabulary; the
// constants below are those indices.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/common/plugin_api.h"

// Data types: kFxType_* and kFxTypeBytes in plugin_api.h.

// Data-provider sources.
enum : s32 {
    kFxSource_ModelView = 0,
    kFxSource_Projection,
    kFxSource_MVP,
    kFxSource_UnfilteredScreenSize,
    kFxSource_PreviousPassSize,
    kFxSource_RTSize,
    kFxSource_NamedPassSize,
    kFxSource_NamedTexSize,
    kFxSource_BackbufferSize,
    kFxSource_TargetAreaSize,
    kFxSource_TargetAreaOffsets,
    kFxSource_SizeFractions,
    kFxSource_RatiosAndScales,
    kFxSource_Time,
    kFxSource_UserOption,
    kFxSource_Constant0,
    kFxSource_Constant1,
    kFxSource_InlineData,
    kFxSource_FrameCount,
    kFxSource_ScriptOption,
    kFxSource_Count,
};

// Texture types.
enum : s32 { kFxTexType_2D = 0, kFxTexType_Count };

// Sampler sources of texture providers.
enum : s32 {
    kFxSampler_UnfilteredScreenTex = 0,
    kFxSampler_PreviousPass,
    kFxSampler_NamedPass,
    kFxSampler_NamedTex,
    kFxSampler_Count,
};

// Data-block types.
enum : s32 { kFxBlock_ConstantBuffer = 0, kFxBlock_Loose, kFxBlock_Count };

// Render-target size types.
enum : s32 {
    kFxSize_UnfilteredScreen = 0,
    kFxSize_PreviousPass,
    kFxSize_TargetArea,
    kFxSize_Backbuffer,
    kFxSize_Explicit,
    kFxSize_Count,
};

// Wrap modes.
enum : s32 { kFxWrap_Repeat = 0, kFxWrap_Clamp, kFxWrap_ClampToEdge, kFxWrap_ClampToBorder, kFxWrap_Count };

// Filters.
enum : s32 { kFxFilter_Point = 0, kFxFilter_Linear, kFxFilter_Count };

// Render-target formats ("<null>" first).
enum : s32 {
    kFxFormat_Null = 0,
    kFxFormat_R8_UNORM,
    kFxFormat_R8_UINT,
    kFxFormat_R8_SINT,
    kFxFormat_R8G8_UNORM,
    kFxFormat_R8G8_UINT,
    kFxFormat_R8G8_SINT,
    kFxFormat_R8G8B8A8_UNORM,
    kFxFormat_R8G8B8A8_UINT,
    kFxFormat_R8G8B8A8_SINT,
    kFxFormat_R8G8B8A8_SRGB,
    kFxFormat_R10G10B10A2_UNORM,
    kFxFormat_R10G10B10A2_UINT,
    kFxFormat_R16_UINT,
    kFxFormat_R16_SINT,
    kFxFormat_R16_FLOAT,
    kFxFormat_R16G16_UINT,
    kFxFormat_R16G16_SINT,
    kFxFormat_R16G16_FLOAT,
    kFxFormat_R16G16B16A16_UINT,
    kFxFormat_R16G16B16A16_SINT,
    kFxFormat_R16G16B16A16_FLOAT,
    kFxFormat_D24S8_UINT,
    kFxFormat_R32_UINT,
    kFxFormat_R32_SINT,
    kFxFormat_R32_FLOAT,
    kFxFormat_R32G32_UINT,
    kFxFormat_R32G32_SINT,
    kFxFormat_R32G32_FLOAT,
    kFxFormat_R32G32B32A32_UINT,
    kFxFormat_R32G32B32A32_SINT,
    kFxFormat_R32G32B32A32_FLOAT,
    kFxFormat_Count,
};

// Blend modes.
enum : s32 { kFxBlend_None = 0, kFxBlend_Alpha, kFxBlend_Additive, kFxBlend_Count };

// The shader paths of a pass, one per graphics API and stage, in this order.
enum : s32 {
    kFxShader_PixelGLSL = 0,
    kFxShader_VertexGLSL,
    kFxShader_PixelESSL,
    kFxShader_VertexESSL,
    kFxShader_PixelHLSL,
    kFxShader_VertexHLSL,
    kFxShader_PixelDXBC,
    kFxShader_VertexDXBC,
    kFxShader_Count,
};

// The five values an option holds, in its value buffer in this order.
enum : s32 {
    kFxValue_Current = 0,
    kFxValue_Default,
    kFxValue_Min,
    kFxValue_Max,
    kFxValue_Step,
    kFxValue_Count,
};

// A value the user can adjust and the shaders read.
struct SFxOption {
    std::string name;
    s32 type = -1;  // kFxType_*
    std::string description;
    std::shared_ptr<u8[]> values;         // five values of the type's size
    u32 valueOffsets[kFxValue_Count] = {};  // byte offsets of the five values in `values`

    u8* Value(s32 which) const { return values ? values.get() + valueOffsets[which] : nullptr; }
};

// A PNG image the passes sample.
struct SFxTexture {
    std::string name;
    std::wstring path;  // full path; empty when the file named none
    s32 wrap = kFxWrap_ClampToEdge;
    s32 filter = kFxFilter_Point;
    bool wantMips = false;
    SGfxTexture* texture = nullptr;  // made by the video plug-in for the host; null without an image or device
    u32 width = 0;
    u32 height = 0;
};

// One value a data block receives.
struct SFxDataProvider {
    std::string name;
    s32 offset = 0;
    s32 type = -1;        // kFxType_*, -1 none
    s32 sourceType = -1;  // kFxSource_*, -1 none
    s32 refIndex = -1;
    std::string refName;
    s32 location = -1;        // plug-in's: the shader location it found
    f32 inlineData[4] = {};
    void* pluginData = nullptr;  // plug-in's
};

// Constant data shared by a pass's shaders (or by all passes: the common blocks).
struct SFxDataBlock {
    std::string name;
    s32 type = kFxBlock_ConstantBuffer;
    s32 location = -1;
    s32 size = 0;
    s32 bufferIndex = -1;  // plug-in's: the buffer it made for the block
    std::vector<SFxDataProvider> providers;
};

// One texture a pass samples.
struct SFxTextureProvider {
    std::string name;
    s32 resourceSlot = -1;  // -1 may be assigned by the plug-in from the shader
    s32 type = kFxTexType_2D;
    s32 sourceType = -1;  // kFxSampler_*, -1 none
    s32 refIndex = -1;
    std::string refName;
    s32 location = -1;  // plug-in's
    bool sourceAltBuffer = false;
};

// One shader pass.
struct SFxPass {
    std::string name;
    s32 rtFormat = kFxFormat_R8G8B8A8_UNORM;
    s32 rtWrap = kFxWrap_ClampToEdge;
    s32 rtFilter = kFxFilter_Point;
    bool rtGenMips = false;
    s32 sizeType[2] = {kFxSize_PreviousPass, kFxSize_PreviousPass};
    f32 scale[2] = {1.0f, 1.0f};
    s32 frameCountMod = 0;
    s32 blendMode = kFxBlend_None;
    bool forceViewportSize = false;
    bool needsAltBuffer = false;  // a later texture provider samples this pass's previous-frame buffer
    std::vector<SFxTextureProvider> textureProviders;
    std::vector<SFxDataBlock> dataBlocks;
    std::string layerTarget;
    s32 layerTargetIndex = -1;
    std::wstring shaders[kFxShader_Count];  // full paths; empty when the key is absent
};

typedef std::map<std::string, s32> FxNameTable;

// The vocabularies, in the order of SScreenEffect's tables.
enum : s32 {
    kFxVocab_DataType = 0,
    kFxVocab_Source,
    kFxVocab_TexType,
    kFxVocab_Sampler,
    kFxVocab_Block,
    kFxVocab_Size,
    kFxVocab_Wrap,
    kFxVocab_Filter,
    kFxVocab_Format,
    kFxVocab_Blend,
    kFxVocab_Count,
};

struct SScreenEffect {
    std::wstring baseDirectory;  // folder of the effect file, with its trailing separator
    std::vector<SFxOption> options;
    std::vector<SFxTexture> textures;
    std::vector<SFxDataBlock> commonBlocks;
    std::vector<SFxPass> passes;
    bool flipY = false;
    FxNameTable vocab[kFxVocab_Count];  // name -> index, filled once when the object is made
};
