// Pixel format and GL context on the host window through WGL, with the probe for a
// floating-point (HDR) pixel format.
#include <cstring>

#include "plugins/gl_renderer/gfx_internal.h"

namespace {

const wchar_t kProbeClassName[] = L"KorvaneTempHDRProbeClass";

// The classic descriptor, made once per process with the flags of the first call that needs it.
PIXELFORMATDESCRIPTOR g_classicPfd;
bool g_classicPfdMade = false;

// Everything not set stays zero, so no alpha, stencil or accumulation bits are asked for. nSize
// and nVersion must be filled in for Windows to accept the record.
PIXELFORMATDESCRIPTOR ClassicDescriptor(DWORD flags) {
    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof(pfd));
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = flags;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    return pfd;
}

// Tries to give the device context a floating-point format; true when one was set.
bool ProbeHdrFormat(DWORD flags) {
    static bool classRegistered = false;
    if (!classRegistered) {
        WNDCLASSW wc;
        memset(&wc, 0, sizeof(wc));
        wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = g_dev.instance;
        wc.lpszClassName = kProbeClassName;
        // A class that is already there under this name counts as registered; after any other
        // failure the next call tries again.
        classRegistered = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    HWND temp = CreateWindowW(kProbeClassName, L"", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                              0, nullptr, nullptr, g_dev.instance, nullptr);
    if (!temp) return false;
    HDC tempDc = GetDC(temp);
    bool found = false;
    PIXELFORMATDESCRIPTOR pfd = ClassicDescriptor(flags);
    int format = ChoosePixelFormat(tempDc, &pfd);
    HGLRC tempContext = nullptr;
    // If a step fails, tempContext stays null and control falls through to the common clean-up
    // below.
    if (format && SetPixelFormat(tempDc, format, &pfd)) tempContext = wglCreateContext(tempDc);
    if (tempContext && wglMakeCurrent(tempDc, tempContext)) {
        auto getExtensions = (PFNWGLGETEXTENSIONSSTRINGARBPROC)Gfx_LookupProc("wglGetExtensionsStringARB");
        // The question is put for the real window's device context, as that is where the format
        // will be set.
        const char* wglExtensions = getExtensions ? getExtensions(g_dev.dc) : nullptr;
        auto getAttribiv = Gfx_LookupProc("wglGetPixelFormatAttribivARB");
        auto getAttribfv = Gfx_LookupProc("wglGetPixelFormatAttribfvARB");
        auto choose = (PFNWGLCHOOSEPIXELFORMATARBPROC)Gfx_LookupProc("wglChoosePixelFormatARB");
        if (wglExtensions && strstr(wglExtensions, "ARB_pixel_format") && strstr(wglExtensions, "ARB_pixel_format_float") &&
            getAttribiv && getAttribfv && choose) {
            // Pairs of attribute and value, closed by a single 0. The colour bit counts are
            // minimums, so wider formats may match too.
            const int attribs[] = {WGL_DRAW_TO_WINDOW_ARB, 1,
                                   WGL_SUPPORT_OPENGL_ARB, 1,
                                   WGL_DOUBLE_BUFFER_ARB, 1,
                                   WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB,
                                   WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB,
                                   WGL_RED_BITS_ARB, 16,
                                   WGL_GREEN_BITS_ARB, 16,
                                   WGL_BLUE_BITS_ARB, 16,
                                   0};
            int formats[32];
            UINT count = 0;
            if (choose(g_dev.dc, attribs, nullptr, 32, formats, &count)) {
                // Candidates are tried in the driver's order until one can be set. The second
                // bound keeps the loop inside the array of 32.
                for (UINT i = 0; i < count && i < 32; ++i) {
                    PIXELFORMATDESCRIPTOR described;
                    DescribePixelFormat(g_dev.dc, formats[i], sizeof(described), &described);
                    if (SetPixelFormat(g_dev.dc, formats[i], &described)) {
                        // Stays set after this call, so that Gfx_SetupWindowContext does not try
                        // the classic format over this one.
                        g_dev.hdrFormat = true;
                        found = true;
                        break;
                    }
                }
            }
        }
    }
    // The order matters: the context is made not current before it is deleted, and the device
    // context is released before its window is destroyed. No context is current on this thread
    // afterwards.
    wglMakeCurrent(nullptr, nullptr);
    if (tempContext) wglDeleteContext(tempContext);
    ReleaseDC(temp, tempDc);
    DestroyWindow(temp);
    return found;
}

}  // namespace

