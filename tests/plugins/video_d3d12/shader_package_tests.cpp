// Shader packages and shader objects: the built-in inventory, the tables a package builds, the
// single error word, and malformed packages refused before anything is created.
#include <cstring>

#include "plugins/video_d3d12/gl_layer/shader_package.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"
#include "tests/plugins/video_d3d12/package_builder.h"

using namespace d3d12test;

namespace {

// One row holds what a built-in package must parse to. The values are written out by hand rather
// than read from the package, so a change to a shader's declarations needs a change to its row.
struct SInventoryRow {
    const char* name;
    // Size in bytes of the primary reflection block; a companion must have the same.
    u32 reflectionSize;
    // Set for the pixel packages, which bring an alpha-test version of themselves, and clear for
    // the vertex packages.
    bool companion;
};
// Reflection sizes follow from the records and strings each package declares.
const SInventoryRow kInventory[] = {
    {"kShaderPkg_HdrPS", 644, true},           {"kShaderPkg_HdrVS", 688, false},
    {"kShaderPkg_TexturedPS", 488, true},      {"kShaderPkg_TexturedVS", 688, false},
    {"kShaderPkg_CryAddSaturatePS", 688, true}, {"kShaderPkg_CryAddSaturateVS", 840, false},
    {"kShaderPkg_CryAddWrapPS", 688, true},    {"kShaderPkg_CryAddWrapVS", 840, false},
    {"kShaderPkg_CryLookupPS", 612, true},     {"kShaderPkg_CryLookupVS", 688, false},
    {"kShaderPkg_RadialOutlinePS", 648, true}, {"kShaderPkg_RadialOutlineVS", 688, false},
    {"kShaderPkg_LinePS", 728, true},          {"kShaderPkg_LineVS", 688, false},
    {"kShaderPkg_MirrorBlendPS", 556, true},   {"kShaderPkg_MirrorBlendVS", 760, false},
    {"kShaderPkg_EffectPS", 840, true},        {"kShaderPkg_EffectVS", 892, false},
    {"kShaderPkg_FontPS", 788, true},          {"kShaderPkg_FontVS", 688, false},
    {"kShaderPkg_CirclePS", 868, true},        {"kShaderPkg_CircleVS", 688, false},
};

// Searches by name and returns null when there is no such package. The caller asserts on that
// before it reads the blob.
const SBuiltinShaderBlob* FindBlob(const char* name) {
    for (const SBuiltinShaderBlob& b : kBuiltinShaderBlobs) {
        if (std::strcmp(b.name, name) == 0) return &b;
    }
    return nullptr;
}

TEST(ShaderPackage, EveryBuiltinPackageParsesWithItsReflectionAndCompanion) {
    for (const SInventoryRow& row : kInventory) {
        SCOPED_TRACE(row.name);
        const SBuiltinShaderBlob* blob = FindBlob(row.name);
        ASSERT_NE(blob, nullptr);
        SShaderPackage pkg;
        ASSERT_TRUE(Gl_ParseShaderPackage(blob->data, blob->size, &pkg));
        EXPECT_EQ(pkg.primary.reflectionSize, row.reflectionSize);
        EXPECT_EQ(pkg.hasCompanion, row.companion);
        // Built-in packages are exactly header + the four parts, the bytecode a DXBC container of
        // exactly its own size with three chunks.
        u32 total = 48 + pkg.primary.bytecodeSize + pkg.primary.reflectionSize;
        for (const SShaderPart* part : {&pkg.primary, &pkg.companion}) {
            // A package without a companion has nothing in that part, so its pointer must not be
            // read.
            if (part->bytecodeSize == 0) continue;
            EXPECT_EQ(std::memcmp(part->bytecode, "DXBC", 4), 0);
            u32 containerSize, chunks;
            // A DXBC container starts with a 4-byte tag, a 16-byte digest and a 4-byte version,
            // which puts its total size at 24 and its chunk count at 28. The copies avoid reading
            // words through a byte pointer.
            std::memcpy(&containerSize, part->bytecode + 24, 4);
            std::memcpy(&chunks, part->bytecode + 28, 4);
            EXPECT_EQ(containerSize, part->bytecodeSize);
            EXPECT_EQ(chunks, 3u);
        }
        if (row.companion) {
            total += pkg.companion.bytecodeSize + pkg.companion.reflectionSize;
            // This must stop the test on a mismatch, because the comparison below reads the
            // primary's length from both blocks.
            ASSERT_EQ(pkg.companion.reflectionSize, pkg.primary.reflectionSize);
            EXPECT_EQ(std::memcmp(pkg.companion.reflection, pkg.primary.reflection, pkg.primary.reflectionSize), 0);
            EXPECT_GT(pkg.companion.bytecodeSize, pkg.primary.bytecodeSize);  // the alpha test added
        }
        // Equal sizes mean there are no gaps between the parts and no bytes left over at the end.
        EXPECT_EQ(blob->size, total);
    }
}

TEST_F(GlLayer, TheVertexStageWritesEveryVaryingWhereItsPixelStageReadsIt) {
    // Stages meet by semantic index and register: a pixel input must find the vertex output of the same
    // name at the same index and register, or it reads another varying.
    for (const SBuiltinProgram& prog : kBuiltinPrograms) {
        SCOPED_TRACE(prog.role);
        const u32 f = Load(kGL_FragmentShader, prog.fragment, prog.fragmentSize);
        const u32 v = Load(kGL_VertexShader, prog.vertex, prog.vertexSize);
        const CGLShader* ps = Shader(f);
        const CGLShader* vs = Shader(v);
        // The loops below read through both headers, so a package that failed to load has to end
        // the test here.
        ASSERT_TRUE(ps && vs && ps->HasPackage() && vs->HasPackage());
        const u32 outputs = vs->Header()->outputCount;
        for (u32 i = 0; i < ps->Header()->inputCount; ++i) {
            const SReflectionParameter* in = ps->Input(i);
            bool met = false;
            for (u32 o = 0; o < outputs; ++o) {
                // Inputs and outputs share one parameter table with the inputs first, so output o
                // is found at inputCount + o.
                const SReflectionParameter* out = vs->Input(vs->Header()->inputCount + o);
                // The name pairs the two sides; semantic and register are then compared rather
                // than searched for, so a varying that moved shows up as a mismatch.
                if (std::strcmp(vs->String(out->name), ps->String(in->name)) != 0) continue;
                met = true;
                EXPECT_STREQ(vs->String(out->semanticName), ps->String(in->semanticName));
                EXPECT_EQ(out->semanticIndex, in->semanticIndex) << ps->String(in->name);
                EXPECT_EQ(out->registerIndex, in->registerIndex) << ps->String(in->name);
            }
            // Catches a pixel input that no vertex output feeds, which the comparisons above would
            // pass over in silence.
            EXPECT_TRUE(met) << ps->String(in->name);
        }
    }
    EXPECT_EQ(g_glError, 0u);
}

TEST_F(GlLayer, LoadingTheTexturedPixelPackageMakesAMirroringCompanion) {
    const u32 f = Load(kGL_FragmentShader, kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize);
    ASSERT_EQ(f, 1u);
    const CGLShader* shader = Shader(f);
    ASSERT_EQ(shader->companion, 2u);
    const CGLShader* companion = Shader(2);
    ASSERT_NE(companion, nullptr);
    // Both objects go through the same checks, since the companion has to be able to replace the
    // shader without any location changing.
    for (const CGLShader* s : {shader, companion}) {
        EXPECT_EQ(s->stage, kGL_FragmentShader);
        EXPECT_EQ(s->Header()->resourceCount, 2u);
        EXPECT_EQ(s->textureBindings, (std::vector<std::pair<u32, u32>>{{1, 0}}));
        EXPECT_EQ(s->inputNames.size(), 3u);
        EXPECT_TRUE(s->cbuffers.empty());
    }
    // The first 32 bytes cover the container's digest and total size, so two different programs
    // already differ there.
    EXPECT_NE(std::memcmp(shader->bytecode.get(), companion->bytecode.get(), 32), 0);
    // Name 3 comes next, so the load took two names and no more.
    EXPECT_EQ(glCreateShaderObjectARB(kGL_VertexShader), 3u);
}

TEST_F(GlLayer, TheFontPixelPackageBuildsItsTables) {
    const CGLShader* s = Shader(Load(kGL_FragmentShader, kShaderPkg_FontPS, kShaderPkg_FontPSSize));
    // The lookup throws when the name is missing, so a buffer that was not registered fails the
    // test as well.
    ASSERT_EQ(s->cbufferNames.at("PushVarsPS"), 0u);
    ASSERT_EQ(s->cbuffers.size(), 1u);
    EXPECT_EQ(s->cbuffers[0].registerIndex, 0u);
    EXPECT_EQ(s->cbuffers[0].size, 48u);
    // Direct3D 12 wants constant buffer views in multiples of 256 bytes, so 48 is rounded up to
    // 256 while the declared size is kept beside it.
    EXPECT_EQ(s->cbuffers[0].allocatedSize, 256u);
    EXPECT_EQ(s->variableCount, 3u);
    const char* vars[] = {"pushvars_fontDrawData", "pushvars_fontPriColor", "pushvars_fontSecColor"};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s->variableNames.at(vars[i]), i);
        // The variables lie back to back at 0, 16 and 32, and the last one ends at 48, the size of
        // the buffer.
        EXPECT_EQ(s->variables[i]->startOffset, 16 * i);
        // Each entry is an index into the buffer table, and all three variables belong to its
        // first buffer.
        EXPECT_EQ(s->variableBuffers[i], 0u);
    }
    EXPECT_EQ(s->resourceNames.at("_defaultTexture_sampler"), 0u);
    EXPECT_EQ(s->resourceNames.at("defaultTexture"), 1u);
    EXPECT_EQ(s->resourceNames.at("PushVarsPS"), 2u);
    // The first number is the texture's resource index: the sampler is resource 0 and the texture
    // is resource 1.
    EXPECT_EQ(s->textureBindings, (std::vector<std::pair<u32, u32>>{{1, 0}}));
}

