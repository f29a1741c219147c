// Waypoints the traffic cars drive to, and the data-only markers of the traffic set-up: a route
// holder, a car's parent link and check-point lists. None of them has behaviour of its own.
#pragma once

#include "platform/object.h"

#include <vector>

namespace rb {

class wayPointScript : public Component {
public:
    bool isStop = false;
    // Limit on the square of a car's forward speed near this waypoint, (m/s)^2: 100 means 10 m/s.
    float speed = 0;
    float brakeMultiplier = 0;
    // Where a wandering car may go next from here; empty is a dead end.
    std::vector<Ref<GameObject>> nextTargets;
    Ref<GameObject> waypointVhicle;
    // Car templates of the scene set-up (resource paths); nothing reads them.
    std::vector<std::string> cars;
};

class wayScript : public Component {};

class carParentScript : public Component {
public:
    Ref<GameObject> target;
};

class checkPointScript : public Component {
public:
    std::vector<Ref<GameObject>> checkPoints;
};

} // namespace rb
