// Particles against the physics world, headless and windowed: bouncing and dying on every kind of
// ground, layer masks and triggers, messages on both sides, handlers that destroy things, the cap.
#include "engine/backends/backends.h"
#include "engine/physics/physics_types.h"
#include "gl_fixture.h"
#include "platform/mesh.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "support/test_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace rb;

namespace {

// Records the particle collisions its object hears; `then` runs after each one is recorded.
class HitLog final : public Component, public ParticleCollisionHandler {
public:
    // The names are copied as strings when the message arrives, so they stay readable after a test
    // has destroyed the objects that the pointers in `hit` refer to.
    struct Entry {
        ParticleCollision hit;
        std::string emitter, other;
        uint64_t frame = 0;
    };
    // The entry is stored before `then` is called, because `then` may destroy the emitter, the hit
    // object or the owner of this log. Nothing of this component is touched after that call.
    void onParticleCollision(const ParticleCollision& c) override {
        entries.push_back({c, c.particleSystem->gameObject().name(), c.gameObject->name(), engine().time().frameCount()});
        if (then) then(c);
    }
    std::vector<Entry> entries;
    std::function<void(const ParticleCollision&)> then;
};

void registerHitLog() {
    // The static initialiser runs once per process, so the tests can each call this function while
    // the type is added to the shared registry a single time.
    static bool once = [] {
        TypeRegistry::instance().add<HitLog>("HitLog");
        return true;
    }();
    (void)once;
}

struct ParticleWorld : ::testing::Test {
    ParticleWorld() {
        // The HitLog type is registered first, then the backends are set up on the engine, then
        // the physics. The destructor releases the last two in the opposite order while `t` still
        // exists.
        registerHitLog();
        backends = DeviceBackends::headless(*t.engine);
        physics = createPhysics(*t.engine);
    }
    ~ParticleWorld() override {
        physics.reset();
        backends.reset();
    }
    Scene& scene() { return t.engine->scene(); }
    Physics& world() { return t.engine->physics(); }

    GameObject& object(const std::string& name, Vec3 position, int layer = layers::Default) {
        GameObject& o = scene().createObject(name);
        o.transform().setPosition(position);
        o.setLayer(layer);
        return o;
    }
    // A static 20 x 20 m slab whose top face is at y = top.
    GameObject& slab(const std::string& name, float top, float thickness = 1, int layer = layers::Default) {
        // The box is centred half its thickness below the wanted top: top 0 and thickness 1 put
        // the centre at -0.5, so the box spans -1 to 0.
        GameObject& o = object(name, Vec3(0, top - thickness / 2, 0), layer);
        o.addComponent<BoxCollider>().setSize(Vec3(20, thickness, 20));
        return o;
    }
    // A system that emits only when told, with no spread, no gravity and long-lived particles.
    ParticleSystem& emitter(const std::string& name, Vec3 position, float size = 0.2f, float radiusScale = 0) {
        // With playOnAwake off and a zero rate, emit() is the only source of particles, so tests
        // can assert exact counts. The 10 s lifetime outlasts the longest run here, 300 frames or
        // 5 s, so a particle that vanishes was killed by a collision setting. A radiusScale of 0
        // makes the particle collide as a point, and 1 as a sphere of half its size.
        GameObject& o = object(name, position);
        auto& ps = o.addComponent<ParticleSystem>();
        ps.playOnAwake = false;
        ps.emissionRate = 0;
        ps.startSpeed = {0, 0};
        ps.startSize = {size, size};
        ps.startLifetime = {10, 10};
        ps.endSize = 1;
        ps.gravityModifier = 0;
        ps.collision = true;
        ps.radiusScale = radiusScale;
        return ps;
    }
    void frames(int n) { t.frames(n); }

    test::TempAssets assets;
    // Built from `assets`, so it must be declared after it. Being declared before the backends and
    // physics, it also outlives them.
    test::TestEngine t{assets};
    std::unique_ptr<DeviceBackends> backends;
    std::unique_ptr<System> physics;
};

// Frame length behind the expected distances: 30 frames are 0.5 s.
constexpr float kFrame = 1.0f / 60;

} // namespace