TEST_F(GlLayer, ConstantBuffersTakeTheRegistersOfTheirResourceRecordsByOrder) {
    SReflectionDesc d;
    d.cbuffers = {{"First", 20, {{"a", 0, 4}}}, {"Second", 512, {{"b", 0, 16}, {"c", 16, 16}}}};
    // Named the other way round: the order of the records decides, not the names.
    d.resources = {{"Second", 0, 5}, {"tex", 2, 0}, {"First", 0, 7}};
    const CGLShader* s = Shader(Load(kGL_VertexShader, BuildPackage(d, false)));
    ASSERT_EQ(s->cbuffers.size(), 2u);
    // The first buffer takes register 5 from the first constant-buffer record, even though that
    // record is called Second. The texture record in between is skipped, so the second buffer gets
    // 7.
    EXPECT_EQ(s->cbuffers[0].registerIndex, 5u);
    EXPECT_EQ(s->cbuffers[1].registerIndex, 7u);
    // 20 bytes round up to 256, while 512 is already a multiple and gains nothing.
    EXPECT_EQ(s->cbuffers[0].allocatedSize, 256u);
    EXPECT_EQ(s->cbuffers[1].allocatedSize, 512u);
    // Variables are numbered through all buffers in order: a is 0, b is 1 and c is 2. The buffer
    // table then reads 0, 1, 1.
    EXPECT_EQ(s->variableNames.at("c"), 2u);
    EXPECT_EQ(s->variableBuffers, (std::vector<u32>{0, 1, 1}));
    EXPECT_TRUE(s->textureBindings.empty());  // a texture without its "_tex_sampler" is never bound
}

