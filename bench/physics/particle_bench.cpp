// Particle collision cost: a fountain of about 2000 particles over a heightfield, stepped once a
// frame without collision, with ray casts and with sphere casts, messages going to a handler.
#include "engine/physics/physics_types.h"
#include "platform/mesh.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "support/test_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace rb {
namespace {

class CountHits final : public Component, public ParticleCollisionHandler {
public:
    void onParticleCollision(const ParticleCollision&) override { ++count; }
    long count = 0;
};

// 0: no collision, 1: a ray per particle, 2: a sphere of the particle's radius.
void BM_ParticleFountain(benchmark::State& state) {
    static bool once = [] {
        registerRenderTypes(TypeRegistry::instance());
        TypeRegistry::instance().add<CountHits>("CountHits");
        return true;
    }();
    (void)once;
    test::TempAssets assets;
    test::TestEngine engine{assets};
    std::unique_ptr<System> physics = createPhysics(*engine.engine);
    Scene& scene = engine.engine->scene();
    // 200 m of rolling ground on a 2 m grid around the origin.
    auto terrain = std::make_shared<TerrainData>();
    terrain->width = terrain->depth = 101;
    terrain->spacing = 2;
    terrain->heights.resize(101 * 101);
    for (int z = 0; z < 101; ++z)
        for (int x = 0; x < 101; ++x) terrain->heights[static_cast<size_t>(z * 101 + x)] = 0.8f * std::sin(x * 0.3f) * std::cos(z * 0.25f);
    GameObject& ground = scene.createObject("Ground");
    ground.setLayer(layers::Terrain);
    ground.transform().setPosition({-100, 0, -100});
    ground.addComponent<TerrainCollider>().setTerrainData(terrain);
    auto& groundHits = ground.addComponent<CountHits>();

    GameObject& fx = scene.createObject("Fountain");
    fx.transform().setPosition({0, 1, 0});
    fx.transform().setEulerAngles({-90, 0, 0}); // the cone opens upwards
    auto& ps = fx.addComponent<ParticleSystem>();
    ps.maxParticles = 2000;
    ps.emissionRate = 1000;
    ps.startLifetime = {2, 2};
    ps.startSpeed = {4, 8};
    ps.startSize = {0.2f, 0.3f};
    ps.angle = 35;
    ps.gravityModifier = 1;
    ps.randomSeed = 5;
    ps.collision = state.range(0) > 0;
    ps.radiusScale = state.range(0) == 2 ? 1.0f : 0.0f;
    ps.bounce = 0.4f;
    ps.maxCollisionEvents = 32;
    auto& ownHits = fx.addComponent<CountHits>();
    engine.engine->frame(1.0f / 60);
    const float dt = 1.0f / 60;
    for (int i = 0; i < 240; ++i) { // fill up: 2 s of emission
        ps.simulate(dt);
        ps.sendCollisionMessages();
    }
    long particles = 0, hits = 0;
    const long heardBefore = ownHits.count;
    for (auto _ : state) {
        ps.simulate(dt);
        ps.sendCollisionMessages();
        particles += ps.particleCount();
        hits += ps.collisionsLastStep();
    }
    const double steps = static_cast<double>(state.iterations());
    state.counters["particles/step"] = static_cast<double>(particles) / steps;
    state.counters["hits/step"] = static_cast<double>(hits) / steps;
    // Each message reaches the fountain and the ground: count the fountain's copies.
    state.counters["messages/step"] = static_cast<double>(ownHits.count - heardBefore) / steps;
    state.counters["ground heard"] = groundHits.count == ownHits.count ? 1 : 0;
    state.counters["particle steps/s"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
    physics.reset();
}
BENCHMARK(BM_ParticleFountain)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace rb
