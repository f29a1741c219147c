// Wiring of the real devices into the engine: the window, SDL input, the retained UI, SDL sound,
// the GL renderer and the particle simulation.
#include "engine/backends/backends.h"

#include "engine/audio/audio_devices.h"
#include "engine/core/engine_core.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/window.h"
#include "engine/input/sdl_input.h"
#include "engine/render/particle_simulation.h"
#include "engine/ui/ui_system.h"

namespace rb {

ListenerPose mainCameraPose(EngineCore& engine); // headless_backends.cpp

std::unique_ptr<DeviceBackends> DeviceBackends::windowed(EngineCore& engine, const WindowOptions& options, std::string& error) {
    registerEngineTypes(TypeRegistry::instance());
    registerAssetLoaders(engine.assets());
    std::unique_ptr<DeviceBackends> b(new DeviceBackends(engine));
    auto window = std::make_unique<Window>(&engine, options);
    if (!window->ok()) {
        error = window->error();
        return nullptr;
    }
    Window* w = b->window_ = b->open(std::move(window));
    b->open(std::make_unique<SdlInput>(engine, [w](const SDL_Event& e) { return w->handleEvent(e); }));
    b->ui_ = b->open(std::make_unique<UiSystem>(engine));
    b->sdlAudio_ = b->open(std::make_unique<SdlAudio>(engine));
    b->sdlAudio_->followListener(mainCameraPose(engine));
    b->renderer_ = b->open(std::make_unique<GlRenderer>(engine, *w, b->ui_));
    b->open(std::make_unique<ParticleSimulation>(engine)); // after the renderer: see ParticleSimulation
    engine.setAudio(b->sdlAudio_);
    b->display_ = w;
    engine.setDisplay(w);
    return b;
}

} // namespace rb
