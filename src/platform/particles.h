// Particle systems (grass, snow, fire, smoke, wheel dust) and skid marks: simulated on the CPU, and
// optionally colliding with the physics world; drawn by the renderer as sprites and a ribbon mesh.
#pragma once

#include "platform/mesh.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rb {

class Material;
class Texture;

enum class ParticleShape { Point, Sphere, Hemisphere, Cone, Box };
enum class ParticleSpace { Local, World };

struct Particle {
    Vec3 position{0}; // in the system's simulation space
    Vec3 velocity{0};
    float age = 0, lifetime = 1;
    float size = 1, rotation = 0, angularVelocity = 0;
    Color color{1, 1, 1, 1}; // start colour of this particle
    bool inContact = false;  // touched a collider during the last step (collision on)
};

class ParticleSystem;

// One particle hitting a collider, as both the emitter's object and the hit object hear it.
// Pointers are valid during the callback only; keep Ref<> handles to hold on to anything.
struct ParticleCollision {
    ParticleSystem* particleSystem = nullptr; // whose particle it was
    Collider* collider = nullptr;             // what it hit
    Rigidbody* rigidbody = nullptr;           // the hit collider's rigid body, if it has one
    GameObject* gameObject = nullptr;         // the hit collider's object
    Vec3 point{0};                            // world contact point on the collider's surface
    Vec3 normal{0};                           // world surface normal there, pointing out of the collider
    Vec3 velocity{0};                         // the particle's world velocity just before the hit
    bool killed = false;                      // the hit ended the particle's life
};

// Components that want particle collision messages implement this next to Component. They hear
// the hits of the particle systems on their own object, and the hits their object (or a collider
// of its rigid body) takes from any particle system. A component on an object that both emits and
// is hit hears each hit once.
class ParticleCollisionHandler {
public:
    virtual ~ParticleCollisionHandler() = default;
    virtual void onParticleCollision(const ParticleCollision& collision) = 0;
};

class ParticleSystem : public Component {
public:
    bool playOnAwake = true;
    bool looping = true;
    float duration = 5;         // seconds of emission per cycle when not looping
    float emissionRate = 10;    // particles per second
    float rateOverDistance = 0; // particles per metre the emitter moves (wheel dust)
    int maxParticles = 1000;
    Vec2 startLifetime{1, 2}; // random range, seconds
    Vec2 startSpeed{1, 2};
    Vec2 startSize{0.5f, 1};
    Vec2 startRotation{0, 360}; // degrees
    Vec2 angularVelocity{0, 0}; // degrees per second
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0}; // colour over the lifetime: start -> end (multiplied)
    float endSize = 1;          // size multiplier at the end of the lifetime
    float gravityModifier = 0;  // times 9.81 m/s^2 downwards
    float drag = 0;             // velocity damping per second
    ParticleShape shape = ParticleShape::Cone;
    float radius = 0.5f;
    float angle = 25; // cone half-angle, degrees; the cone opens along the object's forward
    Vec3 boxSize{1, 1, 1};
    ParticleSpace simulationSpace = ParticleSpace::World;
    std::shared_ptr<Material> material; // none: the built-in particle material with `texture`
    std::shared_ptr<Texture> texture;
    bool additive = false;   // built-in material: additive instead of alpha blending
    uint32_t randomSeed = 0; // 0: seeded from the object

    // World collision (off by default). Each step a particle moves, a ray or a sphere of its
    // radius is cast along its path against the colliders on the `collidesWith` layers (terrain,
    // meshes, rigid bodies; the emitter's own colliders too; trigger volumes never), so it cannot
    // tunnel through thin walls at any speed. On a hit it bounces off the surface, and the first
    // touch after free flight is a hit: it costs lifetime, may kill the particle and raises a
    // collision message. A particle resting on or sliding along a surface keeps touching it
    // without further hits. Particles do not push rigid bodies.
    bool collision = false;
    uint32_t collidesWith = kDefaultRaycastLayers; // layer mask (bit n: layer n)
    float bounce = 0.5f;                           // 0..1: share of the speed into the surface kept, reversed
    float dampen = 0;                              // 0..1: share of the speed along the surface lost per hit (sliding: use drag)
    float lifetimeLoss = 0;                        // 0..1: share of its lifetime a particle loses per hit (1: dies)
    float minKillSpeed = 0;                        // a particle slower than this (m/s) on a surface dies (0: never)
    // Collision radius = radiusScale x half the particle's size. 0 casts a ray from the particle's
    // centre: far cheaper (a sphere cast costs some twenty rays), and right for sparks and dust.
    float radiusScale = 0;
    int maxCollisionEvents = 32; // messages per step at most; hits beyond still bounce

    void play();
    // Stops emitting; the particles alive live out their time unless `clear`.
    void stop(bool clear = false);
    void stopEmitting() { stop(false); }
    void clear() { particles_.clear(); }
    // Emits `count` particles now from the shape.
    void emit(int count);
    // Emits `count` particles at a world position with a world velocity (plus the start speed spread).
    void emit(Vec3 position, Vec3 velocity, int count);
    bool isPlaying() const { return playing_ || !particles_.empty(); }
    bool isEmitting() const { return playing_; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }

    // Engine: advances the system by dt seconds; `density` (0..1, from the quality preset) scales
    // emission and the particle budget. With `collision` on and a physics world present the
    // particles collide, and the hits wait for sendCollisionMessages.
    void simulate(float dt, float density = 1);
    // Engine: delivers the collision messages waiting since the last call, emitter side first,
    // then the hit object's. Safe against handlers that destroy or deactivate anything, this
    // system included (the rest of its messages are then dropped).
    void sendCollisionMessages();
    // Hits in the last step (messages or not) and messages waiting to be sent.
    int collisionsLastStep() const { return collisionsLastStep_; }
    int pendingCollisionMessages() const { return static_cast<int>(pendingHits_.size()); }
    // The frame count of the last simulate call (the engine steps each system once a frame).
    uint64_t simulatedFrame() const { return simulatedFrame_; }

    void start() override;