TEST_F(GlLayer, ASecondPackageLeavesNothingOfTheFirstBehind) {
    const u32 name = Load(kGL_FragmentShader, kShaderPkg_FontPS, kShaderPkg_FontPSSize);
    const char* source = reinterpret_cast<const char*>(kShaderPkg_CryLookupPS);
    const s32 length = (s32)kShaderPkg_CryLookupPSSize;
    // The source goes to a shader that already holds a package, so each table must be emptied
    // before it is filled again.
    glShaderSourceARB(name, 1, &source, &length);
    const CGLShader* s = Shader(name);
    EXPECT_TRUE(s->cbuffers.empty());
    EXPECT_TRUE(s->variableNames.empty());
    EXPECT_EQ(s->variableCount, 0u);
    // A leftover entry would hand out a location for a buffer that the new shader does not have.
    EXPECT_EQ(s->resourceNames.count("PushVarsPS"), 0u);
    EXPECT_EQ(s->textureBindings, (std::vector<std::pair<u32, u32>>{{2, 0}, {3, 1}}));
    EXPECT_EQ(s->inputNames.at("VaryingTexCoordPos"), 2u);  // the default vertex stage's order
    EXPECT_EQ(s->companion, 3u);  // the new companion; the first one keeps name 2
    EXPECT_NE(Shader(2), nullptr);
}

