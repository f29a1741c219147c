// A traffic car: drives itself to its waypoints (a looping route or a random walk over the waypoint
// graph), slows near speed-limited waypoints, backs away when stuck, and runs its own engine,
// automatic gearbox, steering limit and tyre grip on the wheel colliders, every physics step.
#pragma once

#include "platform/audio.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "traffic/distant_drive.h"

#include <vector>

namespace rb {

class carBotScript : public Component {
public:
    // -- wheels and markers --
    std::vector<Ref<WheelCollider>> wColDrive;
    std::vector<Ref<WheelCollider>> wColSteer;
    std::vector<Ref<WheelCollider>> wColAll;
    Ref<Transform> COM;
    Ref<Transform> PoV;

    // -- navigation --
    std::vector<Ref<GameObject>> target;
    int currentWaypoint = 0;
    bool randomTargets = false;
    Ref<GameObject> randomTarget;
    Vec3 RelativeWaypointPosition{0};
    int lap = 0;
    float waypointDistance = 0;
    float inputSteer = 0;  // -1..1, positive steers right
    float inputTorque = 0; // > 0 drives, < 0 brakes then reverses, 0 holds on the light brake
    float hitPoints = 1000;
    bool isAlife = true;
    bool isStop = false;
    float stopCount = 2;
    bool isRear = false;
    float rearCount = 1;
    float stopTime = 0;

    // Declared for the scene set-up; nothing reads them.
    Ref<GameObject> sparks;
    Vec2 Acc{0};
    float resultTelemetria = 0;
    Vec3 contPointCoord{0};
    bool isPaused = false;
    Vec3 point{0};
    float startSpeedKPH = 0;

    // -- drivetrain --
    float sqrVelx = 0;
    float sqrvelz = 0;
    std::vector<float> gearRatio;
    int currentGear = 0;
    float maxEngineTorque = 500;
    float minEngineTorque = 250;
    float engineTorque = 0;
    float maxEngineRPM = 5000;
    float minEngineRPM = 2850;
    float xxEngineRPM = 700;
    float startRPM = 0;
    float engineRPM = 0;
    float carSpeedKPH = 0;
    float steer = 0;
    float maxSteer = 40;
    float minSteer = 10;
    float maxBrake = 5000;
    float minBrake = 50;
    float frictionForwardExtremumValue = 300;
    float frictionForwardMinValue = 100;
    float frictionSidewaysExtremumValue = 300;
    float frictionSidewaysMinValue = 100;
    float testSQRVel = 0;
    float deltaRPM = 0.005f;
    float shiftDelay = 0.01f;

    // -- recovery: a car that cannot free itself is put back on its way --
    // Failed reversing manoeuvres in a row (the car did not get this far from where the first
    // began) after which it is returned to its nearest waypoint.
    int failedRecoveries = 3;
    float recoveryDistance = 3;
    // Further below its waypoint than this, the car has left the world and is returned at once.
    float fallDepth = 60;

    // -- detail: far from every player's vehicle the car is not simulated but carried along the
    // ground by its own drivetrain (see DistantDrive); near one it is the full physical car --
    // A carried car becomes a simulated one again when a player's vehicle comes this close (m)...
    float simulateWithin = 150;
    // ...and a simulated one is carried once every player's vehicle is further away than this.
    float carryBeyond = 200;
    // Ahead of a carried car, another car closer than this along its lane slows it to that car's pace.
    float carriedGap = 12;
    // A carried car drives (navigation and drivetrain) once in this many physics steps. 1 runs its
    // control loop every step as a simulated car does, at about 15 % more of the headless
    // landscape's time; carried that often the bicycle model steers less steadily (a truck in
    // random mode spent 9.5 % of a 10-minute run more than 8 m off the road, against 2.8 at 5).
    int carriedDriveEvery = 5;

    void awake() override;
    void fixedUpdate() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;

    void ifAlife();
    void SetPoVOrientation();
    void ShiftGears();
    void CalculateStiffness();
    void SetValuesToColliders();
    void SetupWheelFrictionCurve();

    // Run-time state, for the console and tests.
    bool neutral() const { return isNeutral; }
    bool shiftUpAllowed() const { return canShiftUp; }
    bool shiftDownAllowed() const { return canShiftDown; }
    bool overRevving() const { return isOverRPM; }
    bool brakeReleased() const { return isBrakeRelease; }
    float averageWheelRevolutions() const { return averageWheelRPM; }
    const WheelFrictionCurve& forwardCurve() const { return wfcF; }
    const WheelFrictionCurve& sidewaysCurve() const { return wfcS; }
    float manoeuvreStart() const { return rearTime; }
    // True while the car stands parked because its waypoints or drivetrain data are unusable.
    bool parked() const { return parked_; }
    int recoveries() const { return recoveries_; }
    int manoeuvres() const { return manoeuvres_; }
    // True while the car is carried instead of simulated; how often it changed over.
    bool carried() const { return carried_; }
    int detailChanges() const { return detailChanges_; }

private:
    void NavigateTowardsWaypoint();
    void NavigateRandomWaypoint();
    // Steps 2 to 6 of a navigation step towards `waypoint`; `arrive` handles reaching it and
    // returns the waypoint the speed limit and distance are then measured against.
    void aimAndCheck(GameObject& waypoint, GameObject* (carBotScript::*arrive)());
    GameObject* arriveOnRoute();
    GameObject* arriveRandom();
    void detectStuck(float d);
    void park(const char* why);
    bool drivetrainUsable() const;
    void noteManoeuvre();
    void returnToNearestWaypoint();
    std::vector<GameObject*> knownWaypoints() const;
    // Distance to the nearest player's vehicle (infinite without one).
    float playerDistance() const;
    void chooseDetail();
    void carry();
    void simulate();
    float speedCapAhead() const;

    float averageWheelRPM = 0;
    int wheelDriveCount = 0;
    WheelFrictionCurve wfcF, wfcS;
    bool isBrakeRelease = false;
    float startTimeRPM = 0;
    float deltaTimeForRPM = 0.0005f;
    float deltaTimeShift = 1;
    bool isNeutral = false;
    bool canShiftUp = true;
    bool canShiftDown = true;
    bool isOverRPM = false;
    float startTimeShiftUp = 0;
    float startTimeShiftDown = 0;
    float startTimeShiftDelay = 0;
    float rearTime = 0;

    Ref<Rigidbody> body_;
    Ref<AudioSource> engineSound_;
    bool parked_ = false;
    bool drivetrainOk_ = true;
    // Where the current run of failed manoeuvres began, and how many have failed since.
    Vec3 stuckAt_{0};
    bool runStarted_ = false;
    int failedInARow_ = 0;
    int inWater_ = 0;       // water volumes the car is in
    bool hopeless_ = false; // in water or below the world: it counts as standing
    int recoveries_ = 0;
    int manoeuvres_ = 0;
    bool carried_ = false;
    int carriedSteps_ = 0;
    int detailChanges_ = 0;
    DistantDrive distant_;
    DistantGround ground_;
};

} // namespace rb
