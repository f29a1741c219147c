// How a traffic car far from every player's vehicle moves: its body leaves the simulation (it turns
// kinematic) and is carried over the terrain by what its own drivetrain asks of the wheels. The
// motor and brake torques push it along its heading, the steered wheels' angle turns it as a
// bicycle does, both within the tyres' grip; the ground under the wheels sets its height and tilt
// with the suspension at rest, so the car is where the simulation would settle it when it returns.
#pragma once

#include "platform/object.h"
#include "platform/physics.h"

#include <memory>
#include <vector>

namespace rb {

class Scene;
class Terrain;
class TerrainData;

// The ground a distant car is carried on: the scene's terrain height fields.
class DistantGround {
public:
    // Looks the terrains of the scene up again (once per scene change is enough).
    void refresh(const Scene& scene);
    // Height of the terrain under (x, z); false off every terrain.
    bool height(float x, float z, float& out) const;

private:
    struct Field {
        std::shared_ptr<const TerrainData> data;
        Vec3 origin{0};
        Ref<Terrain> owner;
    };
    std::vector<Field> fields_;
    uint64_t version_ = ~0ull;
};

class DistantDrive {
public:
    struct Wheel {
        Ref<WheelCollider> collider;
        Vec3 contact{0}; // where its tyre meets the ground at rest, car-local
        bool steered = false;
    };

    // Learns the wheel layout from the car as it stands. False when it has no wheels to stand on.
    bool setUp(Transform& car, const std::vector<Ref<WheelCollider>>& all, const std::vector<Ref<WheelCollider>>& steered);
    bool ready() const { return !wheels_.empty(); }

    // Takes over from the simulation: heading, speed along it and turn rate from the body's motion.
    // False when no ground is under every wheel (the car stays simulated).
    bool begin(Transform& car, Vec3 velocity, Vec3 angularVelocity, const DistantGround& ground);
    // A step of `dt` on the wheels' present torques and steer angle, which act for `span` seconds
    // (until the next such step; coast() moves the car in between); `speedCap` limits the speed
    // ahead (a car in the way), `mass` and `gravity` those of the body. False when the car has
    // driven off the ground (it should be simulated again).
    bool step(Transform& car, float span, float dt, float mass, Vec3 gravity, float speedCap, const DistantGround& ground);
    // A step of `dt` at the present speed and turn rate.
    bool coast(Transform& car, float dt, const DistantGround& ground);

    // The motion to hand back to the simulation.
    Vec3 velocity() const;
    Vec3 angularVelocity() const;          // radians per second, world axes
    float speed() const { return speed_; } // m/s along the heading, negative backwards
    Vec3 heading() const;                  // horizontal unit vector

private:
    void checkMoved(Transform& car);
    bool move(Transform& car, float dt, const DistantGround& ground);
    bool place(Transform& car, const DistantGround& ground);

    std::vector<Wheel> wheels_;
    Vec3 contactMean_{0};
    float wheelbase_ = 0;
    Vec3 at_{0};      // horizontal position of the car's origin (y unused)
    float yaw_ = 0;   // radians about +y, 0 facing +z, positive turning right
    float speed_ = 0; // m/s along the heading
    float yawRate_ = 0;
    Vec3 up_{0, 1, 0}, forward_{0, 0, 1};
    // Taken over, the car eases from its simulated pose onto the ground: what is left of the
    // difference in height and tilt, and its share (1 at the change-over, falling to 0).
    float settleHeight_ = 0;
    Quat settleTilt_{1, 0, 0, 0};
    float settle_ = 0;
    // The pose last written: a different one means someone else moved the car.
    Vec3 placedAt_{0};
    Quat placedAs_{1, 0, 0, 0};
};

} // namespace rb
