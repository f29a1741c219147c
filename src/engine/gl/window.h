// The game window: SDL2 with an OpenGL 3.3 core context (libepoxy loads the functions), resizable,
// vsync, F11 fullscreen toggle, F12 screenshot request; keeps the engine's screen size in step.
#pragma once

#include "engine/core/system.h"
#include "engine/core/window_options.h"

#include <string>

typedef union SDL_Event SDL_Event;
struct SDL_Window;

namespace rb {

class EngineCore;

class Window : public System {
public:
    // Opens the window and makes its context current; ok() is false (with error()) when it cannot.
    Window(EngineCore* engine, const WindowOptions& options);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& glRenderer() const { return glRenderer_; }
    const std::string& glVersion() const { return glVersion_; }
    const std::string& videoDriver() const { return videoDriver_; }

    // -- System --
    // Follows the engine's screen size when the console changed it (`screen W H`).
    void beginFrame() override;
    bool running() const override { return !closed_; }

    // Window events the input device does not use: resize, close, F11, F12. True when handled.
    bool handleEvent(const SDL_Event& event);
    void swap();
    void drawableSize(int& w, int& h) const;
    void setSize(int w, int h);
    void toggleFullscreen();
    void setVsync(bool on);
    // Set by F12; the renderer takes it after presenting a frame.
    bool takeScreenshotRequest();
    void requestClose() { closed_ = true; }

private:
    void syncEngineScreen();
    EngineCore* engine_;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::string error_, glRenderer_, glVersion_, videoDriver_;
    int lastW_ = 0, lastH_ = 0;
    bool closed_ = false, screenshot_ = false, fullscreen_ = false;
};

// The player's screenshot folder (see platform/user_dirs.h), for F12 screenshots.
std::string picturesFolder();

} // namespace rb
