// A towed trailer: its mass from its own and its cargo's, speed-dependent grip on its wheels, brakes
// against the driver's throttle while hitched, and the support leg up while hitched and down while
// not. TrailerHitch beside it couples it to a jeep's tow ball.
#pragma once

#include "platform/audio.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/ui.h"

#include <string>
#include <vector>

namespace rb {

class TrailerControl : public Component {
public:
    bool isConnected = false;
    bool isActive = true;
    Ref<GameObject> support;
    float supportUpY = 0;
    float supportLength = 0;
    std::vector<Ref<WheelCollider>> wColAll;
    float carSpeedKPH = 0;
    float maxBrake = 5000;
    float minBrake = 50;
    float inputTorque = 0;
    Ref<Transform> COM;
    float frictionForwardExtremumValue = 300;
    float frictionForwardMinValue = 100;
    float frictionSidewaysExtremumValue = 300;
    float frictionSidewaysMinValue = 100;
    float testSQRVel = 0;
    std::shared_ptr<AudioClip> connectSound;
    float trailerMass = 8000;
    Ref<GameObject> destinationMarker;
    Vec3 cargoDestinationPosition{0};
    float cargoMass = 0;
    float cargoReward = 0;
    float cargoCost = 0;
    float cargoBreakable = 0;
    std::string cargoName;

    void start() override;
    void fixedUpdate() override;
    void onTriggerEnter(Collider& other) override;

    void SetupWheelFrictionCurve();
    void CalculateStiffness();
    void setSupport();

    // The brake torque the step gives every wheel, from inputTorque and carSpeedKPH.
    float brakeTorque() const;
    // The grip rules of CalculateStiffness for the sliding terms sx, sz at carSpeedKPH.
    void setGrip(float sx, float sz);

    // False when the set-up was unusable (no body, wheels, leg or centre of mass) and it does nothing.
    bool usable() const { return usable_; }
    const WheelFrictionCurve& forwardCurve() const { return wfcF; }
    const WheelFrictionCurve& sidewaysCurve() const { return wfcS; }

private:
    float averageWheelRPM = 0;
    WheelFrictionCurve wfcF;
    WheelFrictionCurve wfcS;
    Vec3 supportStartPos{0};
    bool isStartMission = false;
    bool isEnterTruckCollider = false;
    Ref<Rigidbody> body_;
    bool usable_ = false;
};

// Hitching: while a jeep's tow ball (a trigger named "head") touches the trailer's coupling, the
// hitch key or the HUD's hitch button joins the two with a ball joint and plays the connect sound;
// the same key or button lets go. Only the driven car hitches.
class TrailerHitch : public Component {
public:
    std::string hitchKey = "h";
    Vec3 couplingPoint{0};                       // trailer's local space: where the coupling head sits on the ball
    std::string hitchButtonName = "HitchButton"; // the HUD button shown while hitching is possible
    std::vector<std::string> hitchText{"HITCH", "ПРИЦЕПИТЬ"};
    std::vector<std::string> unhitchText{"UNHITCH", "ОТЦЕПИТЬ"};

    void start() override;
    void fixedUpdate() override;
    void update() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
    void onDisable() override;

    // The hitch key and the HUD button: hitch when a tow ball is in reach, unhitch when hitched.
    void OnHitchClick();
    bool inReach() const;
    bool hitched() const { return joint_.get() != nullptr; }

private:
    void hitch();
    void unhitch();
    void showButton(bool show);
    bool drivenCar(const Collider& ball) const;
    void letGoOfLostCar();

    Ref<TrailerControl> trailer_;
    Ref<Collider> ball_;
    Ref<BallJoint> joint_;
    Ref<GameObject> button_;
    int language_ = 0;
};

} // namespace rb
