// Test fixture for the GL tests: an engine over a temporary asset folder with the windowed backends
// on a hidden window of a given size, plus helpers to build small scenes in code.
#pragma once

#include "engine/backends/backends.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/gl_resources.h"
#include "support/test_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace rb::test {

struct GlScene {
    explicit GlScene(int w = 160, int h = 120) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        engine.engine->setScreen({w, h});
        WindowOptions o;
        o.width = w;
        o.height = h;
        o.hidden = true;
        o.vsync = false;
        backends = DeviceBackends::windowed(*engine.engine, o, error);
    }
    bool ok() const { return backends != nullptr; }
    GlRenderer& renderer() { return *backends->renderer(); }
    EngineCore& core() { return *engine.engine; }
    // Reads the frame as the screen shows it: RGBA8, top row first.
    std::vector<uint8_t> frame(int& w, int& h) {
        std::vector<uint8_t> px;
        renderer().captureScreen(px, w, h);
        return px;
    }
    TempAssets assets;
    TestEngine engine{assets};
    std::unique_ptr<DeviceBackends> backends;
    std::string error;
};

} // namespace rb::test
