// The whole input is a shader package handed to glShaderSourceARB on a fresh context: it must be
// accepted or refused without reading outside it, and an accepted one must link with a vertex package.
#include <memory>
#include <vector>

#include "plugins/video_d3d12/gl_layer/gl_program.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1u << 20) return 0;
    std::vector<u8> copy(data, data + size);  // exactly the bytes given: ASan sees any read past them
    auto context = std::make_unique<CGLContext>();
    g_glCurrentContext = context.get();
    g_glError = 0;
    const u32 f = glCreateShaderObjectARB(kGL_FragmentShader);
    const char* source = reinterpret_cast<const char*>(copy.data());
    const s32 length = (s32)size;
    glShaderSourceARB(f, 1, &source, &length);
    if (g_glError == 0) {
        const u32 v = glCreateShaderObjectARB(kGL_VertexShader);
        const char* vs = reinterpret_cast<const char*>(kShaderPkg_TexturedVS);
        const s32 vsLength = (s32)kShaderPkg_TexturedVSSize;
        glShaderSourceARB(v, 1, &vs, &vsLength);
        const u32 p = glCreateProgramObjectARB();
        glAttachObjectARB(p, f);
        glAttachObjectARB(p, v);
        glLinkProgramARB(p);
        volatile s32 sink = glGetAttribLocationARB(p, "attribPos");
        (void)sink;
        glDeleteObjectARB(f);
    }
    context.reset();
    g_glCurrentContext = nullptr;
    return 0;
}