// Goes from device context to pixel format to GL context, each step needing the one before. On
// false no context is left behind, but the device context is kept for the next try.
bool Gfx_SetupWindowContext(bool hdrOutput, bool forceGpuSync) {
    // One device context per window: a new window gives the old one back.
    static HWND dcWindow = nullptr;
    // g_dev.window already names the new window here, and ReleaseDC needs the old one, which is
    // why dcWindow remembers it.
    if (g_dev.dc && dcWindow != g_dev.window) {
        ReleaseDC(dcWindow, g_dev.dc);
        g_dev.dc = nullptr;
    }
    if (!g_dev.dc) {
        g_dev.dc = GetDC(g_dev.window);
        dcWindow = g_dev.window;
    }
    if (!g_dev.dc) return false;
    // Gfx_SwapWindowBuffers reads this to choose between finishing and swapping.
    g_dev.singleBuffered = forceGpuSync;

    DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if (!forceGpuSync) flags |= PFD_DOUBLEBUFFER;

    // The probe runs only when HDR is asked for; if it fails, the classic format below is the
    // fallback.
    bool hdr = hdrOutput && ProbeHdrFormat(flags);
    if (!hdr && !g_dev.hdrFormat) {
        if (!g_classicPfdMade) {
            g_classicPfd = ClassicDescriptor(flags);
            g_classicPfdMade = true;
        }
        // A window keeps the format it was given first; setting it again is harmless.
        int format = GetPixelFormat(g_dev.dc);
        if (!format) {
            format = ChoosePixelFormat(g_dev.dc, &g_classicPfd);
            if (!format || !SetPixelFormat(g_dev.dc, format, &g_classicPfd)) return false;
        }
    }

    // wglCreateContext needs the pixel format to be set already, so this cannot move up.
    g_dev.context = wglCreateContext(g_dev.dc);
    if (!g_dev.context) return false;
    if (!wglMakeCurrent(g_dev.dc, g_dev.context)) {
        // Clearing the pointer keeps Gfx_ReleaseWindowContext from deleting the same context
        // again.
        wglDeleteContext(g_dev.context);
        g_dev.context = nullptr;
        return false;
    }
    // A new context starts with GL's default state, so anything remembered about the previous one
    // would be wrong.
    Gfx_ResetDrawCaches();
    // Without a back buffer, drawing has to go to the front buffer.
    if (forceGpuSync) glDrawBuffer(GL_FRONT);

    g_dev.contextReady = true;
    RECT client;
    GetClientRect(g_dev.window, &client);
    // A minimised window has an empty client area; a size of at least 1 keeps later divisions by
    // it defined.
    g_dev.backWidth = client.right - client.left < 1 ? 1 : client.right - client.left;
    g_dev.backHeight = client.bottom - client.top < 1 ? 1 : client.bottom - client.top;
    g_dev.scaleX = g_dev.scaleY = 1.0f;
    g_draw.matrices.ResetScale();
    glViewport(0, 0, g_dev.backWidth, g_dev.backHeight);
    return true;
}

// Does nothing without a context, so it may be called twice. The device context is kept, and the
// next Gfx_SetupWindowContext uses it again for the same window.
void Gfx_ReleaseWindowContext() {
    if (!g_dev.context) return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(g_dev.context);
    g_dev.context = nullptr;
}

void Gfx_SwapWindowBuffers() {
    if (g_dev.singleBuffered) {
        // The image is already in the front buffer, so there is nothing to swap; glFinish waits
        // until the drawing is done.
        glFinish();
    } else if (g_dev.dc) {
        SwapBuffers(g_dev.dc);
    }
}

// The length handed back counts the closing NUL, so it is one more than strlen.
const char* Gfx_ShaderSource(EGfxShaderText id, u32* length) { return Gfx_ShaderText(id, length); }
