#pragma once
// The system OpenGL headers with the ARB/EXT tokens. On Windows gl.h needs the Windows types
// first; everything of the renderer that names a GL token includes this file.
#if defined(_WIN32)
#include "plugins/gl_renderer/gfx_win32.h"
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#if defined(_WIN32)
#include <GL/wglext.h>
#endif
#include "plugins/gl_renderer/gfx_gl_layer.h"
