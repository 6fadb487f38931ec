// Name tables, deletion by name with the four-frame delay, cached pipelines dropped with the objects
// they name, and program linking: bases, input layout, constant-buffer lists, attribute locations and
// the alpha-test variant.
#include "tests/plugins/video_d3d12/layer_fixture.h"
#include "tests/plugins/video_d3d12/package_builder.h"

using namespace d3d12test;

namespace {

// An object that reports its destruction.
struct SProbe : SGLObject {
    explicit SProbe(int* destroyed) : SGLObject(kGLObject_Buffer), flag(destroyed) {}
    ~SProbe() override { ++*flag; }
    int* flag;
};


// The table takes ownership of the probe, and the returned name is the only handle the test keeps.
u32 Generate(SGLNameTable& table, int* destroyed) { return Gl_AllocateName(table, std::make_unique<SProbe>(destroyed)); }

TEST_F(GlLayer, NamesAreTheLowestFreeOnesAndDeletedObjectsLiveFourFramesMore) {
    int destroyed = 0;
    SGLNameTable& t = context->textures;
    EXPECT_EQ(Generate(t, &destroyed), 1u);
    EXPECT_EQ(Generate(t, &destroyed), 2u);
    EXPECT_EQ(Generate(t, &destroyed), 3u);
    // Deletion stamps the queued object with this frame, so a delete in frame 10 falls due in
    // frame 14.
    context->frameCounter = 10;
    const u32 two = 2;
    Dx12_DeleteObjectNames(1, &two, t.hint, t.objects, context->deferred, context->frameCounter);
    EXPECT_EQ(Gl_FindObject(t, 2), nullptr);
    // The name is free again at once, although the old object behind it still waits in the queue.
    // Name 2 is the lowest gap, and once it is filled the next name is 4.
    EXPECT_EQ(Generate(t, &destroyed), 2u);
    EXPECT_EQ(Generate(t, &destroyed), 4u);

    // 0, beyond the table and already free: nothing changes.
    const u32 skipped[] = {0, 9, 2, 2};
    // This is a real deletion of the second object called 2. It is queued in frame 10 as well, so
    // two probes now wait for frame 14.
    Dx12_DeleteObjectNames(1, &skipped[2], t.hint, t.objects, context->deferred, context->frameCounter);
    const size_t queued = context->deferred.size();
    Dx12_DeleteObjectNames(4, skipped, t.hint, t.objects, context->deferred, context->frameCounter);
    EXPECT_EQ(context->deferred.size(), queued);
    // Deleting empties a slot and does not shrink the table: names 1, 3 and 4 are live and the
    // slot of name 2 is vacant.
    EXPECT_EQ(t.objects.size(), 4u);
    // The hint counts slots from zero, so 1 stands for name 2, the lowest free one.
    EXPECT_EQ(t.hint, 1u);

    // 10 + 4 = 14, so frame 13 is one too early, and frame 14 releases both probes together.
    context->RunDeferredReleases(13);
    EXPECT_EQ(destroyed, 0);
    context->RunDeferredReleases(14);
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(context->deferred.empty());
}

TEST_F(GlLayer, DeletingAProgramDropsItsPipelinesAndRestoresTheDefaultOnAnOpenList) {
    const u32 program = Link(kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize, kShaderPkg_TexturedVS,
                             kShaderPkg_TexturedVSSize);
    auto* defaultPipeline = new d3d12test::SCounted;
    context->defaultPipeline = TGLRef<GLUnknown>(defaultPipeline);
    auto* pipeline = new d3d12test::SCounted;
    SPipelineKey key = context->key;
    key.program = program;
    context->pipelineCache[key] = TGLRef<GLUnknown>(pipeline);
    // The second key differs only in the blend bit. It shows that deletion drops each pipeline
    // built from the program, not just the one in use.
    SPipelineKey other = key;
    other.stateBits |= kPipelineKey_Blend;
    context->pipelineCache[other] = TGLRef<GLUnknown>(new d3d12test::SCounted);
    // No draw has run here, so the test itself enters on the program the keys its pipelines are
    // cached under.
    Program(program)->pipelineKeys = {key, other};
    // The pipeline about to go is also the one set on an open list. In that state deletion has to
    // put the default back, or recording would carry on with a pipeline whose program is gone.
    context->currentPipeline = pipeline;
    context->listOpen = true;
    context->frameCounter = 7;

    pipeline->AddRef();  // the test's own look at it
    glDeleteObjectARB(program);
    EXPECT_TRUE(context->pipelineCache.empty());
    EXPECT_EQ(context->currentPipeline, defaultPipeline);
    EXPECT_EQ(pipeline->refs, 2u);  // the queue's wrapper still holds it
    // Deleted in frame 7, the pipeline is due in frame 11. In frame 10 both references still
    // stand, the queue's and the test's.
    context->RunDeferredReleases(10);
    EXPECT_EQ(pipeline->refs, 2u);
    context->RunDeferredReleases(11);
    EXPECT_EQ(pipeline->refs, 1u);
    pipeline->Release();
}

TEST_F(GlLayer, DeletingAShaderFreesItsCompanionsName) {
    const u32 f = Load(kGL_FragmentShader, kShaderPkg_HdrPS, kShaderPkg_HdrPSSize);
    // The package carries an alpha-test companion, so a single load uses up two names: 1 for the
    // shader and 2 for the companion.
    ASSERT_EQ(Shader(f)->companion, 2u);
    glDeleteObjectARB(f);
    EXPECT_EQ(Gl_FindObject(context->objects, 1), nullptr);
    EXPECT_EQ(Gl_FindObject(context->objects, 2), nullptr);
    // Getting 1 and then 2 proves that both names went back to the table, not merely that lookups
    // fail.
    EXPECT_EQ(glCreateProgramObjectARB(), 1u);
    EXPECT_EQ(glCreateProgramObjectARB(), 2u);
}

TEST_F(GlLayer, TheDefaultProgramTakesNamesOneToFourAndLinksTheTexturedPair) {
    CGLProgram* p = Gl_CreateProgramFromPackages(context.get(), kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize,
                                                 kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize);
    // The companion has name 3, behind both shaders, whereas a shader loaded on its own gets its
    // companion directly after it. The program comes last and is 4.
    ASSERT_EQ(p, Program(4));
    EXPECT_EQ(p->fragmentShader, 1u);
    EXPECT_EQ(p->vertexShader, 2u);
    EXPECT_EQ(Shader(1)->companion, 3u);
    // Attribute locations start behind the pixel stage's inputs, which take 0 to 2 here.
    EXPECT_EQ(p->attributeBase, 3u);
    // Uniform locations are handed out in one run: the pixel stage's two resources take 0 and 1,
    // the vertex stage's single one takes 2, and variables start at 3. The pixel stage has no
    // variables, so both variable bases are 3.
    EXPECT_EQ(p->fragmentResourceBase, 0u);
    EXPECT_EQ(p->vertexResourceBase, 2u);
    EXPECT_EQ(p->fragmentVariableBase, 3u);
    EXPECT_EQ(p->vertexVariableBase, 3u);
    ASSERT_EQ(p->inputLayout.size(), 3u);
    // Attributes are packed without gaps: three floats take 12 bytes, two more take 8, so the
    // offsets are 0, 12 and 12 + 8 = 20.
    const u32 formats[] = {kDxgi_R32G32B32_Float, kDxgi_R32G32_Float, kDxgi_R32G32B32A32_Float};
    const u32 offsets[] = {0, 12, 20};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_STREQ(p->inputLayout[i].semanticName, "TEXCOORD");
        EXPECT_EQ(p->inputLayout[i].semanticIndex, i);
        EXPECT_EQ(p->inputLayout[i].format, formats[i]);
        EXPECT_EQ(p->inputLayout[i].alignedByteOffset, offsets[i]);
        EXPECT_EQ(p->inputLayout[i].inputSlot, 0u);
    }
    EXPECT_TRUE(p->fragmentCBuffers.empty());
    ASSERT_EQ(p->vertexCBuffers.size(), 1u);
    // The list points into the shader's own table and holds no copy, so the entry is valid only as
    // long as that table stays put.
    EXPECT_EQ(p->vertexCBuffers[0], &Shader(2)->cbuffers[0]);
    EXPECT_EQ(p->vertexCBuffers[0]->registerIndex, 0u);
    ASSERT_TRUE(p->alphaTestVariant);
    // The variant swaps the pixel shader for its companion and shares the vertex shader, so the
    // locations found for the program hold for both.
    EXPECT_EQ(p->alphaTestVariant->fragmentShader, 3u);
    EXPECT_EQ(p->alphaTestVariant->vertexShader, 2u);
    EXPECT_EQ(p->alphaTestVariant->vertexVariableBase, 3u);
    // The next free name is 5, so creating the program used up no names beyond the four.
    EXPECT_EQ(glCreateShaderObjectARB(kGL_VertexShader), 5u);
    EXPECT_EQ(g_glCurrentContext, context.get());

