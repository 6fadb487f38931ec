// The extension set and the capability chain against invented drivers: each case names what
// the driver lacks and the flags and limits that must follow.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugins/gl_renderer/gfx_caps.h"
#include "plugins/gl_renderer/gfx_gl_headers.h"

namespace {

// The input holds a doubled space and a trailing space, the two places where a plain split would
// yield an empty name. The count of 3 and the zero count of "" in Names() show that neither leaves
// one behind. Lookups ignore letter case: the lower-case query finds GL_ARB_one and the upper-case
// one finds GL_EXT_Two. "GL_ARB_thre" has to miss, so a name matches only as a whole and not by
// its beginning.
TEST(GfxExtensionSet, SplitsAtSpacesWithoutEmptyNamesAndLowerCases) {
    CGfxExtensionSet set;
    set.Build("GL_ARB_one  GL_EXT_Two GL_ARB_three ");
    EXPECT_EQ(set.Count(), 3u);
    EXPECT_TRUE(set.Has("gl_arb_one"));
    EXPECT_TRUE(set.Has("GL_EXT_TWO"));
    EXPECT_TRUE(set.Has("GL_ARB_three"));
    EXPECT_FALSE(set.Has(""));
    EXPECT_FALSE(set.Has("GL_ARB_thre"));
    EXPECT_EQ(set.Names().count(""), 0u);
}

TEST(GfxExtensionSet, LongNamesAreCutTo4095Characters) {
    std::string longName(5000, 'X');
    CGfxExtensionSet set;
    set.Build((" " + longName + " GL_after").c_str());
    ASSERT_EQ(set.Count(), 2u);
    // The cut name may stand at either end of the container, so both ends are tried and no sort
    // order is relied on.
    EXPECT_EQ(set.Names().begin()->size() == 4095 || set.Names().rbegin()->size() == 4095, true);
    EXPECT_TRUE(set.Has(std::string(4095, 'x').c_str()));
    EXPECT_TRUE(set.Has(longName.c_str()));  // the asked name is cut the same way
    EXPECT_TRUE(set.Has("gl_after"));
}

// IsBuilt() tells a set that was never filled from one that was filled with nothing. A null string
// counts as the second, so Build(nullptr) flips the flag although Count() stays 0.
TEST(GfxExtensionSet, NullStringGivesAnEmptyBuiltSet) {
    CGfxExtensionSet set;
    EXPECT_FALSE(set.IsBuilt());
    set.Build(nullptr);
    EXPECT_TRUE(set.IsBuilt());
    EXPECT_EQ(set.Count(), 0u);
}

// An invented driver: extensions, missing entry points, integer limits and whether the default
// program builds. It records every entry point asked for.
struct FakeDriver {
    std::string extensions;
    // Names listed here are refused by findProc; a name that is not listed counts as present.
    std::set<std::string> missing;
    // Limits by GL name. A name without an entry makes getInt hand back the caller's initial
    // value, the way a GL query leaves its variable untouched when it fails.
    std::map<u32, s32> ints;
    bool defaultBuilds = true;
    bool defaultAsked = false;
    // Kept in lookup order with repeats, so a test can tell how far a group of lookups got before
    // it stopped.
    std::vector<std::string> asked;
    CGfxExtensionSet set;

