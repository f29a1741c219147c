// Fuel burn, wreck state, trigger tags and collision damage of the player's car.
#include "vehicle/CarControl.h"

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <glm/geometric.hpp>

#include <algorithm>

namespace rb {

namespace {
constexpr float kRevolutionsPerFuelUnit = 700000.0f;
constexpr float kDamageSpeed = 5.0f;     // m/s of relative speed a collision must exceed
constexpr float kDamagePerSpeed = 10.0f; // hit points per m/s
constexpr float kSmokeBelow = 200.0f;
} // namespace

void CarControl::awake() {
    // The same template stands in the garage, where the car is only shown.
    if (engine().scenes().loadedSceneName() == "garage") setEnabled(false);
}

void CarControl::start() {
    carController.reset(gameObject().getComponent<VehicleController>());
    if (GameObject* main = engine().scene().find("mainSceneObject")) mainObject.reset(main->getComponent("mainSceneScript"));
    if (GameObject* text = engine().scene().find("FuelCountText")) fuelCountText.reset(text->getComponent<Text>());

    Prefs& prefs = engine().prefs();
    const std::string key = keys::carFuelKey(carIndex);
    if (!keys::hasFiniteFloat(prefs, key)) prefs.setFloat(key, keys::carFuelDefault);
    fuelCount = prefs.getFloat(key);
    fuelLoaded_ = true;
}

void CarControl::onDestroy() {
    // Leaving the scene (restart, garage, quit) keeps what was burnt: the next drive starts from it.
    if (fuelLoaded_) engine().prefs().setFloat(keys::carFuelKey(carIndex), fuelCount);
}

void CarControl::setControllerFlag(const char* field, bool value) {
    if (Component* main = mainObject.get())
        if (bool* flag = fieldOf<bool>(*main, field)) *flag = value;
}

void CarControl::Fuel() {
    const float rpm = carController ? carController->engineRPM() : 0.0f;
    fuelCount = fuelCount + rpm / -kRevolutionsPerFuelUnit;
    if (fuelCount < 0) {
        fuelCount = 0;
        setControllerFlag("isFuelOver", true);
    } else if (fuelCount > 100) {
        fuelCount = 100;
    }
    if (carController && carController->controlEnabled && fuelCountText) fuelCountText->text = formatNumber(roundHalfEven(10 * fuelCount) / 10);
}

void CarControl::ifAlife() {
    if (hitPoints < 0) {
        isAlife = false;
        if (fire) fire->setActive(true);
        hitPoints = -1;
    }
    if (hitPoints < kSmokeBelow && smoke) smoke->setActive(true);
}

void CarControl::onTriggerEnter(Collider& other) {
    const std::string& tag = other.gameObject().tag();
    if (tag == "Start") isStart = true;
    else if (tag == "Finish") isFinish = true;
    else if (tag == "GasStation") setControllerFlag("isEnterGasStation", true);
    else if (tag == "water") {
        hitPoints = -1;
        isAlife = false;
    }
}

void CarControl::onTriggerExit(Collider& other) {
    if (other.gameObject().tag() == "GasStation") setControllerFlag("isEnterGasStation", false);
}

void CarControl::onCollisionEnter(const Collision& collision) {
    const float s = glm::length(collision.relativeVelocity);
    if (s > kDamageSpeed) {
        hitPoints -= kDamagePerSpeed * s;
        crashedInStep_ = true;
    }
}

void CarControl::landing() {
    Rigidbody* body = gameObject().getComponent<Rigidbody>();
    if (!body || !carController) return;
    bool grounded = false;
    Vec3 normal(0);
    for (const auto& w : carController->wheels) {
        WheelHit hit;
        if (w && w->getGroundHit(hit)) {
            grounded = true;
            normal += hit.normal;
        }
    }
    // The step that put the wheels down took the fall: it started at the velocity noted before it.
    // What counts is the speed into the ground, so running down a slope after a hop costs nothing.
    if (grounded && !wasGrounded_ && !crashedInStep_ && glm::length(normal) > 1e-3f) {
        const float into = -glm::dot(lastVelocity_, glm::normalize(normal));
        if (into > kDamageSpeed) hitPoints -= kDamagePerSpeed * into;
    }
    wasGrounded_ = grounded;
    crashedInStep_ = false;
    lastVelocity_ = body->velocity();
}

} // namespace rb
