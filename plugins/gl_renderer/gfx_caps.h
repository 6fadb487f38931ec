#pragma once
// What the GL driver offers: the extension set and the chain of capabilities the renderer
// decides from it. The decision runs against an environment of three questions (is an entry
// point there, what is an integer limit, does the default program build), so the same chain
// serves the real driver and a test's invented one.
#include <set>
#include <string>

#include "core/types.h"

// The lower-cased names of GL_EXTENSIONS. Built once per process by the device.
class CGfxExtensionSet {
public:
    // Splits at spaces; empty pieces are skipped; a name keeps at most 4095 characters.
    void Build(const char* extensions);
    bool IsBuilt() const { return m_built; }
    // Case-insensitive membership.
    bool Has(const char* name) const;
    size_t Count() const { return m_names.size(); }
    const std::set<std::string>& Names() const { return m_names; }

private:
    std::set<std::string> m_names;
    bool m_built = false;
};

constexpr u32 kGfxMaxNameLength = 4095;

struct SGfxCaps {
    bool vertexBuffers = false;
    bool shaders = false;
    bool floatTexturesAndLod = false;
    bool uniformBuffers = false;
    bool compute = false;
    bool renderTargets = false;
    bool multisample = false;
    bool tenBitTargets = false;
    bool npot = false;
    bool cubeMaps = false;
    bool seamlessCubeMaps = false;
    bool mirrorClamp = false;
    bool lodBias = false;
    bool compressedTextures = false;
    bool blendEquation = false;  // glBlendEquationEXT was found

    s32 maxTextureSize = 4096;
    s32 textureUnits = 1;
    s32 textureCoordSets = 1;
    s32 vertexAttribs = 0;
    f32 maxAnisotropy = 0.0f;  // -1 without the anisotropic-filtering extension
};

// The questions the capability chain asks of the driver.
struct SGfxProbeEnv {
    const CGfxExtensionSet* extensions = nullptr;
    void* user = nullptr;
    // Looks the entry point up (and keeps it, in the real driver); true when found.
    bool (*findProc)(void* user, const char* name) = nullptr;
    // glGetIntegerv of pname; `initial` when the driver leaves the value alone.
    s32 (*getInt)(void* user, u32 pname, s32 initial) = nullptr;
    // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT.
    f32 (*getMaxAnisotropy)(void* user) = nullptr;
    // Builds the default program now that the shader entry points are there; its valid flag.
    bool (*buildDefaultProgram)(void* user) = nullptr;
};

// Runs the capability chain (forceCompat turns vertex buffers, and so everything built on
// them, off). Fills every flag and limit of `caps` from its defaults.
void Gfx_DecideCaps(const SGfxProbeEnv& env, bool forceCompat, SGfxCaps* caps);

// Entry-point groups of the chain, each a null-terminated list (exposed for the loaders and
// for tests that build invented drivers).
extern const char* const kGfxProcs_VertexBuffers[];
extern const char* const kGfxProcs_Shaders[];
extern const char* const kGfxProcs_Compute[];
extern const char* const kGfxProcs_Framebuffer[];
