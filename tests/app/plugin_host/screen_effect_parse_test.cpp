// Screen-effect files parsed into the records the video plug-ins read in place.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/plugin_host/screen_effect_manager.h"
#include "plugin_test_support.h"

using plugtest::CLogCapture;

namespace {

// Each parse uses this pair of paths. The folder of kFile becomes the effect's base directory, to
// which relative paths are joined, while kRoot is the boundary they may not cross. The crt level
// between them matters: one ".." from it stays under kRoot, two leave it.
const std::wstring kRoot = L"R:\\Data\\ScreenEffects\\";
const std::wstring kFile = L"R:\\Data\\ScreenEffects\\crt\\look.sstack";

// Bundles what one parse yields, so that a single pointer can serve both as the return value of
// Parse and as the context of the texture callback.
struct SParsed {
    std::unique_ptr<SScreenEffect> effect{Fx_CreateEffect()};
    // Starts as a failure, so a stack that is not valid JSON, for which Fx_ParseStack is not
    // reached, cannot pass for a good parse.
    EFxParseResult result = kFxParse_Failed;
    int texturesLoaded = 0;
};

// Takes the place of a real texture loader: it ignores the texture and counts the call. The
// context must be the SParsed that Parse hands over as the last argument, because the cast is
// unchecked.
void CountTexture(SFxTexture*, void* context) {
    ++static_cast<SParsed*>(context)->texturesLoaded;
}

// Parses {"SornPostStack": <stack>}.
std::unique_ptr<SParsed> Parse(const std::string& stack) {
    auto parsed = std::make_unique<SParsed>();
    rapidjson::Document doc;
    const std::string text = "{\"SornPostStack\": " + stack + "}";
    doc.Parse(text.c_str());
    // A fatal ASSERT needs a void function, so the failure is recorded here and the next line
    // leaves by hand, before doc is indexed.
    EXPECT_FALSE(doc.HasParseError()) << text;
    if (doc.HasParseError()) return parsed;
    // The document dies when this function returns while the tests go on reading the effect, so
    // nothing in the effect may point into the JSON.
    parsed->result = Fx_ParseStack(parsed->effect.get(), doc["SornPostStack"], kFile, kRoot, CountTexture, parsed.get());
    return parsed;
}

// Reads one of an option's value slots as T. The slots are raw bytes at packed offsets, so the
// bytes are copied out instead of cast; T must be trivially copyable and match the option's type,
// which is not checked here.
template <typename T>
T Value(const SFxOption& o, s32 which) {
    T v;
    std::memcpy(&v, o.Value(which), sizeof(T));
    return v;
}

TEST(ScreenEffectParse, EmptyStackAndVocabularies) {
    auto p = Parse("{}");
    EXPECT_EQ(p->result, kFxParse_Ok);
    EXPECT_TRUE(p->effect->passes.empty());
    EXPECT_EQ(p->effect->baseDirectory, L"R:\\Data\\ScreenEffects\\crt\\");
    EXPECT_FALSE(p->effect->flipY);
    // at() throws when a name is missing, so a lost vocabulary entry fails the test instead of
    // being inserted with the value 0.
    EXPECT_EQ(p->effect->vocab[kFxVocab_Format].at("R32G32B32A32_FLOAT"), 31);
    EXPECT_EQ(p->effect->vocab[kFxVocab_Source].at("ScriptOption"), 19);
    EXPECT_EQ(p->effect->vocab[kFxVocab_DataType].at("float4x4"), 8);
    EXPECT_TRUE(Parse("{\"FlipY\": true}")->effect->flipY);
    EXPECT_FALSE(Parse("{\"FlipY\": 1}")->effect->flipY) << "only the literal true";
}

// Offsets show the layout: the five values lie back to back, each as wide as the type. Step is the
// last, so it starts at 4 * 4 = 16 for a float and at 4 * 64 = 256 for a float4x4; a bool takes
// one byte, which puts Default at 1.
TEST(ScreenEffectParse, OptionsHoldFiveValuesOfTheirType) {
    auto p = Parse(R"({"UserOptions": [
        {"Constant": "Gain", "Type": "float", "Description": "gain", "DefaultVal": 1.5, "MinVal": 0,
         "MaxVal": 4, "StepVal": 0.25},
        {"Constant": "Count", "Type": "int32", "DefaultVal": -3},
        {"Constant": "On", "Type": "bool", "DefaultVal": true},
        {"Constant": "Tint", "Type": "float3", "DefaultVal": [0.5, 0.25], "MaxVal": 7},
        {"Constant": "M", "Type": "float4x4", "DefaultVal": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]}]})");
    ASSERT_EQ(p->result, kFxParse_Ok);
    const auto& o = p->effect->options;
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0].name, "Gain");
    EXPECT_EQ(o[0].description, "gain");
    EXPECT_EQ(o[0].type, kFxType_Float);
    EXPECT_EQ(o[0].valueOffsets[kFxValue_Step], 16u);
    // The JSON has no key for the current value; it starts as a copy of DefaultVal.
    EXPECT_FLOAT_EQ(Value<f32>(o[0], kFxValue_Current), 1.5f);
    EXPECT_FLOAT_EQ(Value<f32>(o[0], kFxValue_Max), 4.0f);
    EXPECT_FLOAT_EQ(Value<f32>(o[0], kFxValue_Step), 0.25f);
    EXPECT_EQ(Value<s32>(o[1], kFxValue_Current), -3);
    EXPECT_EQ(o[2].Value(kFxValue_Current)[0], 1);
    EXPECT_EQ(o[2].valueOffsets[kFxValue_Default], 1u);
    EXPECT_FLOAT_EQ(reinterpret_cast<const f32*>(o[3].Value(kFxValue_Default))[1], 0.25f);
    EXPECT_FLOAT_EQ(reinterpret_cast<const f32*>(o[3].Value(kFxValue_Default))[2], 0.0f) << "fewer values leave 0";
    EXPECT_FLOAT_EQ(reinterpret_cast<const f32*>(o[3].Value(kFxValue_Max))[0], 0.0f) << "wrong kind ignored";
    // Seventeen numbers were given for sixteen places. The sixteenth lands at index 15, and the
    // Step offset checked next shows that the extra one did not widen the slot.
    EXPECT_FLOAT_EQ(reinterpret_cast<const f32*>(o[4].Value(kFxValue_Current))[15], 16.0f);
    EXPECT_EQ(o[4].valueOffsets[kFxValue_Step], 256u);
}

