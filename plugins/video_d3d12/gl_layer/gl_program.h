#pragma once
// Program objects: a fragment and a vertex shader object linked into the input layout, the two
// constant-buffer lists and the flat location space the uniform entries address, plus the
// alpha-test variant drawn while the alpha test is on.
#include <memory>
#include <vector>

#include "plugins/video_d3d12/gl_layer/gl_shader.h"

// DXGI formats of the vertex elements.
enum : u32 {
    kDxgi_Unknown = 0,
    kDxgi_R32G32B32A32_Float = 2,
    kDxgi_R32G32B32_Float = 6,
    kDxgi_R32G32_Float = 16,
    kDxgi_R32_Float = 41,
};

// One element of the input layout, laid out as D3D12_INPUT_ELEMENT_DESC so that the flush hands the
// list to the pipeline description as it is (checked where the Direct3D headers are present).
struct SGLInputElement {
    const char* semanticName;
    u32 semanticIndex;
    u32 format;
    u32 inputSlot;
    u32 alignedByteOffset;
    u32 inputSlotClass;  // 0: per-vertex data
    u32 instanceDataStepRate;
};

class CGLProgram : public SGLObject {
public:
    CGLProgram() : SGLObject(kGLObject_Program) {}
    ~CGLProgram() override;

    u32 fragmentShader = 0;
    u32 vertexShader = 0;
    u32 attributeBase = 0;
    u32 fragmentVariableBase = 0;
    u32 vertexVariableBase = 0;
    u32 fragmentResourceBase = 0;
    u32 vertexResourceBase = 0;
    std::vector<SGLInputElement> inputLayout;
    std::vector<SConstantBufferCopy*> fragmentCBuffers;
    std::vector<SConstantBufferCopy*> vertexCBuffers;
    s32 textureUnits[32] = {};
    u32 unitMask = 0;
    std::unique_ptr<CGLProgram> alphaTestVariant;  // owned; has no name in any table
};

CGLProgram* Gl_FindProgram(CGLContext* context, u32 name);
// Makes a linked program from two packages on the given context (the default program).
CGLProgram* Gl_CreateProgramFromPackages(CGLContext* context, const void* fragmentPackage, u32 fragmentLength,
                                         const void* vertexPackage, u32 vertexLength);

u32 glCreateProgramObjectARB();
void glAttachObjectARB(u32 program, u32 shader);
void glLinkProgramARB(u32 program);
void glUseProgramObjectARB(u32 program);
s32 glGetAttribLocationARB(u32 program, const char* name);
u32 glGetHandleARB(u32 pname);
// The program a draw uses: the one named in the pipeline key, else the context's default program;
// its alpha-test variant while the alpha test is on and it has one.
CGLProgram* Gl_DrawingProgram(CGLContext* context);
