// SDL2 window with a GL 3.3 core context (GLES 3.0 as a fallback), size tracking both ways,
// fullscreen toggling and the pictures folder for screenshots.
#include "engine/gl/window.h"

#include "engine/core/engine_core.h"
#include "platform/log.h"
#include "platform/user_dirs.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace rb {

namespace {

bool createContext(SDL_Window* w, bool gles, void*& ctx) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    ctx = SDL_GL_CreateContext(w);
    return ctx != nullptr;
}

} // namespace

bool videoDriverShowsWindow(const std::string& driver, const std::string& asked, bool hidden) {
    if (hidden) return true; // tests and tools draw without showing anything
    if (driver != "offscreen" && driver != "dummy" && driver != "evdev") return true;
    // A driver that shows nothing is fine when it was asked for by name.
    std::string wanted;
    for (char c : asked) wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return wanted.find(driver) != std::string::npos;
}

Window::Window(EngineCore* engine, const WindowOptions& o) : engine_(engine) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("no video: ") + SDL_GetError();
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    videoDriver_ = driver ? driver : "?";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!videoDriverShowsWindow(videoDriver_, asked ? asked : "", o.hidden)) {
        error_ = "no display to show the window on: SDL fell back to its \"" + videoDriver_ +
                 "\" video driver (start it from a desktop session, or set SDL_VIDEODRIVER=" + videoDriver_ + " to draw without a window)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // No depth or stencil in the window: every 3D camera draws into the scene target (which has
    // its own), and the window only takes full-window copies, the minimap and the GUIs. A
    // colour-only window lets Mesa's software rasteriser draw those plain textured rectangles on
    // its 8-bit fast path, at a fraction of the cost of its general one.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fullscreen_ = o.fullscreen;
    windowed_ = {o.width, o.height};
    // Ask for the core profile first; fall back to GLES 3.0 (the same shader subset).
    for (bool gles : {false, true}) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
        window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
        if (!window_) continue;
        if (createContext(window_, gles, context_)) break;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (!window_ || !context_) {
        error_ = std::string("cannot open an OpenGL 3.3 window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    SDL_GL_MakeCurrent(window_, context_);
    setVsync(o.vsync);
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    glRenderer_ = r ? r : "?";
    glVersion_ = v ? v : "?";
    log::info("window {}x{} on the {} video driver, GL {} ({})", o.width, o.height, videoDriver_, glVersion_, glRenderer_);
    syncEngineScreen();
}

Window::~Window() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    if (window_ || context_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::drawableSize(int& w, int& h) const {
    w = h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetWindowSize(window_, &w, &h);
}

void Window::syncEngineScreen() {
    int w, h;
    drawableSize(w, h);
    lastW_ = w;
    lastH_ = h;
    if (engine_ && w > 0 && h > 0) engine_->setScreen({w, h});
}

void Window::beginFrame() {
    if (!engine_ || !window_) return;
    const Screen& s = engine_->screen();
    if ((s.width != lastW_ || s.height != lastH_) && !fullscreen_) {
        // The console (or the game) asked for another screen size: follow it.
        SDL_SetWindowSize(window_, s.width, s.height);
        int w, h;
        drawableSize(w, h);
        lastW_ = s.width;
        lastH_ = s.height;
        if (w != s.width || h != s.height) log::debug("window asked for {}x{}, drawable is {}x{}", s.width, s.height, w, h);
    }
}

bool Window::handleEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: closed_ = true; return true;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) syncEngineScreen();
        return true;
    case SDL_KEYDOWN:
        if (e.key.repeat) return false;
        if (e.key.keysym.scancode == SDL_SCANCODE_F11) {
            toggleFullscreen();
            return true;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_F12) {
            screenshot_ = true;
            return true;
        }
        return false;
    default: return false;
    }
}

void Window::swap() {
    if (window_) SDL_GL_SwapWindow(window_);
}

std::vector<DisplayMode> Window::modes() const {
    std::vector<DisplayMode> out;
    if (!window_) return out;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) desktop.w = desktop.h = 1 << 14;
    for (int i = 0; i < SDL_GetNumDisplayModes(display); ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0) out.push_back({m.w, m.h});
    }
    // Common window sizes that fit, for displays that offer few modes of their own.
    static const DisplayMode kCommon[] = {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1600, 900}, {1366, 768}, {1280, 720}, {1024, 768}, {800, 600}};
    for (const DisplayMode& m : kCommon)
        if (m.width <= desktop.w && m.height <= desktop.h) out.push_back(m);
    std::sort(out.begin(), out.end(), [](const DisplayMode& a, const DisplayMode& b) {
        return a.width * a.height != b.width * b.height ? a.width * a.height > b.width * b.height : a.width > b.width;
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

DisplayMode Window::size() const {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    return {w, h};
}

bool Window::setSize(DisplayMode m) {
    if (!window_ || !offers(m)) return false;
    if (fullscreen_) {
        // Fullscreen at a size of the display's own: switch its mode (the desktop's size keeps the desktop).
        SDL_DisplayMode want{}, got{};
        want.w = m.width;
        want.h = m.height;
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
        if (!SDL_GetClosestDisplayMode(display, &want, &got) || got.w != m.width || got.h != m.height) return false;
        SDL_DisplayMode old{};
        SDL_GetWindowDisplayMode(window_, &old);
        if (SDL_SetWindowDisplayMode(window_, &got) != 0 || SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_SetWindowDisplayMode(window_, &old);
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            syncEngineScreen();
            return false;
        }
        windowed_ = m;
        syncEngineScreen();
        return true;
    }
    const DisplayMode old = size();
    SDL_SetWindowSize(window_, m.width, m.height);
    if (size() != m) {
        // The window system would not have it: back to the size it had.
        SDL_SetWindowSize(window_, old.width, old.height);
        syncEngineScreen();
        return false;
    }
    windowed_ = m;
    syncEngineScreen();
    return true;
}

bool Window::setFullscreen(bool on) {
    if (!window_) return false;
    if (on == fullscreen_) return true;
    if (!on) {
        if (SDL_SetWindowFullscreen(window_, 0) != 0) return false;
        fullscreen_ = false;
        if (windowed_.width > 0) SDL_SetWindowSize(window_, windowed_.width, windowed_.height);
    } else {
        windowed_ = size();
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
        fullscreen_ = true;
    }
    syncEngineScreen();
    return true;
}

bool Window::setVsync(bool on) {
    vsync_ = on; // the wish, which the options show and the store keeps
    // Adaptive sync first, then plain, then none: whatever the driver takes, frames keep coming.
    static constexpr int kIntervals[] = {-1, 1, 0};
    for (const int* i = on ? kIntervals : kIntervals + 2; i != std::end(kIntervals); ++i)
        if (SDL_GL_SetSwapInterval(*i) == 0) {
            swapInterval_ = *i;
            if (*i != 0 || !on) return true;
            break;
        }
    if (swapInterval_ != 0 || on) swapInterval_ = SDL_GL_GetSwapInterval();
    // One line a run, however often the option is toggled.
    if (!vsyncRefusalLogged_) {
        log::info("display: the driver refuses vertical sync {} ({}); presenting with swap interval {}", on ? "on" : "off", SDL_GetError(),
                  swapInterval_);
        vsyncRefusalLogged_ = true;
    }
    return false;
}

bool Window::takeScreenshotRequest() {
    const bool r = screenshot_;
    screenshot_ = false;
    return r;
}

std::string picturesFolder() { return screenshotFolder().string(); }

} // namespace rb