TEST_F(GlLayer, ABadSourceCallSetsTheErrorWordAndLeavesTheShaderAsItWas) {
    // The bytes are a valid package, so each refusal below comes from the one thing its case
    // changes.
    const std::vector<u8> good(kShaderPkg_TexturedVS, kShaderPkg_TexturedVS + kShaderPkg_TexturedVSSize);
    std::vector<u8> magic = good, version = good;
    magic[0] ^= 1;
    // The version is the word at byte 8; packages with version 1 are accepted.
    PokeU32(version, 8, 2);
    const char* goodSource = reinterpret_cast<const char*>(good.data());
    // The header takes 48 bytes, so 47 is the longest length that cannot hold one.
    const s32 goodLength = (s32)good.size(), shortLength = 47;
    struct SCase {
        const char* what;
        s32 count;
        const char* source;
        const s32* length;
        // Index into the names array built for each case.
        int shader;  // 0: the shader, 1: name 0, 2: beyond the table, 3: a program's name
    };
    const char* magicSource = reinterpret_cast<const char*>(magic.data());
    const char* versionSource = reinterpret_cast<const char*>(version.data());
    const SCase cases[] = {
        {"count 2", 2, goodSource, &goodLength, 0},     {"no lengths", 1, goodSource, nullptr, 0},
        {"length 47", 1, goodSource, &shortLength, 0},  {"wrong magic", 1, magicSource, &goodLength, 0},
        {"version 2", 1, versionSource, &goodLength, 0}, {"shader 0", 1, goodSource, &goodLength, 1},
        {"beyond the table", 1, goodSource, &goodLength, 2}, {"not a shader", 1, goodSource, &goodLength, 3},
        {"null string", 1, nullptr, &goodLength, 0},
    };
    const u32 shader = glCreateShaderObjectARB(kGL_VertexShader);
    const u32 program = glCreateProgramObjectARB();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The word is not cleared by a later call, so without this reset the first refusal would
        // satisfy all the cases after it.
        g_glError = 0;
        // The table holds two objects, so 100 lies outside it, and the last entry is a live object
        // of the wrong kind.
        const u32 names[] = {shader, 0, 100, program};
        const char* strings[1] = {c.source};
        glShaderSourceARB(names[c.shader], c.count, strings, c.length);
        EXPECT_EQ(g_glError, kGL_InvalidOperation);
        EXPECT_FALSE(Shader(shader)->HasPackage());
        // Still just the shader and the program: no refused call left a companion behind.
        EXPECT_EQ(context->objects.objects.size(), 2u);
    }
    // Here the array of strings itself is null, whereas the null case in the table passes an array
    // with a null entry.
    glShaderSourceARB(shader, 1, nullptr, &goodLength);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
}

