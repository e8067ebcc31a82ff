/*
 * Sets up a GL compatibility context on EGL's surfaceless platform and keeps it in two file-level
 * statics that every other function here reads. createHeadlessContext opens and initialises the
 * display, binds the OpenGL API, then creates the context and makes it current. Once the context
 * exists, later calls return true at once. Shared contexts need that display, so they must be made
 * after creation and destroyed before destroyHeadlessContext terminates it.
 */
#include "platform/headless_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace platform {

// EGL_NO_DISPLAY and EGL_NO_CONTEXT mean nothing is open; a set headlessContext is the sign that
// creation succeeded.
static EGLDisplay headlessDisplay = EGL_NO_DISPLAY;
static EGLContext headlessContext = EGL_NO_CONTEXT;
// A GL 2.1 compatibility context, for the drawing and for the reading thread alike.
static const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                            2,
                                            EGL_CONTEXT_MINOR_VERSION,
                                            1,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                            EGL_NONE};

// eglGetError reports the calling thread's last EGL error, so this must run right after the
// failing call.
static std::string eglFailure(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

bool createHeadlessContext(std::string& error) {
    // Returns without calling eglMakeCurrent again, since closeDisplay leaves the context current
    // for later runs in the same process.
    if (headlessContext != EGL_NO_CONTEXT) return true;
    // The surfaceless platform can only be reached through this extension entry point, looked up
    // at run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL has no eglGetPlatformDisplayEXT (is Mesa's libegl1-mesa installed?)";
        return false;
    }
    headlessDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (headlessDisplay == EGL_NO_DISPLAY) {
        error = eglFailure("opening the EGL surfaceless display");
        return false;
    }
    if (!eglInitialize(headlessDisplay, nullptr, nullptr)) {
        error = eglFailure("eglInitialize");
        headlessDisplay = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = eglFailure("eglBindAPI(OpenGL)");
        return false;
    }
    // No config is given because the context is only ever made current with EGL_NO_SURFACE, never
    // bound to a surface.
    headlessContext = eglCreateContext(headlessDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kContextAttributes);
    if (headlessContext == EGL_NO_CONTEXT) {
        error = eglFailure("creating a GL compatibility context");
        return false;
    }
    // On failure the context is destroyed and reset, so a later call tries again instead of taking
    // the early return on an unusable context.
    if (!eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, headlessContext)) {
        error = eglFailure("eglMakeCurrent");
        eglDestroyContext(headlessDisplay, headlessContext);
        headlessContext = EGL_NO_CONTEXT;
        return false;
    }
    return true;
}

void destroyHeadlessContext() {
    if (headlessContext == EGL_NO_CONTEXT) return;
    eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(headlessDisplay, headlessContext);
    eglTerminate(headlessDisplay);
    headlessContext = EGL_NO_CONTEXT;
    headlessDisplay = EGL_NO_DISPLAY;
}

bool headlessContextCurrent() { return headlessContext != EGL_NO_CONTEXT; }

void* createSharedHeadlessContext(std::string& error) {
    if (headlessContext == EGL_NO_CONTEXT) {
        error = "no headless context to share";
        return nullptr;
    }
    // Naming headlessContext as the share context gives the new context the same renderbuffers and
    // sync objects.
    EGLContext shared = eglCreateContext(headlessDisplay, EGL_NO_CONFIG_KHR, headlessContext, kContextAttributes);
    if (shared == EGL_NO_CONTEXT) {
        error = eglFailure("creating a shared GL context");
        return nullptr;
    }
    return shared;
}

// A null context releases whatever context the calling thread holds.
bool useSharedContext(void* context) {
    if (headlessDisplay == EGL_NO_DISPLAY) return false;
    return eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE,
                          context ? static_cast<EGLContext>(context) : EGL_NO_CONTEXT) == EGL_TRUE;
}

void destroySharedHeadlessContext(void* context) {
    if (context && headlessDisplay != EGL_NO_DISPLAY) eglDestroyContext(headlessDisplay, static_cast<EGLContext>(context));
}

}  // namespace platform
