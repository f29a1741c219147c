// Small components on vehicles, effect objects and volumes: crash sounds, the skid mark's life time,
// mud and snow drag, a volume that follows a car and switches it on and off, and the tracks and mud
// spray a jeep shows on soft ground.
#pragma once

#include "platform/audio.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/vehicle.h"

#include <string>
#include <vector>

namespace rb {

class crashSounds : public Component {
public:
    std::vector<std::shared_ptr<AudioClip>> sounds;
    Ref<Collider> collider;
    Collision coll;
    std::string name;

    void onTriggerEnter(Collider& other) override;
    void onGui() override;
    // The clip the last entry played (-1: none yet).
    int lastPlayed() const { return lastPlayed_; }

private:
    int lastPlayed_ = -1;
};

class destroySkidmark : public Component {
public:
    float lifeTime = 1;
    void start() override;
    void fixedUpdate() override;

private:
    float startTime = 0;
};

class DragTriggerScript : public Component {
public:
    Ref<Rigidbody> rb;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
};

class visibleTriggerScript : public Component {
public:
    Ref<GameObject> car;
    void fixedUpdate() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;

private:
    [[maybe_unused]] bool isActive = false; // part of the component's documented state; nothing reads it
};

// On "mud" and "snow" ground the jeep's wheels leave darker tracks even when they grip, and in mud
// it throws a spray of dirt behind its wheels (moving or on the throttle) where the graphics
// quality allows particles enough.
class SurfaceEffects : public Component {
public:
    float mudTracks = 0.9f;                // track opacity in mud
    float snowTracks = 0.6f;               // and in snow
    std::vector<Ref<GameObject>> mudSpray; // particle objects, on only while in mud and moving
    int sprayFromQuality = 2;              // lowest graphics level that shows the spray
    float spraySpeed = 1.5f;               // m/s the car must move for the spray (or be on the throttle)

    void start() override;
    void update() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;

    bool inMud() const { return mud_ > 0; }
    bool inSnow() const { return snow_ > 0; }

private:
    void apply();
    Ref<VehicleController> controller_;
    Ref<Rigidbody> body_;
    int mud_ = 0, snow_ = 0; // volumes of each kind the car is inside
};

} // namespace rb
