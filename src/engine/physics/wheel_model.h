// The wheel and tyre model: suspension, wheel spin, brakes and slip-curve tyre forces for the wheels
// of one body, solved as a small sequential-impulse system. No Bullet here: the ground comes through
// a WheelCaster and bodies are plain velocity states, so the model runs (and is tested) on its own.
#pragma once

#include "platform/physics.h"

#include <glm/mat3x3.hpp>

#include <span>
#include <vector>

namespace rb::wheels {

// ---------------------------------------------------------------------------------------------
// [Bodies] a rigid body as the solver sees it: velocities and inverse mass properties
// ---------------------------------------------------------------------------------------------

struct SolverBody {
    Vec3 v{0};
    Vec3 w{0};
    Vec3 com{0}; // world centre of mass
    float invMass = 0;
    glm::mat3 invInertia{0.0f}; // world axes
    const void* key = nullptr;  // the caller's body this state belongs to
    // Velocity the caller added for gravity this substep: the damper works on the velocity from
    // before it, or a resting car would sag by the damper's answer to one substep of gravity.
    Vec3 gravityDv{0};

    Vec3 pointVelocity(Vec3 p) const { return v + glm::cross(w, p - com); }
    void applyImpulse(Vec3 j, Vec3 p) {
        if (invMass == 0) return;
        v += j * invMass;
        w += invInertia * glm::cross(p - com, j);
    }
    // Inverse of the mass the body shows to an impulse along `dir` at `p`.
    float inverseMassAt(Vec3 dir, Vec3 p) const {
        if (invMass == 0) return 0;
        const Vec3 rxd = glm::cross(p - com, dir);
        return invMass + glm::dot(rxd, invInertia * rxd);
    }
};

// ---------------------------------------------------------------------------------------------
// [Ground] what the caster reports under a wheel
// ---------------------------------------------------------------------------------------------

// Where to look: the disc of the wheel slides from `top` down along `down` by up to `length`.
struct WheelQuery {
    Vec3 top{0};
    Vec3 down{0, -1, 0};
    Vec3 forward{0, 0, 1}; // the wheel's heading, steering included, at right angles to down
    float radius = 0.4f;
    float length = 0.25f;
};

struct GroundContact {
    bool hit = false;
    // Hub distance below `top` at which the tyre touches; below 0 when the ground reaches above the
    // wheel's fully compressed position (the wheel has bottomed out).
    float travel = 0;
    Vec3 point{0};
    Vec3 normal{0, 1, 0};
    Collider* collider = nullptr;
    // A dynamic body under the wheel (its state filled by the caster); null for static ground.
    const void* body = nullptr;
    SolverBody bodyState;
};

class WheelCaster {
public:
    virtual ~WheelCaster() = default;
    virtual bool cast(const WheelQuery& query, GroundContact& contact) = 0;
};

// ---------------------------------------------------------------------------------------------
// [Wheel data] tuning, inputs and per-step state kept apart
// ---------------------------------------------------------------------------------------------

struct WheelTuning {
    float radius = 0.4f;
    float mass = 20;
    float suspensionDistance = 0.25f;
    float forceAppPointDistance = 0;
    float dampingRate = 0.25f;
    JointSpring spring;
    WheelFrictionCurve forward{1, 1, 2, 0.8f, 1};
    WheelFrictionCurve sideways{0.6f, 1, 1.6f, 0.8f, 1};
    float gripScale = 1;

    float inertia() const;
};

struct WheelInput {
    float motorTorque = 0;
    float brakeTorque = 0;
};

struct WheelState {
    float angularVelocity = 0; // rad/s about the axle, positive rolling forward
    float spinAngle = 0;       // radians, for the visual wheel
    float travel = 0;          // current hub travel below the fully compressed position
    bool grounded = false;
    GroundContact contact;
    Vec3 forwardDir{0, 0, 1}, sidewaysDir{1, 0, 0};
    float load = 0;
    float bumpLoad = 0; // part of the load the bump stop carried
    float forwardSlip = 0, sidewaysSlip = 0;
    float sprungMass = 0;
    // Low-speed hold: where the tyre was planted when the car came to rest.
    bool anchored = false;
    Vec3 anchor{0};
};

struct Wheel {
    WheelTuning tuning;
    WheelInput input;
    WheelQuery query; // filled by the caller before each substep
    WheelState state;
};

struct SolverSettings {
    int iterations = 8;
    // Below this tyre speed over the ground the grip blends towards the curve's peak, so a car that
    // stops is held by static friction instead of creeping on tiny slips.
    float holdSpeed = 0.8f;
    // Below this speed a planted tyre is anchored: drift from the anchor is pulled back.
    float anchorSpeed = 0.15f;
    float anchorBias = 0.2f;
    float maxSpin = 400; // rad/s
    float bumpBias = 0.3f;
    // Past full compression the tyre and the stop's rubber give a little more: the stop holds up to
    // bumpStopGees times the wheel's share of the weight at its start, rising with the square of
    // how far it is squeezed to bumpStopFullGees at bumpStopReach metres. A heavy landing runs
    // through it over several substeps; what it cannot stop the chassis takes when it touches down.
    float bumpStopGees = 12;
    float bumpStopFullGees = 80;
    float bumpStopReach = 0.2f;
    // The stop only resists; squeezed in at rest it eases the wheel out no faster than this (m/s).
    float bumpStopPush = 0.2f;
    // Share of its force the bump rubber gives back springing out, and the fastest the suspension
    // lifts the body while it comes up out of the bump zone (m/s).
    float rubberReturn = 0.3f;
    float reboundSpeed = 1.0f;
};

// ---------------------------------------------------------------------------------------------
// [Steps]
// ---------------------------------------------------------------------------------------------

// One substep of `h` seconds for the wheels of one body. bodies[0] is the body the wheels hang on;
// dynamic ground bodies the caster reports are appended (matched by key). Gravity is not applied
// here: the caller integrates it into the body first so the held car sees it in the same solve.
void stepWheels(std::span<Wheel> wheels, std::vector<SolverBody>& bodies, WheelCaster& caster, Vec3 gravity, float h,
                const SolverSettings& settings = {});

// Share of the body's mass each wheel carries at rest, from the wheels' positions around the centre
// of mass (body-local, x right, z forward): the least-squares split that balances both axes.
std::vector<float> sprungMasses(float mass, Vec3 centerOfMass, const std::vector<Vec3>& wheelTops);

// Substeps a physics step of `dt` needs so the stiffest suspension stays well resolved.
int substepsFor(float dt, float springRate, float sprungMass, float damper);

// Substeps a step of `dt` needs while the body comes down at `approach` m/s, so no substep moves
// the wheels more than a quarter of their `travel`.
int landingSubstepsFor(float dt, float approach, float travel);

} // namespace rb::wheels
