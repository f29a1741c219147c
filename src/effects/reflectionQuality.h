// Reflections by graphics quality: off at the three lowest levels (the reflective materials see the
// controller's fixed sky map instead), one face a frame at Good, two from Beautiful up.
#pragma once

#include "platform/object.h"

namespace rb {

class reflectionQuality : public Component {
public:
    int firstLevel = 3; // lowest quality level with live reflections
    int slowRate = 1;   // faces a frame at firstLevel
    int fastRate = 2;   // faces a frame above it

    void start() override;
    void update() override;

private:
    void apply(bool force);
    int level_ = -1;
};

} // namespace rb