    // Base 3 plus index 0 in the vertex inputs gives 3. The varying below is a pixel input and is
    // answered with its plain index.
    EXPECT_EQ(glGetAttribLocationARB(4, "attribPos"), 3);
    EXPECT_EQ(glGetAttribLocationARB(4, "VaryingTexCoordUV"), 0);
    EXPECT_EQ(glGetAttribLocationARB(4, "attribNormal"), -1);
    EXPECT_EQ(glGetAttribLocationARB(0, "attribPos"), -1);
    EXPECT_EQ(glGetAttribLocationARB(1, "attribPos"), -1);  // a shader, not a program
    // None of the failed lookups above counts as an error; -1 is the whole answer.
    EXPECT_EQ(g_glError, 0u);
    context->defaultProgram = p;  // the context's teardown deletes it by name
}

TEST_F(GlLayer, EveryBuiltinProgramPlacesItsAttributesAfterItsPixelInputs) {
    for (const SBuiltinProgram& prog : kBuiltinPrograms) {
        SCOPED_TRACE(prog.role);
        const u32 p = Link(prog.fragment, prog.fragmentSize, prog.vertex, prog.vertexSize);
        // The base equals the number of pixel inputs, which is three or four among the built-in
        // programs.
        const s32 base = (s32)Program(p)->attributeBase;
        EXPECT_TRUE(base == 3 || base == 4);
        EXPECT_EQ(glGetAttribLocationARB(p, "attribPos"), base);
        EXPECT_EQ(glGetAttribLocationARB(p, "attribUV"), base + 1);
        EXPECT_EQ(glGetAttribLocationARB(p, "attribColor"), base + 2);
        // Every built-in vertex takes one 36-byte interleaved vertex: position, uv, colour.
        ASSERT_EQ(Program(p)->inputLayout.size(), 3u);
        EXPECT_EQ(Program(p)->inputLayout[2].alignedByteOffset, 20u);
        EXPECT_TRUE(Program(p)->alphaTestVariant);
    }
    // The four-input pixel stages: the CRY add, mirror blend and effect programs.
    const u32 cry = Link(kShaderPkg_CryAddWrapPS, kShaderPkg_CryAddWrapPSSize, kShaderPkg_CryAddWrapVS,
                         kShaderPkg_CryAddWrapVSSize);
    EXPECT_EQ(glGetAttribLocationARB(cry, "attribPos"), 4);
    EXPECT_EQ(g_glError, 0u);
}

