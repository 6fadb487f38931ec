#pragma once
// The extensions the Direct3D 12 plug-in's GL layer reports to the renderer's capability probe: the
// layer has no driver to ask, so the set is fixed.
#include "plugins/gl_renderer/gfx_caps.h"

// The layer's extension string, as a GL driver would answer GL_EXTENSIONS.
extern const char* const kDx12ExtensionString;
