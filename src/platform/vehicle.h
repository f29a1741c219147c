// The player's car: engine with a torque curve, automatic gearbox with reverse and low range,
// differential, speed-sensitive steering, brakes, handbrake, anti-roll and its own dent model, on
// the wheel colliders of its children. Game code sets the flags below and reads rpm, speed, gear.
#pragma once

#include "platform/mesh.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/physics.h"

#include <deque>
#include <string>
#include <vector>

namespace rb {

// What the driver asks for this step, from whichever device: every input ends up here.
struct VehicleControls {
    float steer = 0;     // -1 left .. 1 right
    float throttle = 0;  // 0..1 in the direction of the engaged gear
    float brake = 0;     // 0..1 foot brake
    float handbrake = 0; // 0..1 on the handbrake wheels
};

class VehicleController final : public Component {
public:
    // -- what the game sets --
    bool controlEnabled = true;   // false: driving input is ignored (the car coasts and then holds)
    float handbrakeInput = 0;     // 0..1; at 1 every wheel brakes fully and the engine is cut
    bool repairRequested = false; // straightens this controller's own dents over the next frames, then clears
    // The transfer case: multiplies the torque at the wheels and the engine revolutions per wheel
    // revolution alike; above 1 the gearbox stays in first or second.
    float lowRangeMultiplier = 1;

    // -- what the game reads --
    float engineRPM() const { return engineRPM_; }
    float speedKPH() const { return speedKPH_; } // signed: negative while rolling backwards
    int gear() const { return gear_; }           // -1 reverse, 0 neutral, 1.. forward
    const VehicleControls& controls() const { return controls_; }
    float driveTorque() const { return driveTorque_; } // at the wheels, all driven wheels together
    // Counts the repairs begun (each raise of repairRequested): body damage models follow it.
    int repairsStarted() const { return repairsStarted_; }

    // -- wheels (template data; empty lists are filled from the wheels found under the car) --
    std::vector<Ref<WheelCollider>> wheels;  // every wheel; pairs (0, 1), (2, 3)... share an anti-roll bar
    std::vector<Ref<Transform>> wheelModels; // visual wheels, in the order of `wheels`
    std::vector<Ref<WheelCollider>> driveWheels;
    std::vector<Ref<WheelCollider>> steerWheels;
    std::vector<Ref<WheelCollider>> handbrakeWheels;

    // -- body --
    bool overrideCenterOfMass = true;
    Vec3 centerOfMass{0, 0.45f, 0.1f}; // object-local, low for a car that rolls but does not tip
    float airDrag = 0.9f;              // N per (m/s)^2
    float rollingResistance = 0.015f;  // share of the wheel load
    float antiRoll = 8000;             // N per metre of travel difference across an axle
    // Nothing rights a car that tips over: the game offers a recovery instead.

    // -- engine --
    std::vector<Vec2> torqueCurve{{800, 210}, {1800, 285}, {3200, 330}, {4600, 315}, {6000, 250}}; // (rpm, N m)
    float idleRPM = 850;
    float maxRPM = 6200;
    float launchRPM = 2600;   // what the clutch lets the engine rise to when pulling away
    float engineBraking = 70; // N m at maxRPM with the throttle closed
    float drivetrainEfficiency = 0.85f;
    float engineInertia = 0.2f; // kg m^2 of the engine and flywheel, felt at the wheels in gear

    // -- gearbox --
    std::vector<float> gearRatios{3.9f, 2.3f, 1.5f, 1.1f, 0.84f};
    float reverseRatio = 3.6f;
    float finalDrive = 4.1f;
    float shiftUpRPM = 5300;
    float shiftDownRPM = 2300;
    float shiftTime = 0.25f; // seconds without drive while the gear changes
    float shiftHold = 2.0f;  // seconds after a change before the next one (sooner only to save a stall)
    float diffLock = 0.35f;  // 0 open differential .. 1 locked: torque moves to the slower wheel

    // -- steering and brakes --
    float maxSteerAngle = 34;   // degrees at walking pace
    float minSteerAngle = 8;    // degrees from steerFadeSpeed on
    float steerFadeSpeed = 120; // km/h
    float steerRate = 140;      // degrees per second the wheels turn
    float brakeTorque = 2400;   // N m per wheel at full brake
    float handbrakeTorque = 4500;
    float holdBrakeTorque = 1500; // holds a stopped car with no throttle
    bool antiLock = true;

    // -- player input --
    bool playerInput = true;      // read the named axes, the handbrake key and tilt
    float tiltSensitivity = 2.5f; // steer per g of sideways tilt
    float tiltDeadZone = 0.05f;

    // -- own dent model --
    std::vector<Ref<MeshFilter>> damageMeshes;
    float minImpactSpeed = 3;    // m/s
    float dentPerSpeed = 0.012f; // metres of dent per m/s above minImpactSpeed
    float maxDent = 0.12f;
    float dentRadius = 0.7f;
    float repairTime = 1.0f; // seconds the repair takes

    // -- tyre marks (only while the decals option is on) --
    std::string skidMarkTemplate; // resource path of a mark object carrying SkidMarks; empty: none
    float skidSlip = 2.5f;        // m/s of tyre slip over the ground that starts a mark
    int maxSkidMarks = 24;        // marks of this car alive at once; beyond, the oldest goes
    float rollingMarks = 0;       // opacity of the tracks rolling wheels leave on soft ground; 0: sliding only

    // Engine torque at an engine speed (throttle wide open), from the curve.
    float torqueAt(float rpm) const;

    void start() override;
    void fixedUpdate() override;
    void update() override;
    void onCollisionEnter(const Collision& collision) override;

private:
    void findWheels();
    void readInput();
    void measure();
    void shiftGears();
    void runEngine();
    void applyDrive();
    void applyBrakes();
    void applySteering();
    void applyAntiRoll();
    void applyAirDrag();
    void placeWheelModels();
    void leaveMarks();
    void dent(const Collision& collision);
    void repairDents();
    float ratio() const;
    float gearRatio(int gear) const;
    float transferRatio() const;
    int topGear() const;

    Ref<Rigidbody> body_;
    VehicleControls controls_;
    float engineRPM_ = 0, speedKPH_ = 0, forwardSpeed_ = 0, wheelRPM_ = 0, wheelRadius_ = 0.4f;
    float engineTorque_ = 0, driveTorque_ = 0;
    int gear_ = 1;
    float shiftTimer_ = 0, sinceShift_ = 10;
    float steer_ = 0;
    std::vector<float> wheelMass_; // the driven wheels' own masses
    float stoppedBraking_ = 0;     // seconds held still with the brake on: then reverse engages
    float repairLeft_ = -1;
    int repairsStarted_ = 0;
    bool tilt_ = false;
    struct Dents {
        Ref<MeshFilter> filter;
        std::vector<Vec3> offsets; // this controller's own displacement of each vertex
    };
    std::vector<Dents> dents_;
    struct WheelMark {
        Ref<SkidMarks> marks; // the strip this wheel is laying, if any
        int last = -1;
    };
    std::vector<WheelMark> wheelMarks_;
    std::deque<Ref<GameObject>> markObjects_; // oldest first
    bool decalsOn_ = false;
};

} // namespace rb
