#pragma once
// Shader objects: one precompiled package each (bytecode and reflection copied), with the tables the
// program link, the uniform lookups and the flush read by index.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video_d3d12/gl_layer/gl_context.h"
#include "plugins/video_d3d12/gl_layer/shader_package.h"

// The CPU image of one constant buffer, allocated in multiples of 256 bytes (the constant-buffer
// view alignment) so that the flush copies it straight into the frame's upload heap.
struct SConstantBufferCopy {
    std::shared_ptr<u8[]> data;
    u32 size = 0;
    u32 allocatedSize = 0;
    u32 registerIndex = 0;
};

class CGLShader : public SGLObject {
public:
    CGLShader() : SGLObject(kGLObject_Shader) {}
    ~CGLShader() override;
    // Copies one shader's bytecode and reflection (already checked) and rebuilds every table.
    void SetPackage(const SShaderPart& part);

    const SReflectionHeader* Header() const { return reinterpret_cast<const SReflectionHeader*>(reflection.get()); }
    const SReflectionResource* Resource(u32 index) const { return resources + index; }
    const SReflectionParameter* Input(u32 index) const { return inputs + index; }
    const char* String(u32 offset) const { return strings + offset; }
    bool HasPackage() const { return reflectionSize != 0; }

    u32 stage = 0;
    std::shared_ptr<u8[]> bytecode;
    u32 bytecodeSize = 0;
    std::shared_ptr<u32[]> reflection;  // u32 storage: the records are read in place
    u32 reflectionSize = 0;
    u32 variableCount = 0;
    std::map<std::string, u32> cbufferNames;
    std::vector<const SReflectionConstantBuffer*> cbufferRecords;
    std::vector<const SReflectionVariable*> variables;
    std::map<std::string, u32> variableNames;
    std::vector<u32> variableBuffers;
    std::vector<SConstantBufferCopy> cbuffers;
    const SReflectionResource* resources = nullptr;
    std::map<std::string, u32> resourceNames;
    std::vector<std::pair<u32, u32>> textureBindings;  // (texture resource index, sampler resource index)
    const SReflectionParameter* inputs = nullptr;
    std::map<std::string, u32> inputNames;
    u32 companion = 0;
    u32 blockBindingMask = 0;
    u32 blockBindings[2] = {};

private:
    const char* strings = nullptr;
};

// The shader object named in the current context's object table, or null.
CGLShader* Gl_FindShader(CGLContext* context, u32 name);

u32 glCreateShaderObjectARB(u32 type);
void glShaderSourceARB(u32 shader, s32 count, const char* const* strings, const s32* lengths);
void glDeleteObjectARB(u32 name);
void glGetObjectParameterivARB(u32 object, u32 pname, s32* params);
void glGetInfoLogARB(u32 object, s32 maxLength, s32* length, char* infoLog);
