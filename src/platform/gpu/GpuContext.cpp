/*
 * Makes, sets up and destroys OpenGL contexts, either through EGL without a window or inside an
 * SDL window. Both factories store handles in the new object as they obtain them, then call
 * makeCurrent() and initGl(), so when a step throws, the destructor releases what exists so far. A
 * thread-local pointer records the context last made current; the gl helpers and the GPU objects'
 * ownership checks depend on it.
 */
#include "platform/gpu/GpuContext.h"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gpu/Display.h"
#include "platform/gpu/GlCommon.h"

namespace halocast {

namespace {

// Written only by makeCurrent() and the destructor, so a context switched directly through EGL or
// SDL goes unnoticed here.
thread_local GpuContext* tCurrent = nullptr;
// Starts at 1 because id 0 means "no context" in gl::ownsNames(). Atomic, since threads may create
// contexts at the same time.
std::atomic<std::uint64_t> gNextId{1};

[[noreturn]] void fail(const std::string& reason) { throw GpuError("no usable OpenGL: " + reason); }

const char* eglErrorName(EGLint e) {
    switch (e) {
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        default: return "EGL error";
    }
}

// Matches whole space-separated words: "EGL_EXT_platform" is not found in "EGL_EXT_platform_base",
// because an underscore follows the match. A null list, which EGL returns when a query fails,
// contains nothing.
bool hasToken(const char* list, const char* token) {
    if (!list) return false;
    const std::size_t n = std::strlen(token);
    for (const char* p = list; (p = std::strstr(p, token)) != nullptr; p += n) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == ' ' || p[n] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

// Mesa's loader prints warnings on stderr when a driver fails to load; the failure is
// reported through our exception instead.
void quietDriverLog() { setenv("EGL_LOG_LEVEL", "fatal", 0); }

}  // namespace

GpuContext& gl::requireContext(const char* where) {
    GpuContext* c = GpuContext::current();
    if (!c) throw GpuError(std::string(where) + ": no OpenGL context is current on this thread");
    return *c;
}

void gl::check(const char* where) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    // GL can hold several error flags. The first is reported and the rest are drained, so that the
    // next check() does not blame its own caller for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04x", unsigned(e));
    throw GpuError(std::string(where) + ": GL error " + buf);
}

GpuContext::GpuContext() : id_(gNextId++) {}

GpuContext* GpuContext::current() { return tCurrent; }

std::unique_ptr<GpuContext> GpuContext::headless() {
    quietDriverLog();
    // libepoxy aborts the process when libEGL is missing; look first.
    if (void* lib = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(lib);
    } else {
        fail("libEGL.so.1 is not installed");
    }
    // Client extensions are queried without a display, before one exists; they tell whether the
    // surfaceless platform can be asked for at all.
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasToken(clientExt, "EGL_EXT_platform_base"))
        fail("EGL has no platform support (EGL_EXT_platform_base missing; is a Mesa EGL driver installed?)");
    if (!hasToken(clientExt, "EGL_MESA_platform_surfaceless"))
        fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless missing)");

    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<GpuContext> ctx(new GpuContext());
    EGLDisplay dpy = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) fail(std::string("eglGetPlatformDisplayEXT failed: ") + eglErrorName(eglGetError()));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor))
        fail(std::string("eglInitialize failed (") + eglErrorName(eglGetError()) +
             "); check the Mesa drivers (libgl1-mesa-dri) and LIBGL_DRIVERS_PATH");
    ctx->eglDisplay_ = dpy;
    // EGL creates contexts for the API bound on the thread, which is OpenGL ES by default, so this
    // must precede eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) fail("EGL cannot bind the desktop OpenGL API");

    const bool surfaceless = hasToken(eglQueryString(dpy, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    // The surface type is given even when no surface is needed: left out, it defaults to window
    // support, which would rule out usable configs. A mask of 0 accepts any.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    surfaceless ? 0 : EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call also succeeds when no config matches, hence the test of the count.
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1)
        fail("EGL offers no config for desktop OpenGL");

    // Tried in order, so 3.3 is requested only after the driver refuses 4.5.
    const int versions[][2] = {{4, 5}, {3, 3}};
    EGLContext context = EGL_NO_CONTEXT;
    for (const auto& v : versions) {
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                  v[0],
                                  EGL_CONTEXT_MINOR_VERSION,
                                  v[1],
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                  EGL_NONE};
        context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, attribs);
        if (context != EGL_NO_CONTEXT) break;
    }
    if (context == EGL_NO_CONTEXT)
        fail(std::string("the driver makes no OpenGL 3.3 core context (") + eglErrorName(eglGetError()) + ")");
    ctx->eglContext_ = context;

    EGLSurface surface = EGL_NO_SURFACE;
    // Without surfaceless support, eglMakeCurrent needs some surface to bind. Its size does not
    // matter, as frames are drawn off screen.
    if (!surfaceless) {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(dpy, config, pbufferAttribs);
        if (surface == EGL_NO_SURFACE) fail("EGL cannot make a 1x1 pbuffer");
        ctx->eglSurface_ = surface;
    }
    ctx->makeCurrent();
    ctx->initGl();
    return ctx;
}

