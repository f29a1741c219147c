// Physics throughput: steps per second for 1, 10 and 50 wheeled vehicles driving over a hilly
// heightfield at the default 0.02 s step, and line casts against that landscape.
#include "engine/core/engine_core.h"
#include "engine/physics/physics_types.h"
#include "platform/mesh.h"
#include "platform/physics.h"
#include "platform/time.h"
#include "support/test_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace rb {
namespace {

// A 1 km square of rolling hills on a 2 m grid.
std::shared_ptr<TerrainData> hills() {
    // 501 samples a side leave 500 gaps of 2 m, which makes the 1000 m square.
    auto t = std::make_shared<TerrainData>();
    t->width = t->depth = 501;
    t->spacing = 2;
    t->heights.resize(static_cast<size_t>(t->width) * static_cast<size_t>(t->depth));
    // Rows run along x, so sample (x, z) sits at z * width + x. The two waves add up to at most
    // 7.5 m above or below zero; the ray in addCar and the lines in BM_Linecast rely on that
    // bound.
    for (int z = 0; z < t->depth; ++z)
        for (int x = 0; x < t->width; ++x)
            t->heights[static_cast<size_t>(z * t->width + x)] =
                6 * std::sin(x * 0.045f) * std::cos(z * 0.037f) + 1.5f * std::sin((x + 2 * z) * 0.11f);
    return t;
}

// Member order matters: the engine is built from the assets and the physics from the engine, and
// destruction runs the other way. The wheel pointers in cars do not own their components.
struct Landscape {
    test::TempAssets assets;
    test::TestEngine engine{assets};
    std::unique_ptr<System> physics = createPhysics(*engine.engine);
    std::vector<std::vector<WheelCollider*>> cars;

