// Body damage: one qualifying collision on a car body of 20 000 vertices (its dent, normals and
// bounds), without a collider, with a jeep-like collision shell (a few hundred vertices) rebuilt and
// with the whole body as its own collider; and one frame of the repair's spring-back.
#include "support/game_engine.h"

#include "platform/physics.h"
#include "platform/scene.h"
#include "vehicle/CarDamageCharp.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace rb;

namespace {

// A car-sized rounded tube of cols x rows vertices: 4.4 m long, 1.8 m wide, 1.5 m tall.
std::shared_ptr<Mesh> body(int cols, int rows) {
    auto m = std::make_shared<Mesh>();
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const float a = 6.2831853f * float(i) / float(cols);
            const float z = -2.2f + 4.4f * float(j) / float(rows - 1);
            m->vertices.push_back({0.9f * std::cos(a), 0.8f + 0.75f * std::sin(a), z});
        }
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const uint32_t a = uint32_t(j * cols + i), b = uint32_t(j * cols + (i + 1) % cols);
            const uint32_t c = a + uint32_t(cols), d = b + uint32_t(cols);
            m->triangles.insert(m->triangles.end(), {a, c, b, b, c, d});
        }
    m->recalculateNormals();
    m->recalculateBounds();
    return m;
}

enum class ColliderKind { None, Shell, WholeBody };

struct Rig {
    explicit Rig(ColliderKind kind) {
        t.frames(1);
        GameObject& car = t.engine->scene().createObject("Car");
        car.transform().setPosition({0, 50, 0});
        Rigidbody& rb = car.addComponent<Rigidbody>();
        rb.setUseGravity(false);
        rb.setCenterOfMass({0, 0.6f, 0});
        auto& mc = car.addComponent<MeshCollider>();
        if (kind == ColliderKind::Shell) mc.setSharedMesh(body(24, 16)); // 384 vertices, like a jeep's shell
        else mc.setSharedMesh(body(200, 100));
        GameObject& b = t.engine->scene().createObject("Body", &car.transform());
        auto& f = b.addComponent<MeshFilter>();
        f.sharedMesh = body(200, 100); // 20 000 vertices
        damage = &car.addComponent<CarDamageCharp>();
        damage->deformRadius = 0.8f;
        damage->maxDeform = 0.2f;
        damage->deformNoise = 0.005f;
        damage->multiplier = 0.12f;
        damage->DeformMeshes = {Ref<MeshFilter>(&f)};
        if (kind != ColliderKind::None) damage->DeformColliders = {Ref<MeshCollider>(&mc)};
        for (int k = 0; k < 4; ++k) {
            GameObject& n = t.engine->scene().createObject("Node" + std::to_string(k), &car.transform());
            n.transform().setLocalPosition({k < 2 ? -0.9f : 0.9f, 0.6f, k % 2 ? 2.2f : -2.2f});
            damage->DeformNodes.emplace_back(&n.transform());
        }
        t.frames(2);
        hit.relativeVelocity = {0, 0, -12};
        hit.contacts.push_back({car.transform().transformPoint({0.3f, 1.0f, 2.2f}), {0, 0, 1}, &mc, nullptr, 0});
        filter = &f;
    }
    test::GameEngine t;
    CarDamageCharp* damage = nullptr;
    MeshFilter* filter = nullptr;
    Collision hit;
};

void dent(benchmark::State& state, ColliderKind kind) {
    Rig rig(kind);
    size_t moved = 0;
    for (auto _ : state) {
        rig.damage->onCollisionEnter(rig.hit);
        benchmark::DoNotOptimize(rig.filter->mesh->vertices.data());
    }
    const auto& rest = rig.damage->meshData()[0].permaVerts;
    for (size_t k = 0; k < rest.size(); ++k) moved += rig.filter->mesh->vertices[k] != rest[k];
    state.counters["vertices"] = double(rest.size());
    state.counters["dented"] = double(moved);
}

void BM_Dent20kNoCollider(benchmark::State& state) { dent(state, ColliderKind::None); }
void BM_Dent20kWithShellRebuild(benchmark::State& state) { dent(state, ColliderKind::Shell); }
void BM_Dent20kWithWholeBodyCollider(benchmark::State& state) { dent(state, ColliderKind::WholeBody); }
BENCHMARK(BM_Dent20kNoCollider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dent20kWithShellRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dent20kWithWholeBodyCollider)->Unit(benchmark::kMicrosecond);

// One frame of the spring-back of a dented 20 000-vertex body with four loose parts.
void BM_RepairBounceFrame20k(benchmark::State& state) {
    Rig rig(ColliderKind::Shell);
    for (int k = 0; k < 5; ++k) rig.damage->onCollisionEnter(rig.hit);
    const std::vector<Vec3> dented = rig.filter->mesh->vertices;
    rig.damage->bounceBackSleepCap = 0; // never settles within the run: every frame walks every vertex
    for (auto _ : state) {
        state.PauseTiming();
        rig.filter->mesh->vertices = dented;
        rig.damage->DoBounce();
        state.ResumeTiming();
        rig.damage->update();
    }
}
BENCHMARK(BM_RepairBounceFrame20k)->Unit(benchmark::kMicrosecond);

} // namespace
