// Wiring of the headless device twins into the engine, and the registration of the render component
// types and of every asset loader. Links no GL: headless runs and tests use this half only.
#include "engine/backends/backends.h"

#include "engine/audio/audio_devices.h"
#include "engine/core/engine_core.h"
#include "engine/render/particle_simulation.h"
#include "engine/render/render_assets.h"
#include "engine/ui/ui_system.h"
#include "platform/render.h"

namespace rb {

void registerEngineTypes(TypeRegistry& registry) { registerRenderTypes(registry); }

void registerAssetLoaders(Assets& assets) {
    registerRenderAssetLoaders(assets);
    registerAudioAssetLoaders(assets);
}

// The listener stands on the main camera; without one it stays where it was.
ListenerPose mainCameraPose(EngineCore& engine) {
    return [&engine](Vec3& position, Quat& rotation) {
        const Camera* c = Camera::main(engine.scene());
        if (!c) return false;
        position = c->transform().position();
        rotation = c->transform().rotation();
        return true;
    };
}

std::unique_ptr<DeviceBackends> DeviceBackends::headless(EngineCore& engine) {
    registerEngineTypes(TypeRegistry::instance());
    registerAssetLoaders(engine.assets());
    std::unique_ptr<DeviceBackends> b(new DeviceBackends(engine));
    b->ui_ = b->open(std::make_unique<UiSystem>(engine));
    b->nullAudio_ = b->open(std::make_unique<NullAudio>(engine));
    b->nullAudio_->followListener(mainCameraPose(engine));
    b->open(std::make_unique<ParticleSimulation>(engine));
    b->nullGraphics_ = std::make_unique<Graphics>();
    engine.setAudio(b->nullAudio_);
    engine.setGraphics(b->nullGraphics_.get());
    b->headlessDisplay_ = std::make_unique<HeadlessDisplay>();
    b->headlessDisplay_->current = {engine.screen().width, engine.screen().height};
    b->display_ = b->headlessDisplay_.get();
    engine.setDisplay(b->display_);
    return b;
}

DeviceBackends::DeviceBackends(EngineCore& engine) : engine_(engine) {}

void DeviceBackends::adopt(std::unique_ptr<System> device) {
    engine_.addSystem(device.get());
    devices_.push_back(std::move(device));
}

DeviceBackends::~DeviceBackends() {
    engine_.setDisplay(nullptr);
    engine_.setAudio(nullptr);
    engine_.setGraphics(nullptr);
    while (!devices_.empty()) devices_.pop_back();
    nullGraphics_.reset();
}

} // namespace rb
