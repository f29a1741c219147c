// The engine system that steps every active particle system once a frame, windowed or headless,
// and then delivers their collision messages.
#pragma once

#include "engine/core/system.h"
#include "platform/object.h"

#include <cstdint>
#include <vector>

namespace rb {

class Engine;
class ParticleSystem;
class Scene;

// Runs in the systems' after-update pass: after the frame's physics steps and every-frame
// handlers, before deferred destroys and rendering. Every active, enabled particle system not yet
// stepped this frame advances by the frame's game time (scaled emission by the quality preset's
// particle density), colliding with the world as the last physics step left it; then the collision
// messages of every system go out, in scene order. Add it after the renderer, so a system the
// renderer already stepped this frame is not stepped twice.
class ParticleSimulation final : public System {
public:
    explicit ParticleSimulation(Engine& engine) : engine_(engine) {}
    void afterUpdate() override;
    void sceneWillLoad() override {
        systems_.clear();
        scene_ = nullptr;
    }

private:
    Engine& engine_;
    std::vector<Ref<ParticleSystem>> systems_;
    const Scene* scene_ = nullptr; // the list is of this scene at this version
    uint64_t sceneVersion_ = 0;
};

} // namespace rb