TEST_F(ParticleWorld, ParticlesBounceOffAStaticBoxWithoutPassingThrough) {
    // In the last two cases a particle covers 5 m a frame at 300 m/s against a plate 2 cm thick.
    // Comparing only its positions before and after a step would miss the plate, so the whole path
    // has to be tested.
    struct Case {
        const char* name;
        float bounce, dampen, size, radiusScale, thickness;
        Vec3 velocity;
    } cases[] = {
        {"ray, dead stop", 0, 0, 0.2f, 0, 1, {0, -10, 0}},
        {"ray, half bounce", 0.5f, 0, 0.2f, 0, 1, {0, -10, 0}},
        {"ray, elastic, sliding on", 1, 0, 0.2f, 0, 1, {3, -10, 0}},
        {"sphere, half bounce, half dampen", 0.5f, 0.5f, 0.4f, 1, 1, {4, -10, 2}},
        {"sphere, fast through a thin plate", 0.8f, 0, 0.2f, 1, 0.02f, {0, -300, 0}},
        {"ray, fast through a thin plate", 0.8f, 0, 0.2f, 0, 0.02f, {0, -300, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& floor = slab("Floor", 0, c.thickness);
        ParticleSystem& ps = emitter("Emitter", {0, 1, 0}, c.size, c.radiusScale);
        ps.bounce = c.bounce;
        ps.dampen = c.dampen;
        frames(1);
        ps.emit(Vec3(0, 1, 0), c.velocity, 5);
        // Lowest height the centre may reach above the floor: size 0.4 with radiusScale 1 gives
        // 0.2 m, while a ray case gives 0 and lets the centre touch the surface.
        const float radius = c.radiusScale * c.size / 2;
        bool hit = false;
        for (int f = 0; f < 40; ++f) {
            frames(1);
            ASSERT_EQ(ps.particleCount(), 5);
            // Checked in every frame, so a particle that dips through the floor and comes back is
            // caught as well. The 1 mm allows for rounding.
            for (const Particle& p : ps.particles()) ASSERT_GE(p.position.y, radius - 1e-3f) << "frame " << f;
            // Only the first contact is compared with the emitted velocity, since a particle
            // stopped dead can go on touching the floor. All five start at the same point with the
            // same velocity, so they must hit in the same step.
            if (ps.collisionsLastStep() > 0 && !hit) {
                hit = true;
                EXPECT_EQ(ps.collisionsLastStep(), 5);
                // Into the surface reversed and scaled by bounce, along it scaled by 1 - dampen.
                const Vec3 v = ps.particles()[0].velocity;
                // For example (4, -10, 2) with bounce 0.5 and dampen 0.5 leaves as (2, 5, 1).
                EXPECT_NEAR(v.y, -c.velocity.y * c.bounce, 1e-3f);
                EXPECT_NEAR(v.x, c.velocity.x * (1 - c.dampen), 1e-3f);
                EXPECT_NEAR(v.z, c.velocity.z * (1 - c.dampen), 1e-3f);
            }
        }
        // Without this check, a case in which nothing ever touched the floor would pass.
        EXPECT_TRUE(hit);
        // Each case removes its floor and emitter and runs one more frame, so the next case does
        // not collide with leftovers.
        scene().destroyNow(floor);
        scene().destroyNow(ps.gameObject());
        frames(1);
    }
}

TEST_F(ParticleWorld, TerrainMeshesAndRigidBodiesStopParticlesToo) {
    enum class Kind { Terrain, Mesh, Body, ChildOfBody };
    const Kind kinds[] = {Kind::Terrain, Kind::Mesh, Kind::Body, Kind::ChildOfBody};
    for (Kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Every ground has its top at y = 0 around the origin.
        GameObject& ground = object("Ground", {0, 0, 0}, layers::Terrain);
        // `hitObject` is the object that carries the collider and `body` the rigid body the
        // message must name. They differ from the plain ground and null only in the body cases.
        GameObject* hitObject = &ground;
        Rigidbody* body = nullptr;
        switch (kind) {
        case Kind::Terrain: {
            auto data = std::make_shared<TerrainData>();
            // Eleven samples 2 m apart make ten gaps, a 20 m square with 11 x 11 = 121 heights.
            // The terrain extends from its corner, so it is moved by -10 on x and z to put the
            // origin in the middle.
            data->width = data->depth = 11;
            data->spacing = 2;
            data->heights.assign(121, 0.0f);
            ground.transform().setPosition({-10, 0, -10});
            ground.addComponent<TerrainCollider>().setTerrainData(data);
            break;
        }
        case Kind::Mesh: {
            auto mesh = std::make_shared<Mesh>();
            mesh->vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
            // This index order makes both triangles face up, matching the upward normal expected
            // below; the cross product of the first and second edge from vertex 0 points along +y.
            mesh->triangles = {0, 2, 1, 0, 3, 2};
            mesh->recalculateBounds();
            ground.addComponent<MeshCollider>().setSharedMesh(mesh);
            break;
        }
        case Kind::Body:
        case Kind::ChildOfBody: {
            // A kinematic body so it stays put; the collider on a child when asked.
            ground.transform().setPosition({0, -0.5f, 0});
            body = &ground.addComponent<Rigidbody>();
            body->setIsKinematic(true);
            if (kind == Kind::ChildOfBody) {
                // The part sits at the parent's origin, so its box fills the same space as in the
                // plain body case and only the owner of the collider changes.
                hitObject = &scene().createObject("Part", &ground.transform());
                hitObject->transform().setLocalPosition({0, 0, 0});
            }
            hitObject->addComponent<BoxCollider>().setSize({20, 1, 20});
            break;
        }
        }
        auto& groundLog = ground.addComponent<HitLog>();
        ParticleSystem& ps = emitter("Emitter", {0, 1, 0});
        ps.bounce = 0.5f;
        frames(2);
        // From 1 m up at 6 m/s it lands after about 10 frames and, with no gravity, keeps rising
        // at 3 m/s, so exactly one hit is due in 30 frames. The point x = z = 1 lies on the
        // diagonal shared by the two mesh triangles, so a hit on an edge must also be reported
        // once.
        ps.emit(Vec3(1, 1, 1), Vec3(0, -6, 0), 1);
        frames(30);
        ASSERT_EQ(ps.particleCount(), 1);
        EXPECT_GE(ps.particles()[0].position.y, -1e-3f);
        EXPECT_GT(ps.particles()[0].velocity.y, 0);
        // The body's object hears hits on its child's collider.
        ASSERT_EQ(groundLog.entries.size(), 1u);
        const ParticleCollision& h = groundLog.entries[0].hit;
        EXPECT_EQ(h.gameObject, hitObject);
        EXPECT_EQ(h.rigidbody, body);
        EXPECT_NEAR(h.point.y, 0, 1e-2f);
        EXPECT_NEAR(h.normal.y, 1, 1e-3f);
        scene().destroyNow(ground);
        scene().destroyNow(ps.gameObject());
        frames(1);
    }
}

TEST_F(ParticleWorld, LifetimeLossCountsTheFirstTouchOnlyAndOneKills) {
    slab("Floor", 0);
    auto& floorLog = scene().find("Floor")->addComponent<HitLog>();
    ParticleSystem& once = emitter("Once", {0, 1, 0});
    once.lifetimeLoss = 1;
    ParticleSystem& rest = emitter("Rest", {2, 1, 0});
    // The loss is a share of the whole lifetime: 0.25 of 10 s adds 2.5 s to the age at the first
    // touch. Zero bounce and full gravity then keep the particle lying on the floor.
    rest.lifetimeLoss = 0.25f;
    rest.bounce = 0;
    rest.gravityModifier = 1;
    frames(1);
    once.emit(Vec3(0, 0.5f, 0), Vec3(0, -10, 0), 3);
    rest.emit(Vec3(2, 0.5f, 0), Vec3(0, -10, 0), 1);
    frames(6); // both land within 0.1 s
    EXPECT_EQ(once.particleCount(), 0);
    ASSERT_EQ(rest.particleCount(), 1);
    const float ageAfterHit = rest.particles()[0].age;
    // Lying on the floor, the particle touches it every step but loses lifetime only once.
    frames(60);
    ASSERT_EQ(rest.particleCount(), 1);
    // One second of ordinary ageing and nothing more. Charging the loss at every touch would add
    // 2.5 s a step and kill the particle within a few frames.
    EXPECT_NEAR(rest.particles()[0].age, ageAfterHit + 1.0f, 0.05f);
    EXPECT_GT(ageAfterHit, 2.5f);
    EXPECT_LT(rest.particles()[0].position.y, 0.01f);
    EXPECT_GE(rest.particles()[0].position.y, 0);
    // A resting contact still counts as a collision in the step, although it sends no further
    // message; the single entry from "Rest" below shows the difference.
    EXPECT_EQ(rest.collisionsLastStep(), 1);
    int fromOnce = 0, fromRest = 0;
    for (const auto& e : floorLog.entries) {
        if (e.emitter == "Once") {
            ++fromOnce;
            // A particle killed by the hit is still reported, with `killed` set, even though it is
            // already gone from the system.
            EXPECT_TRUE(e.hit.killed);
        } else {
            ++fromRest;
            EXPECT_FALSE(e.hit.killed);
        }
    }
    EXPECT_EQ(fromOnce, 3);
    EXPECT_EQ(fromRest, 1);
    // A lively particle hops ever lower, comes to rest and then stays quiet.
    ParticleSystem& ball = emitter("Ball", {-2, 1, 0});
    // Dropped from 5 cm, it first lands after about 0.1 s, and each hop lasts 0.9 times the one
    // before. The hops add up to about 1.9 s, so the 180 frames (3 s) run past the point where it
    // settles.
    ball.bounce = 0.9f;
    ball.gravityModifier = 1;
    auto& ballLog = ball.gameObject().addComponent<HitLog>();
    frames(1);
    ball.emit(Vec3(-2, 0.05f, 0), Vec3(0, 0, 0), 1);
    frames(180);
    // Count once the ball has settled. Two more seconds on the floor must not add a single
    // message.
    const size_t hops = ballLog.entries.size();
    EXPECT_GT(hops, 3u);
    frames(120);
    EXPECT_EQ(ballLog.entries.size(), hops);
    ASSERT_EQ(ball.particleCount(), 1);
    EXPECT_LT(ball.particles()[0].position.y, 0.01f);
    // A slow particle after a hit dies when asked to.
    ParticleSystem& slow = emitter("Slow", {4, 1, 0});
    // It arrives at 10 m/s and would leave at 1 m/s, below minKillSpeed 2, so the first hit ends
    // it although lifetimeLoss plays no part.
    slow.bounce = 0.1f;
    slow.minKillSpeed = 2;
    frames(1);
    slow.emit(Vec3(4, 0.5f, 0), Vec3(0, -10, 0), 2);
    frames(6);
    EXPECT_EQ(slow.particleCount(), 0);
}

TEST_F(ParticleWorld, SlidingParticlesAreDampenedOnceSlowedByDragAndEndedByMinKillSpeed) {
    slab("Floor", 0);
    ParticleSystem& ps = emitter("Skid", {0, 1, 0});
    ps.gravityModifier = 1;
    ps.bounce = 0;
    ps.dampen = 0.5f;
    auto& log = ps.gameObject().addComponent<HitLog>();
    frames(1);
    ps.emit(Vec3(0, 0.1f, 0), Vec3(4, -3, 0), 1);
    frames(10); // landed within 2 frames: half its speed along the floor is gone
    ASSERT_EQ(ps.particleCount(), 1);
    EXPECT_NEAR(ps.particles()[0].velocity.x, 2, 1e-3f);
    // Start of the measured slide: 30 frames at 2 m/s make 1 m. Dampening at every touch would
    // halve the speed each step and stop the particle almost at once.
    const float x0 = ps.particles()[0].position.x;
    frames(30); // sliding: touching every step, dampened no more
    EXPECT_NEAR(ps.particles()[0].velocity.x, 2, 1e-3f);
    EXPECT_NEAR(ps.particles()[0].position.x, x0 + 1, 1e-2f);
    EXPECT_NEAR(ps.particles()[0].position.y, 0, 2e-3f);
    EXPECT_EQ(log.entries.size(), 1u);
    // Drag slows it from 2 to 0.5 m/s in ln 4 / 2 = 0.69 s; then it dies on the floor.
    ps.drag = 2;
    ps.minKillSpeed = 0.5f;
    // After 36 frames (0.6 s) the speed is 2 x e^-1.2 = 0.60 m/s, still above the limit. After 12
    // more (0.8 s in all) it would be 0.40, so the kill must fall between the two checks.
    frames(36);
    EXPECT_EQ(ps.particleCount(), 1);
    frames(12);
    EXPECT_EQ(ps.particleCount(), 0);
}

TEST_F(ParticleWorld, MessagesReachTheEmitterAndTheHitObjectAfterTheFramesPhysics) {
    GameObject& floor = slab("Floor", 0);
    auto& floorLog = floor.addComponent<HitLog>();
    ParticleSystem& ps = emitter("Sprinkler", {3, 2, -1});
    auto& ownLog = ps.gameObject().addComponent<HitLog>();
    // A component that is not a handler and a disabled handler hear nothing.
    ps.gameObject().addComponent<BoxCollider>().setIsTrigger(true);
    auto& disabled = floor.addComponent<HitLog>();
    disabled.setEnabled(false);
    frames(1);
    // It falls 0.5 m at 8 m/s in 0.0625 s and drifts 2 x 0.0625 = 0.125 m along x, which gives the
    // contact at x = 3.125.
    ps.emit(Vec3(3, 0.5f, -1), Vec3(2, -8, 0), 1);
    frames(10);
    ASSERT_EQ(ownLog.entries.size(), 1u);
    ASSERT_EQ(floorLog.entries.size(), 1u);
    EXPECT_TRUE(disabled.entries.empty());
    // Both receivers get the same content: `gameObject` and `collider` name what was hit even in
    // the floor's own log, so a handler there finds the emitter through `particleSystem`.
    for (const HitLog* log : {&ownLog, &floorLog}) {
        const ParticleCollision& h = log->entries[0].hit;
        EXPECT_EQ(h.particleSystem, &ps);
        EXPECT_EQ(h.collider, floor.getComponent<BoxCollider>());
        EXPECT_EQ(h.gameObject, &floor);
        EXPECT_EQ(h.rigidbody, nullptr);
        EXPECT_EQ(log->entries[0].other, "Floor");
        // Where the line from (3, 0.5, -1) along (2, -8, 0) meets y = 0.
        EXPECT_NEAR(h.point.x, 3.125f, 1e-3f);
        EXPECT_NEAR(h.point.y, 0, 1e-3f);
        EXPECT_NEAR(h.point.z, -1, 1e-3f);
        EXPECT_NEAR(glm::length(h.normal - Vec3(0, 1, 0)), 0, 1e-3f);
        // The reported velocity is the one before the bounce, so a handler can judge how hard the
        // impact was.
        EXPECT_NEAR(glm::length(h.velocity - Vec3(2, -8, 0)), 0, 1e-3f);
        EXPECT_FALSE(h.killed);
    }
    // Both heard it in the same frame; by then the particle had already bounced.
    EXPECT_EQ(ownLog.entries[0].frame, floorLog.entries[0].frame);
    EXPECT_EQ(ps.pendingCollisionMessages(), 0);

    // A particle hitting its own emitter's object is heard there once.
    GameObject& wall = object("Wall", {0, 1, 5});
    // The wall is 0.2 m thick around z = 5, so its near face is at z = 4.9. From z = 4 at 5 m/s
    // the particle gets there in 0.18 s, within the 20 frames, and meets a normal along -z.
    wall.addComponent<BoxCollider>().setSize({4, 4, 0.2f});
    auto& wallLog = wall.addComponent<HitLog>();
    // Set up by hand because emitter() creates a new object, while here the system must share one
    // object with the collider it hits.
    auto& fountain = wall.addComponent<ParticleSystem>();
    fountain.playOnAwake = false;
    fountain.emissionRate = 0;
    fountain.startSpeed = {0, 0};
    fountain.collision = true;
    fountain.radiusScale = 0;
    frames(1);
    fountain.emit(Vec3(0, 1, 4), Vec3(0, 0, 5), 1);
    frames(20);
    ASSERT_EQ(wallLog.entries.size(), 1u);
    EXPECT_EQ(wallLog.entries[0].emitter, "Wall");
    EXPECT_EQ(wallLog.entries[0].other, "Wall");
    EXPECT_NEAR(wallLog.entries[0].hit.normal.z, -1, 1e-3f);
}

TEST_F(ParticleWorld, LayerMasksAndTriggersLetParticlesThrough) {
    struct Case {
        const char* name;
        int upperLayer;
        bool upperIsTrigger;
        uint32_t mask;
        bool hitsUpper;
    } cases[] = {
        {"default mask hits props", layers::Props, false, kDefaultRaycastLayers, true},
        {"mask without props", layers::Props, false, layerBit(layers::Terrain), false},
        {"Ignore Raycast is left out by default", layers::IgnoreRaycast, false, kDefaultRaycastLayers, false},
        {"every layer includes Ignore Raycast", layers::IgnoreRaycast, false, kAllLayers, true},
        {"a trigger never stops particles", layers::Props, true, kAllLayers, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& upper = slab("Upper", 0, 0.5f, c.upperLayer);
        upper.getComponent<BoxCollider>()->setIsTrigger(c.upperIsTrigger);
        // Lower lies on a layer that every mask in the table includes, so a particle let through
        // by Upper still ends in exactly one hit. At 10 m/s it reaches Upper after 6 frames and
        // Lower after 24, both within the 40.
        GameObject& lower = slab("Lower", -3, 1, layers::Terrain);
        ParticleSystem& ps = emitter("Emitter", {0, 1, 0});
        ps.collidesWith = c.mask;
        // Without a rebound the particle stays on the slab that stopped it, so its final height
        // confirms what the message says.
        ps.bounce = 0;
        auto& log = ps.gameObject().addComponent<HitLog>();
        frames(1);
        ps.emit(Vec3(0, 1, 0), Vec3(0, -10, 0), 1);
        frames(40);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].other, c.hitsUpper ? "Upper" : "Lower");
        ASSERT_EQ(ps.particleCount(), 1);
        EXPECT_NEAR(ps.particles()[0].position.y, c.hitsUpper ? 0.0f : -3.0f, 0.01f);
        scene().destroyNow(upper);
        scene().destroyNow(lower);
        scene().destroyNow(ps.gameObject());
        frames(1);
    }
}

TEST_F(ParticleWorld, HandlersMayDestroyOrSwitchOffAnythingMidDelivery) {
    // A result of 1 and 0 fixes the order within one hit: the emitter's object hears first, and
    // its handler cancels the delivery to the floor as well as the hits still waiting. Destruction
    // at the end of the frame cancels nothing, so all 20 reach both sides.
    enum class Act { DestroyEmitterNow, DestroyEmitterAtFrameEnd, DeactivateEmitter, DisableSystem, DestroyHitObjectNow, DestroyOtherEmitterNow };
    struct Case {
        const char* name;
        Act act;
        size_t emitterHears, floorHears; // of the 20 hits of one step
    } cases[] = {
        {"emitter destroyed now", Act::DestroyEmitterNow, 1, 0},
        {"emitter destroyed at the end of the frame", Act::DestroyEmitterAtFrameEnd, 20, 20},
        {"emitter deactivated", Act::DeactivateEmitter, 1, 0},
        {"system disabled", Act::DisableSystem, 1, 0},
        {"hit object destroyed now", Act::DestroyHitObjectNow, 1, 0},
        // A second system hitting the floor in the same step goes before its messages are out.
        {"the other emitter destroyed now", Act::DestroyOtherEmitterNow, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& floor = slab("Floor", 0);
        auto& floorLog = floor.addComponent<HitLog>();
        ParticleSystem& ps = emitter("Emitter", {0, 1, 0});
        GameObject& emitterObject = ps.gameObject();
        auto& log = emitterObject.addComponent<HitLog>();
        ParticleSystem& other = emitter("Other", {3, 1, 0});
        // These references give null once their object is destroyed, so the handler and the
        // clean-up at the end can ask what is left. The plain references above may no longer be
        // used by then.
        Ref<GameObject> otherRef(&other.gameObject());
        Ref<GameObject> emitterRef(&emitterObject), floorRef(&floor);
        // Counted outside the logs because a HitLog goes away with its object, and its entries
        // could not be read after a case that destroys it.
        size_t emitterHeard = 0, floorHeard = 0;
        floorLog.then = [&](const ParticleCollision&) { ++floorHeard; };
        log.then = [&, act = c.act](const ParticleCollision& h) {
            ++emitterHeard;
            switch (act) {
            case Act::DestroyEmitterNow: scene().destroyNow(emitterObject); break;
            case Act::DestroyEmitterAtFrameEnd: scene().destroy(emitterObject); break;
            case Act::DeactivateEmitter: emitterObject.setActive(false); break;
            case Act::DisableSystem: h.particleSystem->setEnabled(false); break;
            case Act::DestroyHitObjectNow: scene().destroyNow(*h.gameObject); break;
            case Act::DestroyOtherEmitterNow:
                // The first hit destroys the other emitter; the remaining 19 calls find null and
                // do nothing.
                if (GameObject* o = otherRef.get()) scene().destroyNow(*o);
                break;
            }
        };
        frames(1);
        ps.emit(Vec3(0, 0.5f, 0), Vec3(0, -10, 0), 20);
        // Same height and speed as the first burst, so both land in the same step and the other
        // system's hits are still waiting when it is destroyed. The floor must then hear 20
        // messages, not 40.
        if (c.act == Act::DestroyOtherEmitterNow) other.emit(Vec3(3, 0.5f, 0), Vec3(0, -10, 0), 20);
        frames(10); // the 20 particles hit in one step; the frames after run on
        EXPECT_EQ(emitterHeard, c.emitterHears);
        EXPECT_EQ(floorHeard, c.floorHears);
        if (GameObject* o = emitterRef.get()) scene().destroyNow(*o);
        if (GameObject* o = floorRef.get()) scene().destroyNow(*o);
        if (GameObject* o = otherRef.get()) scene().destroyNow(*o);
        frames(1);
    }
}

TEST_F(ParticleWorld, MessagesPerStepAreCappedWhileEveryParticleStillBounces) {
    struct Case {
        // The cap limits messages, not collisions: 0 silences them, 10 lets ten of the 200
        // through, and 1000 is above the number of hits, so all 200 arrive.
        int cap;
        size_t heard;
    } cases[] = {{0, 0}, {10, 10}, {1000, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        GameObject& floor = slab("Floor", 0);
        ParticleSystem& ps = emitter("Fountain", {0, 1, 0});
        ps.maxCollisionEvents = c.cap;
        ps.bounce = 1;
        auto& log = ps.gameObject().addComponent<HitLog>();
        frames(1);
        // The particles stand 5 cm apart from x = -5 to 4.95, well inside the 20 m slab, and at
        // one height, so all 200 hit in the same step.
        for (int i = 0; i < 200; ++i) ps.emit(Vec3(-5 + 0.05f * static_cast<float>(i), 0.5f, 0), Vec3(0, -10, 0), 1);
        int hitFrame = -1;
        // Stops at the first frame with hits, because collisionsLastStep describes only the latest
        // step. The fall of 0.5 m at 10 m/s takes 0.05 s, about three frames.
        for (int f = 0; f < 10 && hitFrame < 0; ++f) {
            frames(1);
            if (ps.collisionsLastStep() > 0) hitFrame = f;
        }
        ASSERT_GE(hitFrame, 0);
        EXPECT_EQ(ps.collisionsLastStep(), 200);
        EXPECT_EQ(log.entries.size(), c.heard);
        // Every particle must have turned from -10 to 10 m/s, including those whose message was
        // dropped by the cap.
        for (const Particle& p : ps.particles()) EXPECT_NEAR(p.velocity.y, 10, 1e-3f);
        scene().destroyNow(floor);
        scene().destroyNow(ps.gameObject());
        frames(1);
    }
}

TEST_F(ParticleWorld, LocalSpaceParticlesCollideInTheWorld) {
    slab("Floor", 0);
    // Turned on its side and scaled: the particles live in the emitter's space.
    ParticleSystem& ps = emitter("Turned", {1, 2, 0});
    ps.simulationSpace = ParticleSpace::Local;
    ps.bounce = 0.5f;
    ps.transform().setEulerAngles({0, 0, 90});
    ps.transform().setLocalScale({2, 2, 2});
    frames(1);
    // The expected rebound straight up shows that this direction is taken as world down. Read in
    // the emitter's turned space it would point along world x, and the particle would never meet
    // the floor.
    ps.emit(Vec3(1, 1, 0), Vec3(0, -5, 0), 1);
    for (int f = 0; f < 30; ++f) {
        frames(1);
        // Local particles store positions relative to the emitter, so they have to be brought into
        // the world before they can be compared with the floor at y = 0.
        const Vec3 w = ps.transform().transformPoint(ps.particles()[0].position);
        ASSERT_GE(w.y, -1e-3f) << "frame " << f;
    }
    // The stored velocity is local too: turn it by the emitter's rotation and multiply by its
    // scale of 2 to get metres per second in the world.
    const Vec3 wv = ps.transform().rotation() * (ps.particles()[0].velocity * 2.0f);
    EXPECT_NEAR(wv.y, 5, 1e-2f); // emitted at 5 m/s in a space twice as large: 10 m/s, halved
    EXPECT_NEAR(wv.x, 0, 1e-2f);
}

TEST_F(ParticleWorld, HeadlessEnginesStepParticlesOnceAFrame) {
    // No collision: plain flight at the frame's game time, and nothing without physics to hit.
    ParticleSystem& ps = emitter("Drift", {0, 0, 0});
    ps.collision = false;
    frames(1);
    ps.emit(Vec3(0, 0, 0), Vec3(1, 0, 0), 1);
    frames(30);
    // At 1 m/s, 30 frames make 0.5 m; a second step in each frame would make it 1 m.
    EXPECT_NEAR(ps.particles()[0].position.x, 30 * kFrame, 1e-4f);
    // With game time stopped, frames still run but the particle must stay exactly where it was.
    t.engine->time().setTimeScale(0);
    frames(5);
    EXPECT_NEAR(ps.particles()[0].position.x, 30 * kFrame, 1e-4f);
}

TEST_F(ParticleWorld, SceneFilesSetCollisionFieldsAndRefuseBadValues) {
    // The mask is written as a plain number: 512 is 1 << 9, the single bit that
    // layerBit(layers::Terrain) gives.
    assets.write("scenes/ok.json", R"({"objects": [{"name": "Sparks", "components": [{"type": "ParticleSystem",
        "collision": true, "collidesWith": 512, "bounce": 0.3, "dampen": 0.2, "lifetimeLoss": 0.5,
        "minKillSpeed": 0.4, "radiusScale": 0.5, "maxCollisionEvents": 4}]}]})");
    t.engine->loadNow("ok");
    const ParticleSystem& ps = *scene().find("Sparks")->getComponent<ParticleSystem>();
    EXPECT_TRUE(ps.collision);
    EXPECT_EQ(ps.collidesWith, layerBit(layers::Terrain));
    EXPECT_FLOAT_EQ(ps.bounce, 0.3f);
    EXPECT_FLOAT_EQ(ps.dampen, 0.2f);
    EXPECT_FLOAT_EQ(ps.lifetimeLoss, 0.5f);
    EXPECT_FLOAT_EQ(ps.minKillSpeed, 0.4f);
    EXPECT_FLOAT_EQ(ps.radiusScale, 0.5f);
    EXPECT_EQ(ps.maxCollisionEvents, 4);
    const ComponentType& type = ps.type();
    ASSERT_NE(type.field("collisionsLastStep"), nullptr);
    EXPECT_EQ(type.field("collidesWith")->print(ps), "512");

    // `value` is pasted into the JSON as it stands, which is why the wrongly typed entry brings
    // its own quotes. The others are numbers outside the range of their field.
    struct Bad {
        const char* field;
        const char* value;
    } bad[] = {{"bounce", "1.5"},       {"dampen", "-0.1"},           {"lifetimeLoss", "2"},   {"minKillSpeed", "-1"},
               {"radiusScale", "-0.5"}, {"maxCollisionEvents", "-3"}, {"collision", "\"yes\""}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.field);
        assets.write("scenes/bad.json", std::string(R"({"objects": [{"name": "Sparks", "components": [{"type": "ParticleSystem", ")") + b.field +
                                            "\": " + b.value + "}]}]}");
        try {
            // Loading has to throw. ADD_FAILURE records the error without throwing, so a load that
            // succeeds is not mistaken for a refusal by the catch below.
            t.engine->loadNow("bad");
            ADD_FAILURE() << "loaded";
        } catch (const ContentError& e) {
            // The message must name the offending field, so that whoever wrote the scene file can
            // find the mistake.
            EXPECT_NE(std::string(e.what()).find(b.field), std::string::npos) << e.what();
        }
    }
}

