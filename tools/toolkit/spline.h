// Centripetal Catmull-Rom curves through control points, sampled evenly by arc length.
// Roads, tracks and gates are laid out along these.
#pragma once

#include <vector>

#include <glm/vec2.hpp>

namespace rb::tools {

struct PathSample {
    glm::vec2 point;   // x, z
    glm::vec2 tangent; // unit
    float distance;    // arc length from the start
};

// Samples the curve every `step` metres (the last sample lands on the end; closed paths wrap).
std::vector<PathSample> samplePath(const std::vector<glm::vec2>& controls, bool closed, float step);

// Yaw in degrees of a direction in the x/z plane: 0 along +Z, 90 along +X.
float yawOf(glm::vec2 direction);

} // namespace rb::tools
