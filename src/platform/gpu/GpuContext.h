#pragma once
// One OpenGL context and the thread it is current on.
//
// Two kinds:
//  - headless(): EGL on the surfaceless Mesa platform (llvmpipe where there is no GPU),
//    OpenGL core profile 4.5 where the driver has it, else 3.3; no surface at all where
//    EGL_KHR_surfaceless_context exists, else a 1x1 pbuffer.
//  - createWindow(): an SDL2 window with a core-profile GL context. Rendering never goes
//    to the window directly: the frame draws into the Display (an off-screen render
//    texture) and Display::present() blits that to the window.
// GL entry points are loaded through libepoxy in both cases.
//
// Failure: a machine without usable GL makes both factories throw GpuError with one
// line, "no usable OpenGL: <reason>". Driver warnings on stderr are silenced through
// EGL_LOG_LEVEL=fatal unless the user set EGL_LOG_LEVEL.
//
// Thread: a context is current on the thread that created it (or last called
// makeCurrent()); every GPU object of this layer is used on that thread only.
// Destroying a context leaves no context current on the calling thread.
// current() is per thread. GPU objects remember the context that made their GL names
// and delete them only while that context is current, so destroying the context first
// is safe (its names go with it).
//
// Ownership: the context owns its Display. Not copyable, not movable (objects keep
// pointers to it).

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace halocast {

class Display;

class GpuContext {
public:
    // Throws GpuError ("no usable OpenGL: ...").
    static std::unique_ptr<GpuContext> headless();
    // Throws GpuError when SDL cannot open a window or make a GL context in it.
    static std::unique_ptr<GpuContext> createWindow(const std::string& title, int width, int height);

    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    // The context current on the calling thread, or nullptr.
    static GpuContext* current();
    void makeCurrent();

    // A number unique to this context within the process (never reused); GPU objects
    // record it to know whether their GL names are still theirs.
    std::uint64_t id() const { return id_; }

    // GL_MAX_TEXTURE_SIZE.
    int maxTextureSize() const { return maxTextureSize_; }
    // 45 for 4.5, 33 for 3.3.
    int glVersion() const { return glVersion_; }
    const std::string& versionString() const { return versionString_; }
    const std::string& rendererString() const { return rendererString_; }
    // The renderer is one of Mesa's software rasterisers (llvmpipe, softpipe): it draws on
    // the CPU.
    bool isSoftware() const {
        return rendererString_.find("llvmpipe") != std::string::npos ||
               rendererString_.find("softpipe") != std::string::npos;
    }
    // glClipControl is there (GL 4.5 or ARB_clip_control): depth runs 0..1 in clip space.
    bool hasClipControl() const { return clipControl_; }

    bool hasWindow() const { return window_ != nullptr; }
    // The SDL window (for the input layer's event pump), or nullptr when headless.
    SDL_Window* window() const { return window_; }
    // Drawable size of the window in pixels; 0x0 when headless.
    int windowWidth() const;
    int windowHeight() const;
    // Shows the window's back buffer; does nothing when headless.
    void swapWindow();

    // The off-screen target a frame draws into when a camera has no target of its own:
    // 1280x720, 8-bit sRGB, 24-bit depth unless resized.
    Display& display();

private:
    GpuContext();
    void initGl();

    std::uint64_t id_ = 0;
    // EGL handles (void* to keep EGL headers out).
    void* eglDisplay_ = nullptr;
    void* eglContext_ = nullptr;
    void* eglSurface_ = nullptr;
    SDL_Window* window_ = nullptr;
    void* sdlContext_ = nullptr;
    int maxTextureSize_ = 0;
    int glVersion_ = 0;
    bool clipControl_ = false;
    std::string versionString_;
    std::string rendererString_;
    std::unique_ptr<Display> display_;
};

}  // namespace halocast
