// How the game window opens: size, fullscreen, vsync, hidden (tests and tools). Plain data, so the
// device wiring and the command line name it without seeing the window's code.
#pragma once

#include <string>

namespace rb {

struct WindowOptions {
    int width = 1280, height = 720;
    bool fullscreen = false;
    bool vsync = true;
    bool hidden = false; // tests and tools: a context without a visible window
    std::string title = "Ridgeback";
};

} // namespace rb