// Sizes, offsets, counts and string offsets that reach outside the bytes given.
TEST_F(GlLayer, MalformedPackagesAreRefusedBeforeAnythingIsCreated) {
    // One buffer with one variable, three resources and one parameter each way give each kind of
    // record a fixed place for the cases to aim at.
    SReflectionDesc d;
    d.cbuffers = {{"PushVarsPS", 16, {{"pushvars_x", 0, 16}}}};
    d.resources = {{"_t_sampler", 3, 0}, {"t", 2, 0}, {"PushVarsPS", 0, 0}};
    d.inputs = {{"VaryingTexCoordUV", "TEXCOORD", 0, 0xF}};
    d.outputs = {{"glbFragColor", "SV_Target", 0, 0xF}};
    const std::vector<u8> base = BuildPackage(d, true);
    // The 48-byte header and 64 bytes of bytecode put the reflection block at byte 112.
    const u32 codeSize = 64, refl = 48 + codeSize;  // the primary reflection block's offset
    u32 reflSize;
    // The word at byte 16 of the package header is the size of the primary reflection block.
    std::memcpy(&reflSize, &base[16], 4);
    // A case overwrites the single 32-bit word at byte offset at with value and leaves the rest of
    // the package intact.
    struct SCase {
        const char* what;
        size_t at;
        u32 value;
    };
    // The offsets follow the layout of the block: a 52-byte header, a buffer record of 32 bytes,
    // its variable record of 48, then three resource records of 48 each, 144 together, and then
    // the parameters. With the block at 112, the buffer record is at 164, the variable at 196, the
    // resources at 244 and the first parameter at 388. A start of 8 for the 16-byte variable makes
    // it end at 24 in a buffer of 16.
    const SCase cases[] = {
        {"bytecode beyond the package", 12, 0xFFFFFF00u},
        {"reflection beyond the package", 16, (u32)base.size()},
        {"companion bytecode beyond the package", 20, (u32)base.size() - 8},
        {"companion reflection offset wraps", 24, 0xFFFFFFF0u},
        {"reflection shorter than its header", 16, 40},
        {"string table beyond the block", refl + 4, reflSize + 4},
        {"string table inside the header", refl + 4, 8},
        {"constant buffer count beyond the block", refl + 8, 1000},
        {"resource count beyond the block", refl + 12, 0x10000000u},
        {"input count that overflows", refl + 16, 0xFFFFFFFFu},
        {"constant buffer name beyond the strings", refl + 52 + 4, 5000},
        {"constant buffer record size 0", refl + 52, 0},
        {"constant buffer record size 6", refl + 52, 6},
        {"variable record size 0", refl + 52 + 32, 0},
        {"variable record size beyond the block", refl + 52 + 32, 0x7FFFFFFFu},
        {"variable count beyond its buffer", refl + 52 + 12, 2},
        {"constant buffer of 4 GiB", refl + 52 + 16, 0xFF000000u},
        {"variable beyond its buffer", refl + 52 + 32 + 8, 8},
        {"variable size that wraps", refl + 52 + 32 + 12, 0xFFFFFFF8u},
        {"resource name beyond the strings", refl + 52 + 80, reflSize},
        {"parameter semantic beyond the strings", refl + 52 + 80 + 144 + 4, 0xFFFFFFF0u},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_glError = 0;
        // A fresh copy for each case keeps the faults from adding up.
        std::vector<u8> bad = base;
        PokeU32(bad, c.at, c.value);
        // Shaders of earlier cases stay in the table, so the count is compared with the one just
        // before the load. The one object added is the shader itself, which exists before its
        // source is examined.
        const u32 objectsBefore = (u32)context->objects.objects.size();
        const u32 shader = Load(kGL_FragmentShader, bad);
        EXPECT_EQ(g_glError, kGL_InvalidOperation);
        EXPECT_FALSE(Shader(shader)->HasPackage());
        EXPECT_EQ(context->objects.objects.size(), objectsBefore + 1);  // no companion made
    }
    // The unchanged package is accepted, companion included; the last string unterminated is not.
    g_glError = 0;
    const u32 accepted = Load(kGL_FragmentShader, base);
    EXPECT_EQ(Shader(accepted)->companion, accepted + 1);
    EXPECT_EQ(g_glError, 0u);
    std::vector<u8> open = base;
    // Cutting off the companion makes the string table the end of the package, so an unterminated
    // last string would run past the bytes given.
    open.resize(48 + codeSize + reflSize);
    // These four words describe the companion. Left as they were, they would point beyond the
    // shortened package, and it would be refused for that instead of for the string.
    PokeU32(open, 20, 0);
    PokeU32(open, 24, 0);
    PokeU32(open, 28, 0);
    PokeU32(open, 32, 0);
    std::memset(&open[open.size() - 4], 'x', 4);  // "SV_Target" loses its NUL (and its padding)
    Load(kGL_FragmentShader, open);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
}

