// SDL2 window with a GL 3.3 core context (GLES 3.0 as a fallback), size tracking both ways,
// fullscreen toggling and the pictures folder for screenshots.
#include "engine/gl/window.h"

#include "engine/core/engine_core.h"
#include "platform/log.h"
#include "platform/user_dirs.h"

#include <SDL.h>
#include <epoxy/gl.h>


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

Window::Window(EngineCore* engine, const WindowOptions& o) : engine_(engine) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("no video: ") + SDL_GetError();
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    videoDriver_ = driver ? driver : "?";
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fullscreen_ = o.fullscreen;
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

void Window::setSize(int w, int h) {
    if (!window_) return;
    SDL_SetWindowSize(window_, w, h);
    syncEngineScreen();
}

void Window::toggleFullscreen() {
    if (!window_) return;
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    syncEngineScreen();
}

void Window::setVsync(bool on) {
    // Adaptive vsync first, then plain; some drivers (Xvfb's) refuse both, which is fine.
    if (on) {
        if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    } else SDL_GL_SetSwapInterval(0);
}

bool Window::takeScreenshotRequest() {
    const bool r = screenshot_;
    screenshot_ = false;
    return r;
}

std::string picturesFolder() { return screenshotFolder().string(); }

} // namespace rb
