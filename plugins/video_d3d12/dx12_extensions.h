#pragma once
// The extensions the Direct3D 12 plug-in's GL layer reports to the renderer's capability probe: the
// layer has no driver to ask, so the set is fixed.
#include "plugins/gl_renderer/gfx_caps.h"

// The layer's extension string, as a GL driver would answer GL_EXTENSIONS.
extern const char* const kDx12ExtensionString;
// Builds the set from the fixed string once per process (later calls change nothing).
void Dx12_BuildExtensionSet(CGfxExtensionSet* set);

// The capability chain of the shared renderer run against the layer: the fixed extension set, the
// layer's own function lookup and its limits (glGetIntegerv, glGetFloatv on the current context).
// `buildDefaultProgram` makes the renderer's default program from packages and answers its linked flag.
void Dx12_DecideCaps(bool forceCompat, bool (*buildDefaultProgram)(void* user), void* user, SGfxCaps* caps);