// Each stack holds a single mistake. In this table level 2 goes with a parse that fails and level
// 1 with one that still returns kFxParse_Ok, so a bad texture path only warns where a bad shader
// path ends the parse.
TEST(ScreenEffectParse, EveryErrorMessageAtItsLevel) {
    struct SCase {
        const char* stack;
        EFxParseResult result;
        s32 level;
        // Compared as a whole, line ends included: the inheritance and layer messages have a line
        // break in the middle and none at the end, unlike the others. Provider messages give the
        // provider's own name, so "p" is expected and not its RefName "zz".
        const char* message;
    };
    const SCase cases[] = {
        {R"({"UserOptions": [{"Constant": "x"}]})", kFxParse_OptionFailed, 2,
         "UserOption associated with constant 'x' has no type specified.\n"},
        {R"({"UserOptions": [{"Constant": "x", "Type": "double"}]})", kFxParse_OptionFailed, 2,
         "Invalid data type: double\n"},
        {R"({"Textures": [{"Name": "t"}]})", kFxParse_Ok, 1, "Path field missing from texture resource.\n"},
        {R"({"CommonDataBlocks": [{"Type": "Loose"}]})", kFxParse_Failed, 2,
         "Bad block type. Common blocks must be ConstantBuffer.\n"},
        {R"({"Passes": [{"InheritPass": "a"}]})", kFxParse_Failed, 2,
         "Can't resolve inheritance target: a\nPasses must only inherit from passes which have preceded them."},
        {R"({"Passes": [{"Name": "b"}, {"InheritPass": "c"}]})", kFxParse_Failed, 2,
         "Can't resolve inheritance target: c\nPasses must only inherit from passes which have preceded them."},
        {R"({"Passes": [{"Name": "a", "RTLayerTarget": "a"}]})", kFxParse_Failed, 2,
         "Can't resolve layer target: a\nLayer targets must reference preceding layers by name."},
        {R"({"Passes": [{"TextureProviders": [{"Name": "p", "SourceType": "NamedPass", "RefName": "zz"}]}]})",
         kFxParse_Failed, 2, "Can't resolve texture provider to pass name: p\n"},
        {R"({"Passes": [{"TextureProviders": [{"Name": "p", "SourceType": "NamedTex"}]}]})", kFxParse_Failed, 2,
         "Can't resolve texture provider to texture name: p\n"},
        {R"({"CommonDataBlocks": [{"DataProviders": [{"Name": "d", "SourceType": "NamedPassSize"}]}]})",
         kFxParse_Failed, 2, "Can't resolve data provider to pass name: d\n"},
        {R"({"Passes": [{"DataBlocks": [{"DataProviders": [{"Name": "d", "SourceType": "NamedTexSize"}]}]}]})",
         kFxParse_Failed, 2, "Can't resolve data provider to texture name: d\n"},
        {R"({"CommonDataBlocks": [{"DataProviders": [{"Name": "d", "SourceType": "UserOption"}]}]})", kFxParse_Ok,
         1, "Can't resolve data provider to option name: d\n"},
        {R"({"Passes": [{"PixelGLSL": "../../escape.glsl"}]})", kFxParse_Failed, 2,
         "Shader path leaves the effect folder: ../../escape.glsl\n"},
        {R"({"Textures": [{"Path": "C:/Windows/x.png"}]})", kFxParse_Ok, 1,
         "Texture path leaves the effect folder: C:/Windows/x.png\n"},
    };
    for (const SCase& c : cases) {
        // Made anew for each case and before the parse, so that the count of one line below covers
        // this stack alone and also proves that one mistake is not reported twice.
        CLogCapture log;
        auto p = Parse(c.stack);
        EXPECT_EQ(p->result, c.result) << c.stack;
        EXPECT_TRUE(log.Has(c.level, c.message)) << c.stack;
        EXPECT_EQ(log.Lines().size(), 1u) << c.stack;
    }
}