TEST_F(GlLayer, TheFontProgramsLocationSpaceRunsResourcesThenVariables) {
    const u32 p = Link(kShaderPkg_FontPS, kShaderPkg_FontPSSize, kShaderPkg_FontVS, kShaderPkg_FontVSSize);
    const CGLProgram* prog = Program(p);
    // 0 "_defaultTexture_sampler", 1 "defaultTexture", 2 "PushVarsPS", 3 "PushVarsVS",
    // 4..6 the three font variables, 7 "pushvars_mvp".
    EXPECT_EQ(prog->vertexResourceBase, 3u);
    EXPECT_EQ(prog->fragmentVariableBase, 4u);
    EXPECT_EQ(prog->vertexVariableBase, 7u);
    ASSERT_EQ(prog->fragmentCBuffers.size(), 1u);
    // Three variables of 16 bytes each make 48.
    EXPECT_EQ(prog->fragmentCBuffers[0]->size, 48u);
}

TEST_F(GlLayer, AConstantBufferBothStagesNameIsOneCopy) {
    SReflectionDesc ps, vs;
    ps.cbuffers = {{"Shared", 32, {{"a", 0, 16}, {"b", 16, 16}}}};
    ps.resources = {{"Shared", 0, 0}};
    ps.inputs = {{"VaryingTexCoordUV", "TEXCOORD", 0, 0xF}};
    // The vertex stage has the shared buffer at register 1 and the pixel stage has it at register
    // 0, so matching has to go by name.
    vs.cbuffers = {{"Own", 64, {{"m", 0, 64}}}, {"Shared", 32, {{"a", 0, 16}, {"b", 16, 16}}}};
    vs.resources = {{"Own", 0, 0}, {"Shared", 0, 1}};
    // The last number is the component mask, which picks the format: 0x7 gives three floats, 0x3
    // two, 0x1 one, and 0 gives no known format.
    vs.inputs = {{"attribPos", "TEXCOORD", 0, 0x7}, {"attribUV", "TEXCOORD", 1, 0x3},
                 {"attribW", "TEXCOORD", 2, 0x1}, {"attribNone", "TEXCOORD", 3, 0}};
    const u32 f = Load(kGL_FragmentShader, BuildPackage(ps, false));
    const u32 v = Load(kGL_VertexShader, BuildPackage(vs, false));
    const u32 p = glCreateProgramObjectARB();
    glAttachObjectARB(p, v);
    glLinkProgramARB(p);  // only a vertex shader: refused, nothing made
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
    EXPECT_TRUE(Program(p)->inputLayout.empty());
    EXPECT_FALSE(Program(p)->alphaTestVariant);
    // The error word keeps its value until someone clears it, so it is reset before the link that
    // should succeed.
    g_glError = 0;

    glAttachObjectARB(p, f);
    glLinkProgramARB(p);
    const CGLProgram* prog = Program(p);
    ASSERT_EQ(prog->vertexCBuffers.size(), 2u);
    EXPECT_EQ(prog->vertexCBuffers[0], &Shader(v)->cbuffers[0]);
    // For the shared name the vertex list points at the pixel shader's buffer, so both stages see
    // the same values after one write.
    EXPECT_EQ(prog->vertexCBuffers[1], &Shader(f)->cbuffers[0]);
    EXPECT_EQ(prog->fragmentCBuffers[0], &Shader(f)->cbuffers[0]);
    const u32 formats[] = {kDxgi_R32G32B32_Float, kDxgi_R32G32_Float, kDxgi_R32_Float, kDxgi_Unknown};
    // The single float moves the offset from 20 to 24, where the attribute without components is
    // placed.
    const u32 offsets[] = {0, 12, 20, 24};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(prog->inputLayout[i].format, formats[i]);
        EXPECT_EQ(prog->inputLayout[i].alignedByteOffset, offsets[i]);
    }
    EXPECT_FALSE(prog->alphaTestVariant);  // no companion, no variant
}