private:
    struct PendingHit {
        Ref<Collider> collider;
        Vec3 point{0}, normal{0}, velocity{0};
        bool killed = false;
    };
    float uniform(float a, float b);
    void spawn(Vec3 position, Vec3 velocity);
    void collide(float dt);
    std::vector<Particle> particles_;
    std::vector<PendingHit> pendingHits_;
    int collisionsLastStep_ = 0;
    uint64_t simulatedFrame_ = ~0ull;
    bool playing_ = false;
    float time_ = 0, pending_ = 0;
    Vec3 lastPosition_{0};
    bool havePosition_ = false;
    uint64_t rng_ = 0;
};

// Tyre marks: a ring of ribbon sections in world space. A wheel that slides calls addSkidMark each
// step with the index it got last time, so consecutive sections join into one strip.
class SkidMarks : public Component {
public:
    int maxMarks = 1024; // sections kept; the oldest are reused
    float markWidth = 0.3f;
    float groundOffset = 0.02f;         // lifted off the ground along the normal
    float minDistance = 0.25f;          // a section closer than this to the last one is skipped
    std::shared_ptr<Material> material; // none: the built-in transparent material with `texture`
    std::shared_ptr<Texture> texture;

    // Adds a section at `position` on ground with `normal`, with opacity `intensity` (0..1),
    // continuing from section `lastIndex` (-1 starts a new strip). Returns the index to pass next
    // time, or lastIndex when the section was too close to the previous one.
    int addSkidMark(Vec3 position, Vec3 normal, float intensity, int lastIndex);
    void clearMarks();
    // World-space geometry of every strip (vertex colours carry the opacity).
    const std::shared_ptr<Mesh>& mesh();

private:
    struct Section {
        Vec3 position{0}, normal{0}, tangent{0}, left{0}, right{0};
        float intensity = 0;
        int lastIndex = -1;
    };
    void rebuild();
    std::vector<Section> sections_;
    int next_ = 0;
    bool dirty_ = false;
    std::shared_ptr<Mesh> mesh_ = std::make_shared<Mesh>();
};

template <> struct FieldCodec<ParticleShape> {
    static void read(const Json& j, ParticleShape& v, const FieldContext& ctx);
    static Json write(const ParticleShape& v);
    static std::string print(const ParticleShape& v);
};
template <> struct FieldCodec<ParticleSpace> {
    static void read(const Json& j, ParticleSpace& v, const FieldContext& ctx);
    static Json write(const ParticleSpace& v);
    static std::string print(const ParticleSpace& v);
};

} // namespace rb