// Two passes share the name "first" to pin down which one a reference means: InheritPass takes the
// latest before it (index 1), while a NamedPass provider and RTLayerTarget take the earliest
// (index 0). The common block also refers to an option that stands later in the text, so the order
// of the top-level keys must not matter.
TEST(ScreenEffectParse, PassesInheritResolveAndKeepTheirFieldOrder) {
    auto p = Parse(R"({
      "Textures": [{"Name": "lut", "Path": "img/lut.png", "WrapMode": "Repeat", "TexFilter": "Linear",
                    "WantMips": true},
                   {"Name": "nopath"}],
      "CommonDataBlocks": [{"Name": "Globals", "Location": 3, "Size": 64, "DataProviders": [
          {"Name": "Gain", "Type": "float", "Offset": 4, "SourceType": "UserOption"},
          {"Name": "Lit", "Type": "float4", "InlineData": [1, 2, 3, 4, 5]},
          {"Name": "Empty", "InlineData": []},
          {"Name": "Script", "SourceType": "ScriptOption"},
          {"Name": "lutsize", "SourceType": "NamedTexSize", "RefName": "lut"}]}],
      "UserOptions": [{"Constant": "Gain", "Type": "float", "DefaultVal": 2}],
      "Passes": [
        {"Name": "first", "RTFormat": "R16G16B16A16_FLOAT", "RTScale": 2, "RTSizeType": "Backbuffer",
         "PixelGLSL": "shaders/first.glsl", "BlendMode": "Alpha", "RAFrameCountMod": 3},
        {"Name": "first", "RTScale": [2, 3], "RTSizeType": ["TargetArea", "Explicit"], "RTFormat": "R8_UNORM"},
        {"InheritPass": "first", "RTScale": [5], "ForceViewportSize": true, "RTFormat": "Bogus",
         "TextureProviders": [{"Name": "prev", "SourceType": "NamedPass", "RefName": "first",
                               "SourceAltBuffer": true},
                              {"Name": "lut", "SourceType": "NamedTex", "ResourceSlot": 2}]},
        {"Name": "layer", "RTLayerTarget": "first", "RTFormat": "R32_FLOAT", "VertexGLSL": "v.glsl"}
      ]})");
    ASSERT_EQ(p->result, kFxParse_Ok);
    const SScreenEffect& e = *p->effect;
    // The texture without a path keeps its record, so the indices that providers store still match
    // the order in the file.
    ASSERT_EQ(e.textures.size(), 2u);
    EXPECT_EQ(e.textures[0].path, L"R:\\Data\\ScreenEffects\\crt\\img\\lut.png");
    EXPECT_EQ(e.textures[0].wrap, kFxWrap_Repeat);
    EXPECT_EQ(e.textures[0].filter, kFxFilter_Linear);
    EXPECT_TRUE(e.textures[0].wantMips);
    EXPECT_EQ(e.textures[1].wrap, kFxWrap_ClampToEdge);
    EXPECT_EQ(p->texturesLoaded, 1) << "only textures with a path are loaded";

    const auto& providers = e.commonBlocks.at(0).providers;
    EXPECT_EQ(e.commonBlocks[0].location, 3);
    EXPECT_EQ(e.commonBlocks[0].size, 64);
    EXPECT_EQ(e.commonBlocks[0].bufferIndex, -1);
    EXPECT_EQ(providers[0].refIndex, 0) << "option resolved by the provider's own name";
    EXPECT_EQ(providers[0].offset, 4);
    // No SourceType is given for this provider; the presence of InlineData alone selects the
    // source.
    EXPECT_EQ(providers[1].sourceType, kFxSource_InlineData);
    EXPECT_FLOAT_EQ(providers[1].inlineData[3], 4.0f);
    EXPECT_EQ(providers[2].sourceType, -1) << "an empty array leaves the source unset";
    EXPECT_EQ(providers[3].refName, "Script");
    EXPECT_EQ(providers[4].refIndex, 0);
    EXPECT_EQ(providers[4].location, -1);

    ASSERT_EQ(e.passes.size(), 4u);
    const SFxPass& a = e.passes[0];
    EXPECT_EQ(a.rtFormat, kFxFormat_R16G16B16A16_FLOAT);
    EXPECT_EQ(a.sizeType[0], kFxSize_Backbuffer);
    // A single string or number covers both axes, whereas the second pass gives an array with one
    // entry per axis.
    EXPECT_EQ(a.sizeType[1], kFxSize_Backbuffer);
    EXPECT_FLOAT_EQ(a.scale[1], 2.0f);
    EXPECT_EQ(a.blendMode, kFxBlend_Alpha);
    EXPECT_EQ(a.frameCountMod, 3);
    EXPECT_EQ(a.shaders[kFxShader_PixelGLSL], L"R:\\Data\\ScreenEffects\\crt\\shaders\\first.glsl");
    // SourceAltBuffer is written on the third pass's provider, but the flag is set on the pass it
    // reads from.
    EXPECT_TRUE(a.needsAltBuffer) << "the NamedPass provider takes the first pass of that name";
    const SFxPass& b = e.passes[1];
    EXPECT_EQ(b.sizeType[0], kFxSize_TargetArea);
    EXPECT_EQ(b.sizeType[1], kFxSize_Explicit);
    EXPECT_FLOAT_EQ(b.scale[0], 2.0f);
    EXPECT_FLOAT_EQ(b.scale[1], 3.0f);
    // Sharing a name is not inheriting: without InheritPass the second "first" starts with no
    // shaders.
    EXPECT_TRUE(b.shaders[kFxShader_PixelGLSL].empty());
    EXPECT_FALSE(b.needsAltBuffer);
    const SFxPass& c = e.passes[2];  // inherits the later "first"
    EXPECT_EQ(c.name, "first");
    EXPECT_EQ(c.rtFormat, kFxFormat_R8_UNORM) << "an unknown name leaves the inherited value";
    EXPECT_EQ(c.sizeType[1], kFxSize_Explicit);
    // The one-element array [5] fills both axes, replacing the inherited 2 and 3.
    EXPECT_FLOAT_EQ(c.scale[0], 5.0f);
    EXPECT_FLOAT_EQ(c.scale[1], 5.0f);
    EXPECT_TRUE(c.forceViewportSize);
    ASSERT_EQ(c.textureProviders.size(), 2u);
    EXPECT_EQ(c.textureProviders[0].refIndex, 0);
    EXPECT_EQ(c.textureProviders[1].refIndex, 0);
    EXPECT_EQ(c.textureProviders[1].resourceSlot, 2);
    const SFxPass& d = e.passes[3];  // the earlier "first" is its layer target
    EXPECT_EQ(d.layerTargetIndex, 0);
    // The layer asks for R32_FLOAT but gets the format of its target, pass 0.
    EXPECT_EQ(d.rtFormat, kFxFormat_R16G16B16A16_FLOAT);
    EXPECT_EQ(d.layerTarget, "first");
    EXPECT_EQ(d.shaders[kFxShader_VertexGLSL], L"R:\\Data\\ScreenEffects\\crt\\v.glsl");
}

// The boundary is the root, not the effect's own folder. From crt, "../shared/a.png" ends in
// ScreenEffects\shared and is accepted; "a/../../../x" goes down one and up three, ends in R:\Data
// and is refused. Paths that begin with a slash, a double backslash or a drive are refused too.
TEST(ScreenEffectParse, PathsStayInsideTheEffectFolder) {
    struct SCase {
        const char* relative;
        bool inside;
    };
    const SCase cases[] = {
        {"a.png", true},        {"sub/../a.png", true}, {"../shared/a.png", true},  // crt/.. is still inside
        {"../../a.png", false}, {"/etc/passwd", false}, {"\\\\server\\x", false},
        {"C:/x.png", false},    {"./a/./b.png", true},  {"a/../../../x", false},
    };
    for (const SCase& c : cases) {
        std::wstring out;
        EXPECT_EQ(Fx_ResolvePath(&out, kRoot, L"R:\\Data\\ScreenEffects\\crt\\", c.relative), c.inside)
            << c.relative;
    }
}

}  // namespace
