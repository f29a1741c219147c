// The player car's own state: fuel burnt by engine revolutions, hit points, fire and smoke of a
// wrecked car, and the reactions to the landscape's tagged trigger volumes.
#pragma once

#include "platform/object.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

namespace rb {

class CarControl : public Component {
public:
    int carIndex = 0;
    float fuelCount = 100;
    float hitPoints = 1000;
    bool isAlife = true;
    Ref<GameObject> fire;
    Ref<GameObject> smoke;
    bool isStart = false;
    bool isFinish = false;

    void awake() override;
    void start() override;
    void update() override { ifAlife(); }
    void fixedUpdate() override {
        Fuel();
        landing();
    }
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
    void onCollisionEnter(const Collision& collision) override;
    void onDestroy() override;

    void ifAlife();
    void Fuel();
    // Kept for the templates' buttons and older scenes; they have nothing to do.
    void SetValuesToColliders() {}
    void SetPoVOrientation() {}
    void CalculateStiffness() {}
    void SetupWheelFrictionCurve() {}
    void ShiftGears() {}

    VehicleController* controller() const { return carController.get(); }

private:
    void isChase() {}
    void SetCheckpointTale() {}
    void NavigateTowardsWaypoint() {}
    // The scene controller's flags, reached through its registered fields.
    void setControllerFlag(const char* field, bool value);
    // A fall onto the wheels costs hit points as a crash at that vertical speed would.
    void landing();

    Ref<VehicleController> carController;
    Ref<Component> mainObject;
    Ref<Text> fuelCountText;
    bool wasGrounded_ = true;
    Vec3 lastVelocity_{0};       // the body's velocity before the last physics step
    bool crashedInStep_ = false; // a collision already counted the last step's impact
    bool fuelLoaded_ = false;    // this car's fuel came from the store, so it is stored back
};

} // namespace rb