// Records are read in place as words: a record whose size is not a whole number of words would put every
// record behind it on a misaligned address. The block holds together in every case (the record is longer
// than its fields by the bytes inserted behind it, and the string table moves with them): only the size's
// alignment is refused, and 8 extra bytes are taken.
TEST_F(GlLayer, ReflectionRecordSizesMustBeWholeWords) {
    SReflectionDesc d;
    d.cbuffers = {{"PushVarsPS", 16, {{"pushvars_x", 0, 16}}}};
    d.resources = {{"_t_sampler", 3, 0}, {"t", 2, 0}, {"PushVarsPS", 0, 0}};
    d.inputs = {{"VaryingTexCoordUV", "TEXCOORD", 0, 0xF}};
    d.outputs = {{"glbFragColor", "SV_Target", 0, 0xF}};
    // Only the reflection block is built here, so offsets count from its own start; the package is
    // put around it later.
    const std::vector<u8> base = BuildReflection(d);
    const u32 cbRecord = 52, varRecord = 52 + 32;
    struct SCase {
        const char* what;
        u32 extra;      // bytes inserted behind the variable record
        bool variable;  // the variable's record grows with them, else only its buffer's record
        bool accepted;
    };
    const SCase cases[] = {
        {"constant buffer record 6 bytes longer than its fields", 6, false, false},
        {"variable record 6 bytes longer than its fields", 6, true, false},
        {"constant buffer record 2 bytes longer", 2, false, false},
        {"constant buffer record 8 bytes longer", 8, false, true},
        {"variable record 8 bytes longer", 8, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> refl = base;
        // The insertion point is 84 + 48 = 132, right behind the variable's fields and before the
        // first resource record.
        refl.insert(refl.begin() + varRecord + 48, c.extra, 0);
        // Rounds the block up to whole words, for example 6 extra bytes to 8, so its total size
        // cannot be the reason for a refusal.
        refl.resize((refl.size() + 3) / 4 * 4, 0);
        u32 v;
        std::memcpy(&v, &refl[cbRecord], 4);
        // The buffer's record spans its variable records, so it grows in each case, whether or not
        // the variable's own size does.
        PokeU32(refl, cbRecord, v + c.extra);
        if (c.variable) PokeU32(refl, varRecord, 48 + c.extra);
        std::memcpy(&v, &refl[4], 4);
        // The strings lie behind the inserted bytes, so their offset has to move by the same
        // amount or the names would be read from the wrong place.
        PokeU32(refl, 4, v + c.extra);  // the string table
        // The check is asked directly first and then through a whole package, and both ways must
        // come to the same verdict.
        EXPECT_EQ(Gl_CheckReflection(refl.data(), (u32)refl.size()), c.accepted);
        std::vector<u8> pkg;
        // Twelve words make the 48-byte header: version 1, 64 bytes of bytecode, the size of the
        // block, and zeros where a companion would be described.
        Put(pkg, {0xFFEE9D3D, 0x5A17E0C0, 1, 64, (u32)refl.size(), 0, 0, 0, 0, 0, 0, 0});
        // Filler stands in for the bytecode. The accepted cases show that loading does not look
        // into it.
        pkg.insert(pkg.end(), 64, 0xC5);
        pkg.insert(pkg.end(), refl.begin(), refl.end());
        g_glError = 0;
        const u32 shader = Load(kGL_FragmentShader, pkg);
        EXPECT_EQ(Shader(shader)->HasPackage(), c.accepted);
        EXPECT_EQ(g_glError, c.accepted ? 0u : kGL_InvalidOperation);
        if (c.accepted) {
            // This resource lies behind the lengthened record, so finding its name shows that the
            // walk stepped over the extra bytes correctly.
            EXPECT_EQ(Shader(shader)->resourceNames.count("t"), 1u);
        }
    }
}

TEST_F(GlLayer, ACompanionNeedsBothItsSizes) {
    std::vector<u8> pkg(kShaderPkg_FontPS, kShaderPkg_FontPS + kShaderPkg_FontPSSize);
    // The companion's bytecode size is left in place. Half a companion counts as none: the shader
    // loads without an error, and the bytes left at the end do no harm.
    PokeU32(pkg, 32, 0);  // companion reflection size 0
    const u32 name = Load(kGL_FragmentShader, pkg);
    EXPECT_EQ(g_glError, 0u);
    EXPECT_EQ(Shader(name)->companion, 0u);
    // A single object, so no name was spent on a companion.
    EXPECT_EQ(context->objects.objects.size(), 1u);
}

TEST_F(GlLayer, CompileStatusAndLogAreEachShadersOwn) {
    // Starts at a value no query here returns, so the 0 expected below must have been written by
    // the call.
    s32 status = -1;
    char log[512];
    s32 length = -1;
    // Not a shader: no status, no log.
    glGetObjectParameterivARB(0, kGL_ObjectCompileStatus, &status);
    EXPECT_EQ(status, 0);
    glGetInfoLogARB(0, 512, &length, log);
    EXPECT_STREQ(log, "");
    EXPECT_EQ(length, 0);

    EXPECT_EQ(glCreateShaderObjectARB(0x1234), 0u);  // no name taken, no error
    EXPECT_EQ(g_glError, 0u);
    EXPECT_TRUE(context->objects.objects.empty());

    const u32 bad = glCreateShaderObjectARB(kGL_FragmentShader);
    const char* junk = "not a package, but long enough to be read as a header of 48 bytes.";
    // 60 bytes are more than a header and still within the text, so the refusal is due to the
    // content and not to the length.
    const s32 junkLength = 60;
    glShaderSourceARB(bad, 1, &junk, &junkLength);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
    glGetObjectParameterivARB(bad, kGL_ObjectCompileStatus, &status);
    EXPECT_EQ(status, 0);
    // Room for 5 characters holds four and the terminator; the length reported leaves the
    // terminator out.
    glGetInfoLogARB(bad, 5, &length, log);
    EXPECT_STREQ(log, "Inva");
    EXPECT_EQ(length, 4);
    // The full message has 20 characters, and reading it in part before did not use it up.
    glGetInfoLogARB(bad, 512, &length, log);
    EXPECT_STREQ(log, "Invalid shader data.");
    EXPECT_EQ(length, 20);

    // A refused package leaves the error word set for good, but a shader loaded later compiles.
    const u32 good = Load(kGL_VertexShader, kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize);
    glGetObjectParameterivARB(good, kGL_ObjectCompileStatus, &status);
    EXPECT_EQ(status, 1);
    glGetObjectParameterivARB(good, kGL_ObjectLinkStatus, &status);
    // A shader answers 0 for the link status even after it compiled.
    EXPECT_EQ(status, 0);
    glGetInfoLogARB(good, 512, &length, log);
    EXPECT_STREQ(log, "");
}

// Runs without the fixture, which would supply a context, and clears the current one itself.
TEST(GlLayerNoContext, EveryEntrySetsTheErrorWordAndAnswersNothing) {
    g_glCurrentContext = nullptr;
    g_glError = 0;
    EXPECT_EQ(glCreateShaderObjectARB(kGL_FragmentShader), 0u);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
    // Clearing the word again lets the check further down speak for the calls in between and not
    // for the first one.
    g_glError = 0;
    EXPECT_EQ(glCreateProgramObjectARB(), 0u);
    EXPECT_EQ(glGetAttribLocationARB(1, "attribPos"), -1);
    glUseProgramObjectARB(1);
    glLinkProgramARB(1);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
    // The error word is global, so it is put back to 0 before other tests run.
    g_glError = 0;
}

}  // namespace