    Landscape() {
        GameObject& g = engine.engine->scene().createObject("Terrain");
        g.setLayer(layers::Terrain);
        // The heightfield starts at its corner, so half its side is taken off to put the middle
        // sample, 250, at the origin.
        g.transform().setPosition(Vec3(-500, 0, -500));
        g.addComponent<TerrainCollider>().setTerrainData(hills());
    }
    Physics& world() { return engine.engine->physics(); }
    // A 1500 kg four-wheeled car, dropped onto the ground at (x, z).
    void addCar(float x, float z) {
        Scene& s = engine.engine->scene();
        GameObject& root = s.createObject("Car");
        root.setLayer(layers::Car);
        RaycastHit hit;
        // The ray starts at 100, well above the highest hill. If it hits nothing the car is placed
        // from height 0.
        const float y = world().raycast(Vec3(x, 100, z), Vec3(0, -1, 0), hit) ? hit.point.y : 0;
        root.transform().setPosition(Vec3(x, y + 0.3f, z));
        auto& box = root.addComponent<BoxCollider>();
        box.setSize(Vec3(1.8f, 0.8f, 4.2f));
        box.setCenter(Vec3(0, 0.85f, 0));
        auto& rb = root.addComponent<Rigidbody>();
        rb.setMass(1500);
        rb.setCenterOfMass(Vec3(0, 0.45f, 0.1f));
        std::vector<WheelCollider*> wheels;
        // The pair with positive z comes first because drive() steers only wheels 0 and 1.
        const Vec3 at[] = {{-0.8f, 0.525f, 1.3f}, {0.8f, 0.525f, 1.3f}, {-0.8f, 0.525f, -1.3f}, {0.8f, 0.525f, -1.3f}};
        for (const Vec3& p : at) {
            GameObject& w = s.createObject("Wheel", &root.transform());
            w.transform().setLocalPosition(p);
            auto& wc = w.addComponent<WheelCollider>();
            wc.suspensionSpring = {40000, 5000, 0.5f};
            wheels.push_back(&wc);
        }
        cars.push_back(wheels);
    }
    void drive(int step) {
        // Each car circles its start at about 40 km/h, weaving a little, so they keep moving over
        // the hills however long the benchmark runs.
        for (size_t i = 0; i < cars.size(); ++i) {
            Rigidbody* rb = cars[i][0]->attachedRigidbody();
            const float speed = glm::length(rb->velocity());
            // The angle swings between 6 and 18 and never changes sign, so a car keeps turning the
            // same way. Adding i shifts the phase from car to car.
            const float steer = 12 + 6 * std::sin(static_cast<float>(step) * 0.01f + static_cast<float>(i));
            for (size_t k = 0; k < 4; ++k) {
                // Below 11 m/s (39.6 km/h) the wheels pull, above 13 m/s (46.8 km/h) they brake,
                // and in between the car coasts, so motor and brake never work against each other.
                cars[i][k]->motorTorque = speed < 11 ? 300.0f : 0.0f;
                cars[i][k]->brakeTorque = speed > 13 ? 400.0f : 0.0f;
                if (k < 2) cars[i][k]->steerAngle = steer;
            }
        }
    }
};

void BM_WheeledVehicles(benchmark::State& state) {
    Landscape land;
    const int n = static_cast<int>(state.range(0));
    // Cars stand in rows of ten, 40 m apart: car 23 goes to x = 3 * 40 - 200 = -80, z = 2 * 40 -
    // 100 = -20.
    for (int i = 0; i < n; ++i) land.addCar(static_cast<float>((i % 10) * 40 - 200), static_cast<float>((i / 10) * 40 - 100));
    // Each frame advances by the fixed step, so an iteration counts as one step in the figures
    // below.
    const float dt = land.engine.engine->time().fixedDeltaTime();
    for (int i = 0; i < 100; ++i) land.engine.engine->frame(dt); // settle
    int step = 0;
    for (auto _ : state) {
        land.drive(step++);
        land.engine.engine->frame(dt);
    }
    // What the cars did, so a broken set-up cannot pass for a fast one.
    int grounded = 0;
    float speed = 0;
    for (auto& car : land.cars) {
        for (WheelCollider* w : car) grounded += w->isGrounded() ? 1 : 0;
        speed += glm::length(car[0]->attachedRigidbody()->velocity());
    }
    state.counters["grounded wheels"] = static_cast<double>(grounded) / static_cast<double>(4 * n);
    state.counters["mean km/h"] = 3.6 * speed / static_cast<double>(n);
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Simulated seconds per measured second: 1000 steps/s at 0.02 s would read 20. Without
    // UseRealTime the rate divides by CPU time.
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * dt, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WheeledVehicles)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// Ten cars among static props (trees, rocks, posts) spread over the landscape: what a step costs
// when the world holds many colliders that never move.
void BM_StaticProps(benchmark::State& state) {
    Landscape land;
    Scene& s = land.engine.engine->scene();
    const int props = static_cast<int>(state.range(0));
    for (int i = 0; i < props; ++i) {
        GameObject& p = s.createObject("Prop");
        p.setLayer(layers::Props);
        // Fixed multipliers scatter the props the same way in every run, within -450 to 449: prop
        // 1 gets x = 719 - 450 = 269 and z = 329 - 450 = -121.
        const float x = static_cast<float>((i * 7919) % 900 - 450), z = static_cast<float>((i * 104729) % 900 - 450);
        p.transform().setPosition(Vec3(x, 2, z));
        // No Rigidbody is added, which keeps the prop static.
        p.addComponent<BoxCollider>().setSize(Vec3(0.6f, 4, 0.6f));
    }
    for (int i = 0; i < 10; ++i) land.addCar(static_cast<float>(i * 40 - 200), 0);
    const float dt = land.engine.engine->time().fixedDeltaTime();
    for (int i = 0; i < 50; ++i) land.engine.engine->frame(dt);
    int step = 0;
    for (auto _ : state) {
        land.drive(step++);
        land.engine.engine->frame(dt);
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The row without props is the baseline; the other row's extra time is what the props cost.
BENCHMARK(BM_StaticProps)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_Linecast(benchmark::State& state) {
    Landscape land;
    for (int i = 0; i < 50; ++i) land.addCar(static_cast<float>((i % 10) * 40 - 200), static_cast<float>((i / 10) * 40 - 100));
    // The world is stepped once here and not in the loop, so only the queries are timed.
    land.engine.engine->frame(0.02f);
    float k = 0;
    RaycastHit hit;
    for (auto _ : state) {
        k += 0.37f;
        // Lines start within 300 m of the origin on each axis and reach at most 60 m further, so
        // they stay over the terrain. They fall from 40 to -20, from above the highest hill to
        // below the lowest valley, so each one must cross the ground.
        const Vec3 from(std::sin(k) * 300, 40, std::cos(k * 0.7f) * 300);
        benchmark::DoNotOptimize(land.world().linecast(from, from + Vec3(std::cos(k) * 60, -60, std::sin(k) * 60), hit));
    }
}
BENCHMARK(BM_Linecast);

} // namespace
} // namespace rb

BENCHMARK_MAIN();
