// Wiring of the device backends into the engine, windowed or headless, and the registration of the
// render component types and of every asset loader.
#include "engine/render/backends.h"

#include "engine/audio/audio_devices.h"
#include "engine/core/engine_core.h"
#include "engine/input/sdl_input.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/particle_simulation.h"
#include "engine/render/render_assets.h"
#include "engine/ui/ui_system.h"
#include "platform/render.h"

namespace rb {

// Builds the set of device services for a run and hands them to the engine. Both factories follow
// one path: register component types and asset loaders, create the backends, add them as systems,
// then publish audio and display. DeviceBackends owns the objects while the engine is given raw
// pointers, so the destructor withdraws those services first. In a windowed run the renderer
// publishes itself as the graphics service from its own constructor; a headless run sets a plain
// Graphics instead.
void registerEngineTypes(TypeRegistry& registry) { registerRenderTypes(registry); }

void registerAssetLoaders(Assets& assets) {
    registerRenderAssetLoaders(assets);
    registerAudioAssetLoaders(assets);
}

std::unique_ptr<DeviceBackends> DeviceBackends::windowed(EngineCore& engine, const WindowOptions& options, std::string& error) {
    registerEngineTypes(TypeRegistry::instance());
    registerAssetLoaders(engine.assets());
    std::unique_ptr<DeviceBackends> b(new DeviceBackends(engine));
    b->window_ = std::make_unique<Window>(&engine, options);
    // Checked before any system is added: returning null destroys `b`, so the engine must not yet
    // hold a pointer into it.
    if (!b->window_->ok()) {
        error = b->window_->error();
        return nullptr;
    }
    Window* w = b->window_.get();
    b->input_ = std::make_unique<SdlInput>(engine, [w](const SDL_Event& e) { return w->handleEvent(e); });
    b->ui_ = std::make_unique<UiSystem>(engine);
    b->sdlAudio_ = std::make_unique<SdlAudio>(engine);
    // Comes after the window and the UI because it compiles shaders in its constructor, which
    // needs the window's GL context, and it keeps the UI pointer for the overlay.
    b->renderer_ = std::make_unique<GlRenderer>(engine, *b->window_, b->ui_.get());
    b->particles_ = std::make_unique<ParticleSimulation>(engine);
    engine.addSystem(b->window_.get());
    engine.addSystem(b->input_.get());
    engine.addSystem(b->ui_.get());
    engine.addSystem(b->sdlAudio_.get());
    engine.addSystem(b->renderer_.get());
    engine.addSystem(b->particles_.get()); // after the renderer: see ParticleSimulation
    engine.setAudio(b->sdlAudio_.get());
    engine.setDisplay(b->window_.get());
    return b;
}

std::unique_ptr<DeviceBackends> DeviceBackends::headless(EngineCore& engine) {
    registerEngineTypes(TypeRegistry::instance());
    registerAssetLoaders(engine.assets());
    std::unique_ptr<DeviceBackends> b(new DeviceBackends(engine));
    b->ui_ = std::make_unique<UiSystem>(engine);
    b->nullAudio_ = std::make_unique<NullAudio>(engine);
    b->nullGraphics_ = std::make_unique<Graphics>();
    b->particles_ = std::make_unique<ParticleSimulation>(engine);
    engine.addSystem(b->ui_.get());
    engine.addSystem(b->nullAudio_.get());
    engine.addSystem(b->particles_.get());
    engine.setAudio(b->nullAudio_.get());
    engine.setGraphics(b->nullGraphics_.get());
    b->headlessDisplay_ = std::make_unique<HeadlessDisplay>();
    // The headless display starts at the size the engine's screen already has.
    b->headlessDisplay_->current = {engine.screen().width, engine.screen().height};
    engine.setDisplay(b->headlessDisplay_.get());
    return b;
}

DeviceBackends::DeviceBackends(EngineCore& engine) : engine_(engine) {}

Display& DeviceBackends::display() const { return window_ ? static_cast<Display&>(*window_) : *headlessDisplay_; }

DeviceBackends::~DeviceBackends() {
    // The destructor body runs before the members are destroyed, so the engine lets go of each
    // service while it still exists.
    engine_.setDisplay(nullptr);
    engine_.setAudio(nullptr);
    engine_.setGraphics(nullptr);
}

} // namespace rb