TEST(ParticleWindow, TheRendererAndTheSimulationStepParticlesOnceAFrameAndHitsArrive) {
    // This test does not use the ParticleWorld fixture, so it has to register HitLog itself before
    // adding one.
    registerHitLog();
    test::GlScene s(64, 48);
    ASSERT_TRUE(s.ok()) << s.error;
    auto physics = createPhysics(s.core());
    Scene& scene = s.core().scene();
    GameObject& floor = scene.createObject("Floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<BoxCollider>().setSize({20, 1, 20});
    auto& log = floor.addComponent<HitLog>();
    GameObject& fx = scene.createObject("Fx");
    auto& ps = fx.addComponent<ParticleSystem>();
    ps.playOnAwake = false;
    ps.emissionRate = 0;
    ps.startSpeed = {0, 0};
    ps.startLifetime = {10, 10};
    ps.collision = true;
    ps.radiusScale = 0;
    ps.bounce = 1;
    s.engine.frames(1);
    // Falling 0.99 m at 2 m/s takes 0.495 s, so the contact lies inside the 30th frame, not on a
    // frame boundary. Along x it moves at 1 m/s, which puts the hit at x = 0.495.
    ps.emit(Vec3(0, 0.99f, 0), Vec3(1, -2, 0), 1);
    // Stepped twice a frame it would be twice as far along x.
    s.engine.frames(30);
    ASSERT_EQ(ps.particleCount(), 1);
    EXPECT_NEAR(ps.particles()[0].position.x, 0.5f, 1e-3f);
    // Down onto the floor at 0.495 s and straight back up.
    s.engine.frames(15);
    // After 45 frames (0.75 s) it has risen for 0.255 s at 2 m/s, about 0.51 m. The time within
    // the step that remained after the contact must be used for the rebound, or the height would
    // fall short.
    EXPECT_NEAR(ps.particles()[0].position.y, 2 * (0.75f - 0.495f) + 1e-3f, 2e-3f);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_NEAR(log.entries[0].hit.point.x, 0.495f, 1e-3f);
    physics.reset();
}