std::unique_ptr<GpuContext> GpuContext::createWindow(const std::string& title, int width, int height) {
    quietDriverLog();
    // Video may already be running for another user of SDL. The destructor does not shut it down.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw GpuError(std::string("cannot open a window: ") + SDL_GetError());
    std::unique_ptr<GpuContext> ctx(new GpuContext());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Depth testing happens in the off-screen display, so the window asks for no depth buffer.
    // These attributes must be set before the window is created, which picks its pixel format from
    // them.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    ctx->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!ctx->window_) throw GpuError(std::string("cannot open a window: ") + SDL_GetError());
    const int versions[][2] = {{4, 5}, {3, 3}};
    for (const auto& v : versions) {
        // The version is read when a context is created, so both attempts can use the same window.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v[0]);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v[1]);
        ctx->sdlContext_ = SDL_GL_CreateContext(ctx->window_);
        if (ctx->sdlContext_) break;
    }
    if (!ctx->sdlContext_) fail(std::string("the window makes no OpenGL 3.3 core context: ") + SDL_GetError());
    ctx->makeCurrent();
    // Applies to the current context, hence after makeCurrent(). The result is ignored, so a
    // driver without vertical sync still gets a window.
    SDL_GL_SetSwapInterval(1);
    ctx->initGl();
    return ctx;
}

void GpuContext::initGl() {
    versionString_ = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    rendererString_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    glVersion_ = epoxy_gl_version();
    // The version is major * 10 + minor, so 3.3 reads as 33.
    if (glVersion_ < 33) fail("OpenGL " + versionString_ + " is older than 3.3");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    clipControl_ = glVersion_ >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    // Maps clip-space depth to 0..1 in place of GL's default -1..1. Without clip control the
    // default stays, so projections must follow hasClipControl().
    if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Rows are tightly packed in both directions. With GL's default alignment of 4, a row of 5
    // three-byte pixels would take 16 bytes instead of 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::check("context setup");
}

GpuContext::~GpuContext() {
    // Objects freed below delete their GL names only while this context is current.
    if (tCurrent != this) makeCurrent();
    // The display's GL names belong to this context: free them while it is current.
    display_.reset();
    if (eglDisplay_) {
        auto dpy = static_cast<EGLDisplay>(eglDisplay_);
        // EGL defers destroying a context that is still current, so it is released first.
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (eglSurface_) eglDestroySurface(dpy, static_cast<EGLSurface>(eglSurface_));
        if (eglContext_) eglDestroyContext(dpy, static_cast<EGLContext>(eglContext_));
        // The display is shared process-wide by EGL; terminating it would pull it from
        // under other contexts, so it stays initialised.
    }
    // The context goes before the window it was made for.
    if (sdlContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
    if (window_) SDL_DestroyWindow(window_);
    if (tCurrent == this) tCurrent = nullptr;
}

// An object that has neither context yet, as when a factory throws early, makes no EGL or SDL call
// and is merely recorded; the destructor clears that record again. On failure the exception leaves
// the previous record in place.
void GpuContext::makeCurrent() {
    if (eglContext_) {
        auto dpy = static_cast<EGLDisplay>(eglDisplay_);
        auto surf = eglSurface_ ? static_cast<EGLSurface>(eglSurface_) : EGL_NO_SURFACE;
        if (!eglMakeCurrent(dpy, surf, surf, static_cast<EGLContext>(eglContext_)))
            fail(std::string("eglMakeCurrent failed: ") + eglErrorName(eglGetError()));
    } else if (sdlContext_) {
        if (SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(sdlContext_)) != 0)
            fail(std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError());
    }
    tCurrent = this;
}

// Pixels, not window units: on a display scaled by 2, a window 1280 units wide can report 2560.
int GpuContext::windowWidth() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int GpuContext::windowHeight() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

void GpuContext::swapWindow() {
    if (window_) SDL_GL_SwapWindow(window_);
}

// Built on first request and kept until the destructor, so the returned reference lasts as long as
// the context.
Display& GpuContext::display() {
    if (!display_) display_ = std::make_unique<Display>(*this);
    return *display_;
}

}  // namespace halocast