    // Rebuilds the set from the extension string, so a test has to edit `extensions` before it
    // calls this. The result points at this driver and at its set, so the driver must stay alive
    // and in place until Gfx_DecideCaps returns. The callbacks capture nothing and reach the
    // driver through `user`; they read `missing`, `ints` and `defaultBuilds` only when they run.
    SGfxProbeEnv Env() {
        set.Build(extensions.c_str());
        SGfxProbeEnv env;
        env.extensions = &set;
        env.user = this;
        env.findProc = [](void* u, const char* name) {
            auto* d = static_cast<FakeDriver*>(u);
            // Recorded before the answer is worked out, so refused names show up in `asked` as
            // well.
            d->asked.push_back(name);
            return d->missing.count(name) == 0;
        };
        env.getInt = [](void* u, u32 pname, s32 initial) {
            auto* d = static_cast<FakeDriver*>(u);
            auto it = d->ints.find(pname);
            return it == d->ints.end() ? initial : it->second;
        };
        env.getMaxAnisotropy = [](void*) { return 16.0f; };
        env.buildDefaultProgram = [](void* u) {
            auto* d = static_cast<FakeDriver*>(u);
            // Set even when the build is to fail: it says that the decision got as far as trying
            // the program, not that the program built.
            d->defaultAsked = true;
            return d->defaultBuilds;
        };
        return env;
    }
};

// The literals are joined into one string, so each one but the last ends in a space; without it
// two names would run together and neither would be found.
const char* kFullExtensions =
    "GL_ARB_vertex_buffer_object GL_ARB_shader_objects GL_ARB_shading_language_100 GL_ARB_vertex_shader "
    "GL_ARB_fragment_shader GL_ARB_texture_query_lod GL_ARB_texture_float GL_ARB_half_float_pixel "
    "GL_ARB_uniform_buffer_object GL_ARB_texture_cube_map GL_ARB_seamless_cube_map GL_ARB_compute_shader "
    "GL_ARB_shader_storage_buffer_object GL_ARB_shader_image_load_store GL_NV_texture_rectangle "
    "GL_ARB_color_buffer_float GL_ARB_texture_non_power_of_two GL_EXT_framebuffer_object GL_ARB_framebuffer_sRGB "
    "GL_EXT_packed_depth_stencil GL_EXT_framebuffer_multisample GL_EXT_framebuffer_blit "
    "GL_ARB_texture_rgb10_a2ui GL_EXT_texture_mirror_clamp GL_EXT_texture_lod_bias GL_ARB_texture_compression "
    "GL_EXT_texture_compression_s3tc GL_EXT_texture_filter_anisotropic GL_EXT_blend_minmax";

// The baseline the cases start from: each test takes a fresh copy and removes or lowers one thing,
// so a changed flag can be traced to that thing. The 32 image units lie above the 16 that get
// used, which lets the cap show.
FakeDriver FullDriver() {
    FakeDriver d;
    d.extensions = kFullExtensions;
    d.ints = {{GL_MAX_TEXTURE_SIZE, 8192}, {GL_MAX_TEXTURE_IMAGE_UNITS, 32}, {GL_MAX_TEXTURE_COORDS, 8},
              {GL_MAX_VERTEX_ATTRIBS, 16}};
    return d;
}

// Pads the list and the name with spaces, so only a whole name matches, also at the start or the
// end of the list. The erase takes the leading space and the name and leaves the space behind it
// as separator: " a b c " without b becomes " a c ". A name that is not in the list leaves it
// unchanged but for the padding, which the extension set skips as empty names.
std::string Without(const std::string& all, const std::string& name) {
    std::string s = " " + all + " ";
    size_t at = s.find(" " + name + " ");
    if (at != std::string::npos) s.erase(at, name.size() + 1);
    return s;
}

TEST(GfxCaps, FullDriverTurnsEveryFeatureOn) {
    FakeDriver d = FullDriver();
    SGfxCaps caps;
    Gfx_DecideCaps(d.Env(), false, &caps);
    EXPECT_TRUE(caps.vertexBuffers && caps.shaders && caps.floatTexturesAndLod && caps.uniformBuffers);
    EXPECT_TRUE(caps.compute && caps.renderTargets && caps.multisample && caps.tenBitTargets);
    EXPECT_TRUE(caps.npot && caps.cubeMaps && caps.seamlessCubeMaps && caps.mirrorClamp && caps.lodBias);
    EXPECT_TRUE(caps.compressedTextures && caps.blendEquation);
    EXPECT_EQ(caps.maxTextureSize, 8192);
    EXPECT_EQ(caps.textureUnits, 16);  // 32 image units are used as 16
    EXPECT_EQ(caps.textureCoordSets, 8);
    EXPECT_EQ(caps.vertexAttribs, 16);
    EXPECT_EQ(caps.maxAnisotropy, 16.0f);
    EXPECT_TRUE(d.defaultAsked);
}

// The driver offers everything here, so each flag that is off comes from the second argument
// alone. One texture unit, one coordinate set and no vertex attributes are the values of the
// fixed-function path.
TEST(GfxCaps, ForceCompatRunsFixedFunction) {
    FakeDriver d = FullDriver();
    SGfxCaps caps;
    Gfx_DecideCaps(d.Env(), true, &caps);
    EXPECT_FALSE(caps.vertexBuffers || caps.shaders || caps.renderTargets || caps.multisample || caps.compute);
    EXPECT_EQ(caps.textureUnits, 1);
    EXPECT_EQ(caps.textureCoordSets, 1);
    EXPECT_EQ(caps.vertexAttribs, 0);
    EXPECT_TRUE(caps.npot);  // texture features do not depend on the vertex path
    EXPECT_FALSE(d.defaultAsked);
}

// One limit changed on the full driver, with the shader flag and the number of usable texture
// units that must follow; the units fall to 1 whenever shaders are off.
struct LimitCase {
    const char* what;
    u32 pname;
    s32 value;
    bool shaders;
    s32 units;
};

// Three of any of the three limits is too few for shaders, while 4 image units are just enough and
// are used as they are. Above 16 the count is capped, so 20 gives 16.
TEST(GfxCaps, ShaderLimitsDecideTheShaderPath) {
    const LimitCase cases[] = {
        {"3 image units", GL_MAX_TEXTURE_IMAGE_UNITS, 3, false, 1},
        {"3 coordinate sets", GL_MAX_TEXTURE_COORDS, 3, false, 1},
        {"3 vertex attributes", GL_MAX_VERTEX_ATTRIBS, 3, false, 1},
        {"20 image units", GL_MAX_TEXTURE_IMAGE_UNITS, 20, true, 16},
        {"4 image units", GL_MAX_TEXTURE_IMAGE_UNITS, 4, true, 4},
    };
    for (const LimitCase& c : cases) {
        FakeDriver d = FullDriver();
        d.ints[c.pname] = c.value;
        SGfxCaps caps;
        Gfx_DecideCaps(d.Env(), false, &caps);
        EXPECT_EQ(caps.shaders, c.shaders) << c.what;
        EXPECT_EQ(caps.textureUnits, c.units) << c.what;
        if (!c.shaders) {
            EXPECT_FALSE(caps.renderTargets) << c.what;
        }
    }
}

// The rows trace a chain: vertex buffers carry shaders, shaders carry render targets, and render
// targets carry multisampling and the ten-bit formats. A break turns off its own link and those
// after it, so a lost glGetHandleARB keeps vb but clears shaders, rt, ms and tenBit. The last two
// features do not depend on each other: without blit only ms goes, without rgb10_a2ui only tenBit.
// Compressed textures stand outside the chain and fall only with their own extension or upload
// entry.
TEST(GfxCaps, MissingPiecesTurnTheirFeatureAndItsDependantsOff) {
    struct Case {
        const char* what;
        const char* dropExtension;
        const char* missingProc;
        bool defaultBuilds;
        bool vb, shaders, rt, ms, tenBit, compressed;
    };
    const Case cases[] = {
        {"no VBO extension", "GL_ARB_vertex_buffer_object", nullptr, true, false, false, false, false, false, true},
        {"VBO entry missing", nullptr, "glMapBufferARB", true, false, false, false, false, false, true},
        {"shader entry missing", nullptr, "glGetHandleARB", true, true, false, false, false, false, true},
        {"default program fails", nullptr, nullptr, false, true, false, false, false, false, true},
        {"no uniform buffers", "GL_ARB_uniform_buffer_object", nullptr, true, true, true, false, false, false, true},
        {"no sRGB framebuffer", "GL_ARB_framebuffer_sRGB", nullptr, true, true, true, false, false, false, true},
        {"framebuffer entry missing", nullptr, "glGenFramebuffersEXT", true, true, true, false, false, false, true},
        {"no glUniform1ui", nullptr, "glUniform1ui", true, true, true, false, false, false, true},
        {"no blit", "GL_EXT_framebuffer_blit", nullptr, true, true, true, true, false, true, true},
        {"blit entry missing", nullptr, "glBlitFramebufferEXT", true, true, true, true, false, true, true},
        {"no rgb10_a2ui", "GL_ARB_texture_rgb10_a2ui", nullptr, true, true, true, true, true, false, true},
        {"no s3tc", "GL_EXT_texture_compression_s3tc", nullptr, true, true, true, true, true, true, false},
        {"no compressed upload", nullptr, "glCompressedTexImage2DARB", true, true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        FakeDriver d = FullDriver();
        // Either pointer may be null; in the row for the failing default program both are, and
        // only defaultBuilds differs from the full driver.
        if (c.dropExtension) d.extensions = Without(d.extensions, c.dropExtension);
        if (c.missingProc) d.missing.insert(c.missingProc);
        d.defaultBuilds = c.defaultBuilds;
        SGfxCaps caps;
        Gfx_DecideCaps(d.Env(), false, &caps);
        EXPECT_EQ(caps.vertexBuffers, c.vb) << c.what;
        EXPECT_EQ(caps.shaders, c.shaders) << c.what;
        EXPECT_EQ(caps.renderTargets, c.rt) << c.what;
        EXPECT_EQ(caps.multisample, c.ms) << c.what;
        EXPECT_EQ(caps.tenBitTargets, c.tenBit) << c.what;
        EXPECT_EQ(caps.compressedTextures, c.compressed) << c.what;
    }
}

TEST(GfxCaps, FramebufferLookupsStopAtTheFirstMissingOneButShaderLookupsDoNot) {
    FakeDriver d = FullDriver();
    // glDetachObjectARB alone is enough to turn shaders off. The framebuffer name is refused too,
    // but has no effect in this run because its group is not looked up.
    d.missing = {"glBindRenderbufferEXT", "glDetachObjectARB"};
    SGfxCaps caps;
    Gfx_DecideCaps(d.Env(), false, &caps);
    auto askedFor = [&](const char* name) {
        for (const std::string& a : d.asked)
            if (a == name) return true;
        return false;
    };
    // Shaders are off, so the framebuffer group is never reached.
    EXPECT_FALSE(caps.shaders);
    EXPECT_TRUE(askedFor("glClientActiveTextureARB"));  // the last shader entry is still looked up
    EXPECT_FALSE(askedFor("glClampColorARB"));

    // Here the shader group is complete, so the framebuffer group is entered and its early stop
    // can be seen: glBindRenderbufferEXT is asked for, the later names are not.
    FakeDriver d2 = FullDriver();
    d2.missing = {"glBindRenderbufferEXT"};
    Gfx_DecideCaps(d2.Env(), false, &caps);
    EXPECT_FALSE(caps.renderTargets);
    bool sawBind = false, sawLater = false;
    for (const std::string& a : d2.asked) {
        if (a == "glBindRenderbufferEXT") sawBind = true;
        if (a == "glDeleteRenderbuffersEXT" || a == "glGenerateMipmapEXT") sawLater = true;
    }
    EXPECT_TRUE(sawBind);
    EXPECT_FALSE(sawLater);
}

TEST(GfxCaps, TextureLimitsAndAnisotropyDefaults) {
    FakeDriver d = FullDriver();
    d.ints.erase(GL_MAX_TEXTURE_SIZE);
    // The fake's anisotropy callback would still answer 16, so the -1 below shows that its answer
    // is not used without the extension.
    d.extensions = Without(d.extensions, "GL_EXT_texture_filter_anisotropic");
    // The seamless and compute extensions stay in the list; both features go off only because cube
    // maps did, while render targets do not need them.
    d.extensions = Without(d.extensions, "GL_ARB_texture_cube_map");
    SGfxCaps caps;
    Gfx_DecideCaps(d.Env(), false, &caps);
    EXPECT_EQ(caps.maxTextureSize, 4096);  // the query left the value alone
    EXPECT_EQ(caps.maxAnisotropy, -1.0f);
    EXPECT_FALSE(caps.cubeMaps);
    EXPECT_FALSE(caps.seamlessCubeMaps);  // needs cube maps
    EXPECT_FALSE(caps.compute);
    EXPECT_TRUE(caps.renderTargets);
}

}  // namespace
