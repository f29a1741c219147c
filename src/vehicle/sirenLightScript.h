// A siren lamp: a small glowing quad that keeps facing the camera and blinks on and off on its timers.
#pragma once

#include "platform/object.h"
#include "platform/physics.h"

namespace rb {

class sirenLightScript : public Component {
public:
    float lightTime = 0.1f; // seconds on
    float stopTime = 0.1f;  // seconds off
    bool isLight = false;
    float startTime = 0;   // when the current phase began
    Ref<Transform> camera; // none: the scene's main camera

    void start() override;
    void update() override;

private:
    Ref<Transform> mainCamera_; // looked up once while no camera is set
    Ref<Rigidbody> body_;       // the body the lamp rides on, if any
};

} // namespace rb
