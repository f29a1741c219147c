// The game window: SDL2 with an OpenGL 3.3 core context (libepoxy loads the functions), resizable,
// vsync, F11 fullscreen toggle, F12 screenshot request; keeps the engine's screen size in step;
// the display the options screen sets (modes, size, fullscreen, vsync).
#pragma once

#include "engine/core/system.h"
#include "engine/core/window_options.h"
#include "platform/display.h"

#include <string>

typedef union SDL_Event SDL_Event;
struct SDL_Window;

namespace rb {

class EngineCore;

// Whether a window on this SDL video driver is one the player sees: "offscreen" and "dummy" show
// nothing, so a visible window on them only counts when SDL_VIDEODRIVER (`asked`) named them.
bool videoDriverShowsWindow(const std::string& driver, const std::string& asked, bool hidden);

class Window : public System, public Display {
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
    void toggleFullscreen() { setFullscreen(!fullscreen_); }

    // -- Display --
    std::vector<DisplayMode> modes() const override;
    DisplayMode size() const override;
    bool setSize(DisplayMode mode) override;
    bool fullscreen() const override { return fullscreen_; }
    bool setFullscreen(bool on) override;
    bool vsync() const override { return vsync_; }
    // Records the wish and asks for adaptive sync, then plain, then none; false when the driver
    // refused the wish (Xvfb's refuses every interval), logged once a run.
    bool setVsync(bool on) override;
    int swapInterval() const override { return swapInterval_; }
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
    bool closed_ = false, screenshot_ = false, fullscreen_ = false, vsync_ = true, vsyncRefusalLogged_ = false;
    int swapInterval_ = 0; // what the driver presents with: -1 adaptive, 1 every refresh, 0 unsynced
    DisplayMode windowed_; // the window's size to come back to from fullscreen
};

// The player's screenshot folder (see platform/user_dirs.h), for F12 screenshots.
std::string picturesFolder();

} // namespace rb
