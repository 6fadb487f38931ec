// Reading a "SornPostStack" object into an SScreenEffect: options, textures, data blocks and
// passes, then inheritance, layer targets and references resolved by name.
#include <cstring>
#include <vector>

#include "app/plugin_host/screen_effect_manager.h"
#include "core/log.h"
#include "core/text.h"

namespace {

using JValue = rapidjson::Value;

// Turns a parsed JSON object into the options, textures, data blocks and passes of an
// SScreenEffect. Fx_ParseStack runs the steps in order: small readers leave a field alone when its
// key is absent or of the wrong kind, and names from the fixed vocabularies become indices through
// effect->vocab. References between passes, textures and options become indices only after the
// lists are complete. Fx_ResolvePath keeps file references under the root folder. A failed step
// returns at once and leaves the record partly filled, so the caller has to unload it.
const char* const kDataTypeNames[] = {"uint32", "int32",  "bool",     "float",   "float2",
                                      "float3", "float4", "float4x3", "float4x4"};
const char* const kSourceNames[] = {
    "ModelView",      "Projection",        "MVP",           "UnfilteredScreenSize", "PreviousPassSize",
    "RTSize",         "NamedPassSize",     "NamedTexSize",  "BackbufferSize",       "TargetAreaSize",
    "TargetAreaOffsets", "SizeFractions",  "RatiosAndScales", "Time",               "UserOption",
    "Constant0",      "Constant1",         "InlineData",    "FrameCount",           "ScriptOption"};
const char* const kTexTypeNames[] = {"2D"};
const char* const kSamplerNames[] = {"UnfilteredScreenTex", "PreviousPass", "NamedPass", "NamedTex"};
const char* const kBlockNames[] = {"ConstantBuffer", "Loose"};
const char* const kSizeNames[] = {"UnfilteredScreen", "PreviousPass", "TargetArea", "Backbuffer", "Explicit"};
const char* const kWrapNames[] = {"Repeat", "Clamp", "ClampToEdge", "ClampToBorder"};
const char* const kFilterNames[] = {"Point", "Linear"};
// The position of a name is the value stored in the effect: "<null>" is 0, "R8_UNORM" is 1 and
// "R8G8B8A8_UNORM" is 7. A new format must therefore go to the same place here and in its
// enumeration.
const char* const kFormatNames[] = {
    "<null>",           "R8_UNORM",          "R8_UINT",            "R8_SINT",           "R8G8_UNORM",
    "R8G8_UINT",        "R8G8_SINT",         "R8G8B8A8_UNORM",     "R8G8B8A8_UINT",     "R8G8B8A8_SINT",
    "R8G8B8A8_SRGB",    "R10G10B10A2_UNORM", "R10G10B10A2_UINT",   "R16_UINT",          "R16_SINT",
    "R16_FLOAT",        "R16G16_UINT",       "R16G16_SINT",        "R16G16_FLOAT",      "R16G16B16A16_UINT",
    "R16G16B16A16_SINT", "R16G16B16A16_FLOAT", "D24S8_UINT",       "R32_UINT",          "R32_SINT",
    "R32_FLOAT",        "R32G32_UINT",       "R32G32_SINT",        "R32G32_FLOAT",      "R32G32B32A32_UINT",
    "R32G32B32A32_SINT", "R32G32B32A32_FLOAT"};
const char* const kBlendNames[] = {"None", "Alpha", "Additive"};

// Fx_CreateEffect reads as many names as the enumeration counts, so a shorter table would be read
// past its end. The assertions notice a missing or extra entry, but not two that have changed
// places.
static_assert(sizeof(kDataTypeNames) / sizeof(char*) == kFxType_Count);
static_assert(sizeof(kSourceNames) / sizeof(char*) == kFxSource_Count);
static_assert(sizeof(kFormatNames) / sizeof(char*) == kFxFormat_Count);

// Answers null for a value that is no object, so callers can pass array elements without testing
// them: a number in a list simply looks like an entry without fields. The pointer leads into the
// JSON document and lives no longer than it does.
const JValue* Member(const JValue& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// An absent key or a value of another kind leaves *out untouched. Struct defaults and values
// copied from an inherited pass survive through this rule, which the other readers share.
void ReadString(const JValue& object, const char* key, std::string* out) {
    const JValue* v = Member(object, key);
    if (v && v->IsString()) out->assign(v->GetString(), v->GetStringLength());
}

void ReadBool(const JValue& object, const char* key, bool* out) {
    const JValue* v = Member(object, key);
    if (v && v->IsBool()) *out = v->GetBool();
}

// Integers; a fractional number is truncated toward zero.
bool NumberToInt(const JValue& v, s64* out) {
    // The integer tests come before the double, because a double can't hold every integer above
    // 2^53 exactly.
    if (v.IsInt64()) {
        *out = v.GetInt64();
        return true;
    }
    if (v.IsUint64()) {
        *out = static_cast<s64>(v.GetUint64());
        return true;
    }
    if (v.IsNumber()) {
        const double d = v.GetDouble();
        // The bounds lie just inside the range of s64, since converting a double outside it is
        // undefined. 2.7 gives 2, -2.7 gives -2, and 1e30 is refused.
        if (d > -9.2e18 && d < 9.2e18) {
            *out = static_cast<s64>(d);
            return true;
        }
    }
    return false;
}

void ReadInt(const JValue& object, const char* key, s32* out) {
    const JValue* v = Member(object, key);
    s64 n = 0;
    if (v && NumberToInt(*v, &n)) *out = static_cast<s32>(n);
}

// Index of a name in its vocabulary; -1 when it is not there.
s32 VocabIndex(const SScreenEffect& effect, s32 vocab, const JValue& v) {
    // The match is exact, including upper and lower case. The answer -1 covers both an unknown
    // name and a value that is no string.
    if (!v.IsString()) return -1;
    const FxNameTable& table = effect.vocab[vocab];
    auto it = table.find(std::string(v.GetString(), v.GetStringLength()));
    return it == table.end() ? -1 : it->second;
}

// A vocabulary name under key; an unknown name leaves the field.
void ReadVocab(const SScreenEffect& effect, s32 vocab, const JValue& object, const char* key, s32* out) {
    const JValue* v = Member(object, key);
    if (v == nullptr) return;
    const s32 index = VocabIndex(effect, vocab, *v);
    // The -1 of a failed lookup never reaches the field, so an effect with a misspelt name runs
    // with the earlier value, and no message is logged.
    if (index >= 0) *out = index;
}

// One option value of its type at dst.
void ReadOptionValue(s32 type, const JValue* v, u8* dst) {
    // A missing value leaves the bytes at dst as they are; ParseOptions hands in zeroed memory, so
    // the option then reads as 0.
    if (v == nullptr) return;
    switch (type) {
        case kFxType_Uint32:
        case kFxType_Int32: {
            s64 n = 0;
            if (!NumberToInt(*v, &n)) return;
            // Going through s64 lets one case serve both types: 4294967295 becomes the word
            // 0xFFFFFFFF, and -1 gives the same four bytes.
            const u32 word = static_cast<u32>(n);
            std::memcpy(dst, &word, 4);
            return;
        }
        case kFxType_Bool:
            // A bool fills only the first byte of its slot, and a number such as 1 is not accepted
            // in its place.
            if (v->IsBool()) dst[0] = v->GetBool() ? 1 : 0;
            return;
        case kFxType_Float:
            if (v->IsNumber()) {
                const f32 f = v->GetFloat();
                std::memcpy(dst, &f, 4);
            }
            return;
        default: {
            if (!v->IsArray()) return;  // a value of the wrong kind is ignored
            // The type's size in bytes decides how many floats are read. With a 12-byte type, [1,
            // 2] gives 1, 2, 0 because the rest stays zeroed, and a fourth element would be
            // ignored. An element that is no number becomes 0 but keeps its place.
            const u32 count = kFxTypeBytes[type] / 4;
            for (u32 i = 0; i < count && i < v->Size(); ++i) {
                const JValue& e = (*v)[i];
                const f32 f = e.IsNumber() ? e.GetFloat() : 0.0f;
                std::memcpy(dst + 4 * i, &f, 4);
            }
            return;
        }
    }
}

bool ParseOptions(SScreenEffect* effect, const JValue& list) {
    // A value that is no array is treated as an empty list, not as an error.
    if (!list.IsArray()) return true;
    for (const JValue& o : list.GetArray()) {
        SFxOption option;
        ReadString(o, "Constant", &option.name);
        // The type is needed before any value, as it fixes the size of the storage. This makes it
        // stricter than other vocabulary fields: a missing or unknown type fails the whole effect.
        const JValue* type = Member(o, "Type");
        if (type == nullptr) {
            Log_Print(kLogLevel_Error, "UserOption associated with constant '%s' has no type specified.\n",
                      option.name.c_str());
            return false;
        }
        option.type = VocabIndex(*effect, kFxVocab_DataType, *type);
        if (option.type < 0) {
            Log_Print(kLogLevel_Error, "Invalid data type: %s\n", type->IsString() ? type->GetString() : "");
            return false;
        }
        ReadString(o, "Description", &option.description);
        const u32 size = kFxTypeBytes[option.type];
        // One zeroed allocation holds the default, minimum, maximum, step and current values back
        // to back. For a 4-byte type the offsets are 0, 4, 8 and so on, in the order of the
        // kFxValue indices.
        option.values.reset(new u8[size * kFxValue_Count]());
        for (u32 i = 0; i < kFxValue_Count; ++i) option.valueOffsets[i] = i * size;
        ReadOptionValue(option.type, Member(o, "DefaultVal"), option.Value(kFxValue_Default));
        ReadOptionValue(option.type, Member(o, "MinVal"), option.Value(kFxValue_Min));
        ReadOptionValue(option.type, Member(o, "MaxVal"), option.Value(kFxValue_Max));
        ReadOptionValue(option.type, Member(o, "StepVal"), option.Value(kFxValue_Step));
        // The current value starts as a copy of the default, so this has to follow the reading of
        // "DefaultVal".
        std::memcpy(option.Value(kFxValue_Current), option.Value(kFxValue_Default), size);
        effect->options.push_back(std::move(option));
    }
    return true;
}

bool ParseDataBlocks(const SScreenEffect& effect, std::vector<SFxDataBlock>* blocks, const JValue& list,
                     bool common) {
    if (!list.IsArray()) return true;
    for (const JValue& b : list.GetArray()) {
        SFxDataBlock block;
        ReadString(b, "Name", &block.name);
        ReadVocab(effect, kFxVocab_Block, b, "Type", &block.type);
        // Tested after the read, so a common block without a "Type", or with an unknown one, is
        // judged by the default of the struct.
        if (common && block.type != kFxBlock_ConstantBuffer) {
            Log_Print(kLogLevel_Error, "Bad block type. Common blocks must be ConstantBuffer.\n");
            return false;
        }
        ReadInt(b, "Location", &block.location);
        ReadInt(b, "Size", &block.size);
        const JValue* providers = Member(b, "DataProviders");
        if (providers && providers->IsArray()) {
            for (const JValue& p : providers->GetArray()) {
                SFxDataProvider provider;
                ReadString(p, "Name", &provider.name);
                ReadVocab(effect, kFxVocab_DataType, p, "Type", &provider.type);
                ReadInt(p, "Offset", &provider.offset);
                ReadVocab(effect, kFxVocab_Source, p, "SourceType", &provider.sourceType);
                ReadString(p, "RefName", &provider.refName);
                ReadInt(p, "RefIndex", &provider.refIndex);
                const JValue* inl = Member(p, "InlineData");
                bool filled = false;
                // A single number fills only the first component. An array fills up to four, with
                // 0 for elements that are no numbers, and components past its end keep their
                // initial values.
                if (inl && inl->IsNumber()) {
                    provider.inlineData[0] = inl->GetFloat();
                    filled = true;
                } else if (inl && inl->IsArray() && inl->Size() > 0) {
                    for (u32 i = 0; i < 4 && i < inl->Size(); ++i)
                        provider.inlineData[i] = (*inl)[i].IsNumber() ? (*inl)[i].GetFloat() : 0.0f;
                    filled = true;
                }
                // Inline data selects its own source only when the "SourceType" key is absent.
                // With [1, 2] and no such key the provider becomes InlineData; a key that is there
                // but unknown still blocks this.
                if (filled && Member(p, "SourceType") == nullptr) provider.sourceType = kFxSource_InlineData;
                block.providers.push_back(std::move(provider));
            }
        }
        blocks->push_back(std::move(block));
    }
    return true;
}

// Index of the first element whose name matches, or -1.
template <typename T>
s32 FindByName(const std::vector<T>& list, const std::string& name) {
    // With duplicate names the first element wins, unlike inheritance in ParsePass, which takes
    // the nearest earlier pass.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<s32>(i);
    return -1;
}

// An index already inside the list wins over any name. Otherwise the reference name is looked up,
// or the element's own name when there is none. With three passes, index 5 and a reference name
// found at position 1, the result is 1. A failed search leaves -1 in the index.
template <typename T>
bool ResolveIndex(const std::vector<T>& list, s32* refIndex, const std::string& refName,
                  const std::string& ownName) {
    if (*refIndex >= 0 && static_cast<size_t>(*refIndex) < list.size()) return true;
    *refIndex = FindByName(list, refName.empty() ? ownName : refName);
    return *refIndex >= 0;
}

bool ResolveDataProviders(SScreenEffect* effect, std::vector<SFxDataBlock>* blocks) {
    // Must run after the passes and textures are all read, since a provider may name a pass that
    // stands later in the file.
    for (SFxDataBlock& block : *blocks) {
        for (SFxDataProvider& p : block.providers) {
            switch (p.sourceType) {
                case kFxSource_NamedPassSize:
                    if (!ResolveIndex(effect->passes, &p.refIndex, p.refName, p.name)) {
                        Log_Print(kLogLevel_Error, "Can't resolve data provider to pass name: %s\n", p.name.c_str());
                        return false;
                    }
                    break;
                case kFxSource_NamedTexSize:
                    if (!ResolveIndex(effect->textures, &p.refIndex, p.refName, p.name)) {
                        Log_Print(kLogLevel_Error, "Can't resolve data provider to texture name: %s\n",
                                  p.name.c_str());
                        return false;
                    }
                    break;
                // An unknown option only earns a warning, while an unknown pass or texture fails
                // the effect. The provider then stays in the block with index -1, so its users
                // have to expect a negative index.
                case kFxSource_UserOption:
                    if (!ResolveIndex(effect->options, &p.refIndex, p.refName, p.name))
                        Log_Print(kLogLevel_Warning, "Can't resolve data provider to option name: %s\n",
                                  p.name.c_str());
                    break;
                // There is no list to search here, so the reference stays a name; the provider's
                // own name fills in when none was given.
                case kFxSource_ScriptOption:
                    if (p.refName.empty()) p.refName = p.name;
                    break;
                default: break;
            }
        }
    }
    return true;
}

bool ResolveTextureProviders(SScreenEffect* effect, SFxPass* pass) {
    for (SFxTextureProvider& t : pass->textureProviders) {
        // Other source types need no lookup, so their index and reference name stay as they were
        // read.
        if (t.sourceType == kFxSampler_NamedPass) {
            if (!ResolveIndex(effect->passes, &t.refIndex, t.refName, t.name)) {
                Log_Print(kLogLevel_Error, "Can't resolve texture provider to pass name: %s\n", t.name.c_str());
                return false;
            }
            // The mark goes on the pass that is read from, not on the one that reads. The index is
            // in range here because ResolveIndex has just succeeded.
            if (t.sourceAltBuffer) effect->passes[t.refIndex].needsAltBuffer = true;
        } else if (t.sourceType == kFxSampler_NamedTex) {
            if (!ResolveIndex(effect->textures, &t.refIndex, t.refName, t.name)) {
                Log_Print(kLogLevel_Error, "Can't resolve texture provider to texture name: %s\n", t.name.c_str());
                return false;
            }
        }
    }
    return true;
}

// A key that names one value for both axes, or an array of one or two.
template <typename F>
void ReadPair(const JValue* v, F readOne) {
    if (v == nullptr) return;
    if (v->IsArray()) {
        // The last argument tells readOne that one value serves both axes. 0.5 and [0.5] both give
        // 0.5 and 0.5, [0.5, 2] gives 0.5 and 2, and an empty array changes nothing.
        if (v->Size() >= 1) readOne((*v)[0], 0, v->Size() == 1);
        if (v->Size() >= 2) readOne((*v)[1], 1, false);
    } else {
        readOne(*v, 0, true);
    }
}

// The position of a key is the index into pass->shaders, so the order must follow the kFxShader
// enumeration.
const char* const kShaderKeys[kFxShader_Count] = {"PixelGLSL", "VertexGLSL", "PixelESSL", "VertexESSL",
                                                  "PixelHLSL", "VertexHLSL", "PixelDXBC", "VertexDXBC"};

bool ParsePass(SScreenEffect* effect, const JValue& o, const std::wstring& root, SFxPass* pass) {
    // Inheritance comes before the other fields because it copies the whole parent pass; the reads
    // after it then replace just the keys that this pass gives. A pass without a "Name" of its own
    // therefore keeps the name of its parent.
    const JValue* inherit = Member(o, "InheritPass");
    if (inherit && inherit->IsString() && inherit->GetStringLength() != 0) {
        const std::string parent(inherit->GetString(), inherit->GetStringLength());
        s32 found = -1;
        // Searches backwards, so that of several passes with the same name the nearest one is
        // inherited. The decrement sits in the condition because an unsigned index can't fall
        // below zero: a size of 3 visits 2, 1 and 0.
        for (size_t i = effect->passes.size(); i-- > 0;)
            if (effect->passes[i].name == parent) {
                found = static_cast<s32>(i);
                break;
            }
        if (found < 0) {
            Log_Print(kLogLevel_Error,
                      "Can't resolve inheritance target: %s\nPasses must only inherit from passes which have "
                      "preceded them.",
                      parent.c_str());
            return false;
        }
        *pass = effect->passes[found];
    }
    ReadString(o, "Name", &pass->name);
    ReadVocab(*effect, kFxVocab_Format, o, "RTFormat", &pass->rtFormat);
    ReadVocab(*effect, kFxVocab_Wrap, o, "RTexWrapMode", &pass->rtWrap);
    ReadVocab(*effect, kFxVocab_Filter, o, "RTTexFilter", &pass->rtFilter);
    ReadBool(o, "RTGenMips", &pass->rtGenMips);
    ReadPair(Member(o, "RTSizeType"), [&](const JValue& v, int axis, bool both) {
        const s32 index = VocabIndex(*effect, kFxVocab_Size, v);
        // An unknown size name leaves this axis alone, while the other element of a pair is still
        // used.
        if (index < 0) return;
        pass->sizeType[axis] = index;
        if (both) pass->sizeType[1] = index;
    });
    ReadPair(Member(o, "RTScale"), [&](const JValue& v, int axis, bool both) {
        if (!v.IsNumber()) return;
        pass->scale[axis] = v.GetFloat();
        if (both) pass->scale[1] = v.GetFloat();
    });
    ReadInt(o, "RAFrameCountMod", &pass->frameCountMod);
    ReadString(o, "RTLayerTarget", &pass->layerTarget);
    ReadVocab(*effect, kFxVocab_Blend, o, "BlendMode", &pass->blendMode);
    ReadBool(o, "ForceViewportSize", &pass->forceViewportSize);
    // Texture providers are added behind the inherited ones and do not replace them: a parent with
    // two and a child that lists one give three. The data blocks below follow the same rule.
    const JValue* providers = Member(o, "TextureProviders");
    if (providers && providers->IsArray()) {
        for (const JValue& p : providers->GetArray()) {
            SFxTextureProvider t;
            ReadString(p, "Name", &t.name);
            ReadInt(p, "ResourceSlot", &t.resourceSlot);
            ReadVocab(*effect, kFxVocab_TexType, p, "Type", &t.type);
            ReadVocab(*effect, kFxVocab_Sampler, p, "SourceType", &t.sourceType);
            ReadBool(p, "SourceAltBuffer", &t.sourceAltBuffer);
            ReadString(p, "RefName", &t.refName);
            ReadInt(p, "RefIndex", &t.refIndex);
            pass->textureProviders.push_back(std::move(t));
        }
    }
    const JValue* blocks = Member(o, "DataBlocks");
    if (blocks && !ParseDataBlocks(*effect, &pass->dataBlocks, *blocks, false)) return false;
    for (s32 k = 0; k < kFxShader_Count; ++k) {
        const JValue* v = Member(o, kShaderKeys[k]);
        // An absent shader key keeps the path inherited from the parent pass, if there is one.
        if (v == nullptr || !v->IsString()) continue;
        // Only the path is resolved and stored; the shader file is not opened here, so a missing
        // one goes unnoticed at this step. A path outside the root fails the pass, whereas a
        // texture merely loses its path.
        if (!Fx_ResolvePath(&pass->shaders[k], root, effect->baseDirectory, v->GetString())) {
            Log_Print(kLogLevel_Error, "Shader path leaves the effect folder: %s\n", v->GetString());
            return false;
        }
    }
    return true;
}

bool ResolveLayerTargets(SScreenEffect* effect) {
    bool any = false;
    for (const SFxPass& p : effect->passes) any = any || !p.layerTarget.empty();
    if (!any) return true;
    for (size_t i = 0; i < effect->passes.size(); ++i) {
        SFxPass& pass = effect->passes[i];
        if (pass.layerTarget.empty()) continue;
        pass.layerTargetIndex = -1;
        // Looks at earlier passes only, so a pass can't target itself or a later one, and the
        // first of several equal names is taken.
        for (size_t j = 0; j < i; ++j) {
            if (effect->passes[j].name != pass.layerTarget) continue;
            const SFxPass& target = effect->passes[j];
            pass.layerTargetIndex = static_cast<s32>(j);
            // The format, wrap, filter and mip settings of the target replace those the pass read
            // for itself; its size and scale are kept. As passes are handled in order, chains
            // work: if pass 2 targets 1 and 1 targets 0, pass 1 already carries the settings of 0
            // when 2 copies them.
            pass.rtFormat = target.rtFormat;
            pass.rtWrap = target.rtWrap;
            pass.rtFilter = target.rtFilter;
            pass.rtGenMips = target.rtGenMips;
            break;
        }
        if (pass.layerTargetIndex < 0) {
            Log_Print(kLogLevel_Error,
                      "Can't resolve layer target: %s\nLayer targets must reference preceding layers by name.",
                      pass.layerTarget.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// The order of these tables must follow the kFxVocab enumeration, and the sizes below must follow
// the same order, because Fx_CreateEffect uses one index for both.
const char* const* const kFxVocabNames[kFxVocab_Count] = {
    kDataTypeNames, kSourceNames, kTexTypeNames, kSamplerNames, kBlockNames,
    kSizeNames,     kWrapNames,   kFilterNames,  kFormatNames,  kBlendNames};
const u32 kFxVocabSizes[kFxVocab_Count] = {kFxType_Count,   kFxSource_Count, kFxTexType_Count, kFxSampler_Count,
                                           kFxBlock_Count,  kFxSize_Count,   kFxWrap_Count,    kFxFilter_Count,
                                           kFxFormat_Count, kFxBlend_Count};

bool Fx_ResolvePath(std::wstring* out, const std::wstring& rootDirectory, const std::wstring& baseDirectory,
                    const char* relativeUtf8) {
    std::wstring relative;
    Str_Utf8ToWString(relative, relativeUtf8 ? relativeUtf8 : "");
    // An empty result from text that was not empty is how a failed conversion shows.
    if (relative.empty() && relativeUtf8 && relativeUtf8[0] != 0) return false;  // not UTF-8
    for (wchar_t& c : relative)
        if (c == L'/') c = L'\\';
    // This works after the slashes are unified, so one test covers both spellings of a leading
    // separator.
    if (!relative.empty() && relative[0] == L'\\') return false;
    if (relative.find(L':') != std::wstring::npos) return false;
    std::wstring full = baseDirectory + relative;
    for (wchar_t& c : full)
        if (c == L'/') c = L'\\';
    std::wstring root = rootDirectory;
    for (wchar_t& c : root)
        if (c == L'/') c = L'\\';
    // The base directory has to begin with the root in the same spelling, letter case included.
    // The trailing separator of the root matters: without it, a root "Data\Fx" would also match
    // "Data\FxOther\".
    if (full.compare(0, root.size(), root) != 0) return false;
    // Walk the part below the root: parent references may not climb past it. The result names each
    // file one way ("." segments and resolved ".." removed), so that two spellings compare equal.
    std::vector<std::wstring> kept;
    size_t start = root.size();
    // The walk covers the base directory's part below the root as well as the relative path, so
    // the depth of the effect file decides how many ".." are possible. Each turn moves start past
    // the separator; at the end it becomes full.size() + 1 and the loop stops.
    while (start <= full.size()) {
        size_t end = full.find(L'\\', start);
        if (end == std::wstring::npos) end = full.size();
        std::wstring segment = full.substr(start, end - start);
        if (segment == L"..") {
            // With a base of "crt\" below the root, "..\lib\a.hlsl" removes "crt" and leaves
            // "lib\a.hlsl". "..\..\x" finds nothing left to remove and is refused, even if later
            // segments would lead back into the root.
            if (kept.empty()) return false;
            kept.pop_back();
        } else if (!segment.empty() && segment != L".") {
            kept.push_back(std::move(segment));
        }
        start = end + 1;
    }
    *out = root;
    for (const std::wstring& segment : kept) {
        // A root that ends in a separator gets none added before the first segment, and the result
        // never gains one at its end.
        if (!out->empty() && out->back() != L'\\') *out += L'\\';
        *out += segment;
    }
    return true;
}

EFxParseResult Fx_ParseStack(SScreenEffect* effect, const rapidjson::Value& stack, const std::wstring& effectPath,
                             const std::wstring& rootDirectory, FnFxLoadTexture loadTexture, void* context) {
    const JValue* flip = Member(stack, "FlipY");
    // Only a literal true sets the flag; 1 or "true" leaves it false.
    effect->flipY = flip != nullptr && flip->IsTrue();
    const size_t cut = effectPath.find_last_of(L"/\\");
    // The separator is kept, because Fx_ResolvePath joins the base and the relative path without
    // adding one. A path without any separator gives an empty base.
    effect->baseDirectory = cut == std::wstring::npos ? std::wstring() : effectPath.substr(0, cut + 1);

    // Options are read first, so a refused one ends the parse before any image is loaded, and it
    // is the one failure with a result code of its own.
    const JValue* options = Member(stack, "UserOptions");
    if (options && !ParseOptions(effect, *options)) return kFxParse_OptionFailed;

    const JValue* textures = Member(stack, "Textures");
    if (textures && textures->IsArray()) {
        for (const JValue& o : textures->GetArray()) {
            SFxTexture texture;
            ReadString(o, "Name", &texture.name);
            ReadVocab(*effect, kFxVocab_Wrap, o, "WrapMode", &texture.wrap);
            ReadVocab(*effect, kFxVocab_Filter, o, "TexFilter", &texture.filter);
            ReadBool(o, "WantMips", &texture.wantMips);
            const JValue* path = Member(o, "Path");
            if (path == nullptr || !path->IsString()) {
                Log_Print(kLogLevel_Warning, "Path field missing from texture resource.\n");
            } else if (!Fx_ResolvePath(&texture.path, rootDirectory, effect->baseDirectory, path->GetString())) {
                Log_Print(kLogLevel_Warning, "Texture path leaves the effect folder: %s\n", path->GetString());
                texture.path.clear();
            }
            effect->textures.push_back(std::move(texture));
            // The image step runs after the push, so it fills the element in the list and not the
            // local that was moved from. The pointer is good only during the call, since the next
            // push may move the elements.
            if (!effect->textures.back().path.empty() && loadTexture) loadTexture(&effect->textures.back(), context);
        }
    }

    const JValue* common = Member(stack, "CommonDataBlocks");
    // Common blocks are read before the passes, but their references wait for the resolving steps
    // below.
    if (common && !ParseDataBlocks(*effect, &effect->commonBlocks, *common, true)) return kFxParse_Failed;

    const JValue* passes = Member(stack, "Passes");
    if (passes && passes->IsArray()) {
        for (const JValue& o : passes->GetArray()) {
            SFxPass pass;
            // The pass is built in a local and added afterwards, so the search for a parent sees
            // only the passes before it and a pass can't inherit from itself.
            if (!ParsePass(effect, o, rootDirectory, &pass)) return kFxParse_Failed;
            effect->passes.push_back(std::move(pass));
        }
    }

    // Resolving begins once the pass list has its final size. From here on indices and references
    // to its elements stay valid, as nothing is added or removed.
    if (!ResolveLayerTargets(effect)) return kFxParse_Failed;
    if (!ResolveDataProviders(effect, &effect->commonBlocks)) return kFxParse_Failed;
    for (SFxPass& pass : effect->passes) {
        if (!ResolveDataProviders(effect, &pass.dataBlocks)) return kFxParse_Failed;
        if (!ResolveTextureProviders(effect, &pass)) return kFxParse_Failed;
    }
    return kFxParse_Ok;
}
