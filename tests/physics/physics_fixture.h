// Test fixture for physics: a headless engine with a real Bullet world, and builders for the
// bodies, colliders and grounds the tests drop things on.
#pragma once

#include "engine/backends/backends.h"
#include "engine/physics/physics_types.h"
#include "engine/physics/physics_world.h"
#include "platform/mesh.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "support/test_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace rb::test {

// Records the messages its object receives.
class MessageLog final : public Component {
public:
    struct Entry {
        std::string what; // "enter", "exit", "collision"
        std::string other;
        Collision collision;
    };
    void onTriggerEnter(Collider& other) override { entries.push_back({"enter", other.gameObject().name(), {}}); }
    void onTriggerExit(Collider& other) override { entries.push_back({"exit", other.gameObject().name(), {}}); }
    void onCollisionEnter(const Collision& c) override { entries.push_back({"collision", c.gameObject->name(), c}); }
    int count(const std::string& what, const std::string& other = "") const {
        int n = 0;
        for (const auto& e : entries)
            if (e.what == what && (other.empty() || e.other == other)) ++n;
        return n;
    }
    const Entry* first(const std::string& what) const {
        for (const auto& e : entries)
            if (e.what == what) return &e;
        return nullptr;
    }
    std::vector<Entry> entries;
};

inline void registerTestTypes() {
    static bool once = [] {
        TypeRegistry::instance().add<MessageLog>("MessageLog");
        return true;
    }();
    (void)once;
}

// The game's scenes (the proving ground) also hold cameras, lights and meshes: an engine that loads
// them needs their types and asset loaders, and the generated materials and textures.
inline std::vector<std::filesystem::path> gameAssetRoots() {
    registerEngineTypes(TypeRegistry::instance());
    return {RB_ASSET_DIR, RB_GENERATED_DIR};
}

class PhysicsTest : public ::testing::Test {
protected:
    explicit PhysicsTest(std::vector<std::filesystem::path> roots = {}) {
        registerTestTypes();
        const bool gameAssets = !roots.empty();
        engine_ = std::make_unique<TestEngine>(assets_, std::move(roots));
        if (gameAssets) registerAssetLoaders(engine_->engine->assets());
        world_ = createPhysics(*engine_->engine);
    }
    ~PhysicsTest() override {
        world_.reset();
        engine_.reset();
    }

    EngineCore& engine() { return *engine_->engine; }
    Scene& scene() { return engine().scene(); }
    PhysicsWorld& world() { return static_cast<PhysicsWorld&>(engine().physics()); }
    Physics& physics() { return engine().physics(); }

    // Runs physics steps of the fixed step (one frame each).
    void steps(int n) {
        const float dt = engine().time().fixedDeltaTime();
        for (int i = 0; i < n; ++i) engine().frame(dt);
    }
    void seconds(float s) { steps(static_cast<int>(std::lround(s / engine().time().fixedDeltaTime()))); }

    GameObject& object(const std::string& name, Vec3 position, Transform* parent = nullptr) {
        GameObject& o = scene().createObject(name, parent);
        if (parent) o.transform().setLocalPosition(position);
        else o.transform().setPosition(position);
        return o;
    }
    BoxCollider& box(GameObject& o, Vec3 size, Vec3 center = Vec3(0)) {
        auto& b = o.addComponent<BoxCollider>();
        b.setSize(size);
        b.setCenter(center);
        return b;
    }
    Rigidbody& body(GameObject& o, float mass = 1) {
        auto& rb = o.addComponent<Rigidbody>();
        rb.setMass(mass);
        return rb;
    }
    // A static floor whose top is at y = top.
    GameObject& ground(float top = 0, float size = 200) {
        GameObject& g = object("Ground", Vec3(0, top - 0.5f, 0));
        g.setLayer(layers::Terrain);
        box(g, Vec3(size, 1, size));
        return g;
    }
    // A four-wheeled test car: 1500 kg box body, origin on the ground under the body's centre,
    // wheels of radius 0.4 on 0.25 m of travel resting at half travel.
    struct Car {
        GameObject* root;
        Rigidbody* rb;
        std::vector<WheelCollider*> wheels; // FL, FR, RL, RR
    };
    Car car(Vec3 position, float yawDegrees = 0) {
        Car c;
        c.root = &object("Car", position);
        c.root->transform().setEulerAngles(Vec3(0, yawDegrees, 0));
        c.root->setLayer(layers::Car);
        box(*c.root, Vec3(1.8f, 0.8f, 4.2f), Vec3(0, 0.85f, 0));
        c.rb = &body(*c.root, 1500);
        c.rb->setCenterOfMass(Vec3(0, 0.45f, 0.1f));
        const char* names[] = {"FL", "FR", "RL", "RR"};
        const Vec3 at[] = {{-0.8f, 0.525f, 1.3f}, {0.8f, 0.525f, 1.3f}, {-0.8f, 0.525f, -1.3f}, {0.8f, 0.525f, -1.3f}};
        for (int i = 0; i < 4; ++i) {
            GameObject& w = object(names[i], at[i], &c.root->transform());
            auto& wc = w.addComponent<WheelCollider>();
            wc.radius = 0.4f;
            wc.suspensionDistance = 0.25f;
            wc.suspensionSpring = {40000, 5000, 0.5f};
            c.wheels.push_back(&wc);
        }
        return c;
    }

    // A hilly heightfield of `cells` x `cells` cells `spacing` apart, corner at `origin`.
    std::shared_ptr<TerrainData> hills(int cells, float spacing, float amplitude) {
        auto t = std::make_shared<TerrainData>();
        t->width = t->depth = cells + 1;
        t->spacing = spacing;
        t->heights.resize(static_cast<size_t>(t->width) * static_cast<size_t>(t->depth));
        for (int z = 0; z < t->depth; ++z)
            for (int x = 0; x < t->width; ++x)
                t->heights[static_cast<size_t>(z * t->width + x)] =
                    amplitude * (std::sin(x * spacing * 0.045f) * std::cos(z * spacing * 0.037f) + 0.3f * std::sin((x + 2 * z) * spacing * 0.11f));
        return t;
    }

    TempAssets assets_;
    std::unique_ptr<TestEngine> engine_;
    std::unique_ptr<System> world_;
};

} // namespace rb::test
