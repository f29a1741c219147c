// Per-car camera tuning on a car template's root: how far behind and how high the chase camera sits.
#pragma once

#include "platform/object.h"

namespace rb {

class CameraSetup : public Component {
public:
    float distance = 7;
    float height = 1.8f;
};

} // namespace rb
