// An orbit camera the mouse turns around its target, the scroll wheel zooms, and that moves in front
// of anything standing between it and the target.
#pragma once

#include "platform/object.h"

namespace rb {

class MouseOrbitImproved : public Component {
public:
    Ref<Transform> target;
    float distance = 5;
    float xSpeed = 120;
    float ySpeed = 120;
    float yMinLimit = -20;
    float yMaxLimit = 80;
    float distanceMin = 0.5f;
    float distanceMax = 15;

    void start() override;
    void lateUpdate() override;

    float x = 0;
    float y = 0;
};

} // namespace rb
