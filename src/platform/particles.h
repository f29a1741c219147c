// Particle systems (grass, snow, fire, smoke, wheel dust) and skid marks: simulated on the CPU,
// drawn by the renderer as camera-facing sprites and as a ground-hugging ribbon mesh.
#pragma once

#include "platform/mesh.h"
#include "platform/object.h"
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
};

class ParticleSystem : public Component {
public:
    bool playOnAwake = true;
    bool looping = true;
    float duration = 5;          // seconds of emission per cycle when not looping
    float emissionRate = 10;     // particles per second
    float rateOverDistance = 0;  // particles per metre the emitter moves (wheel dust)
    int maxParticles = 1000;
    Vec2 startLifetime{1, 2};    // random range, seconds
    Vec2 startSpeed{1, 2};
    Vec2 startSize{0.5f, 1};
    Vec2 startRotation{0, 360};  // degrees
    Vec2 angularVelocity{0, 0};  // degrees per second
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0};  // colour over the lifetime: start -> end (multiplied)
    float endSize = 1;           // size multiplier at the end of the lifetime
    float gravityModifier = 0;   // times 9.81 m/s^2 downwards
    float drag = 0;              // velocity damping per second
    ParticleShape shape = ParticleShape::Cone;
    float radius = 0.5f;
    float angle = 25;            // cone half-angle, degrees; the cone opens along the object's forward
    Vec3 boxSize{1, 1, 1};
    ParticleSpace simulationSpace = ParticleSpace::World;
    std::shared_ptr<Material> material; // none: the built-in particle material with `texture`
    std::shared_ptr<Texture> texture;
    bool additive = false;              // built-in material: additive instead of alpha blending
    uint32_t randomSeed = 0;            // 0: seeded from the object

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
    // emission and the particle budget.
    void simulate(float dt, float density = 1);

    void start() override;

private:
    float uniform(float a, float b);
    void spawn(Vec3 position, Vec3 velocity);
    std::vector<Particle> particles_;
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
    int maxMarks = 1024;       // sections kept; the oldest are reused
    float markWidth = 0.3f;
    float groundOffset = 0.02f; // lifted off the ground along the normal
    float minDistance = 0.25f;  // a section closer than this to the last one is skipped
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
