// Steps the particle systems of the scene once a frame and sends their collision messages
// afterwards, so no handler runs while a simulation is half done.
#include "engine/render/particle_simulation.h"

#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/quality.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace rb {

void ParticleSimulation::afterUpdate() {
    Scene& scene = engine_.scene();
    if (&scene != scene_ || scene.version() != sceneVersion_) {
        // The list changes only when objects or components come, go or switch on and off.
        scene_ = &scene;
        sceneVersion_ = scene.version();
        systems_.clear();
        scene.visit([&](GameObject& o) {
            if (o.activeInHierarchy())
                for (ParticleSystem* p : o.getComponents<ParticleSystem>()) systems_.emplace_back(p);
            return true;
        });
    }
    const uint64_t frame = engine_.time().frameCount();
    const float dt = engine_.time().deltaTime();
    const float density = engine_.quality().current().particleDensity;
    for (const Ref<ParticleSystem>& r : systems_)
        if (ParticleSystem* p = r.get(); p && p->isActiveAndEnabled() && p->simulatedFrame() != frame) p->simulate(dt, density);
    // Messages only once every system has moved; a handler may destroy or switch off anything.
    const std::vector<Ref<ParticleSystem>> systems = systems_;
    for (const Ref<ParticleSystem>& r : systems)
        if (ParticleSystem* p = r.get()) p->sendCollisionMessages();
}

} // namespace rb