TEST_F(GlLayer, AttachingReplacesAndTheOldTablesStayUntilTheNextLink) {
    const u32 p = Link(kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize, kShaderPkg_TexturedVS,
                       kShaderPkg_TexturedVSSize);
    // This pixel stage has four inputs and the old one has three, so a stale base can be told from
    // a fresh one.
    const u32 cry = Load(kGL_FragmentShader, kShaderPkg_CryAddSaturatePS, kShaderPkg_CryAddSaturatePSSize);
    glAttachObjectARB(p, cry);
    EXPECT_EQ(Program(p)->fragmentShader, cry);
    EXPECT_EQ(Program(p)->attributeBase, 3u);
    // The name is found in the attached shaders, the base is still the last link's.
    EXPECT_EQ(glGetAttribLocationARB(p, "attribPos"), 3);
    EXPECT_EQ(glGetAttribLocationARB(p, "VaryingTexCoordScreenUV"), 2);
    glLinkProgramARB(p);
    EXPECT_EQ(Program(p)->attributeBase, 4u);
    // Linking also rebuilds the variant, which now takes the companion of the newly attached
    // shader.
    EXPECT_EQ(Program(p)->alphaTestVariant->fragmentShader, Shader(cry)->companion);

    glAttachObjectARB(p, 99);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
    g_glError = 0;
    glAttachObjectARB(p, p);  // a program is no shader
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
    g_glError = 0;
    // Name 0 on either side is ignored without an error, unlike the unknown name 99.
    glAttachObjectARB(0, cry);
    glAttachObjectARB(p, 0);
    EXPECT_EQ(g_glError, 0u);
}

TEST_F(GlLayer, UsingAProgramOnlyRecordsItsName) {
    // No object is called 42, yet the name goes into the key unchecked and the program is marked
    // dirty.
    glUseProgramObjectARB(42);
    EXPECT_EQ(context->key.program, 42u);
    EXPECT_EQ(context->dirty & kGLDirty_Program, kGLDirty_Program);
    glUseProgramObjectARB(0);
    EXPECT_EQ(context->key.program, 0u);
    EXPECT_EQ(g_glError, 0u);
}

}  // namespace
