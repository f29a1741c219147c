// Vector and rotation types of the engine API, and the world's conventions in code.
// Left-handed: +X right, +Y up, +Z forward; Euler degrees applied Z (roll), X (pitch), Y (yaw).
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string>

namespace rb {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

// A screen or canvas rectangle: origin top left, y grows downwards.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const Rect&) const = default;
};

inline constexpr Vec3 kWorldUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kRight{1, 0, 0};

// Rotation from Euler angles in degrees: roll about Z first, then pitch about X, then yaw about Y.
// Positive yaw turns forward towards +X, positive pitch tilts forward downwards.
Quat quatFromEuler(Vec3 degrees);
// Euler angles of a rotation in degrees, each in [0, 360).
Vec3 eulerFromQuat(Quat q);
// Rotation by `degrees` about `axis` (need not be normalised).
Quat angleAxis(float degrees, Vec3 axis);
// Rotation whose forward axis points along `forward` with its up axis as close to `up` as possible.
// A zero `forward` gives the identity.
Quat lookRotation(Vec3 forward, Vec3 up = kWorldUp);
// Spherical interpolation; t is clamped to [0, 1].
Quat slerp(Quat a, Quat b, float t);

// Rounds to the nearest integer, halves to even (57.5 -> 58, 56.5 -> 56), in single precision.
float roundHalfEven(float x);
// Degrees wrapped into [0, 360).
float wrap360(float degrees);

// Plain decimal text of a number as the game shows and the console prints it: "100", "57.5", "0.01".
std::string formatNumber(float value);
std::string formatNumber(double value);
std::string formatVec(Vec3 v);
std::string formatVec(Vec2 v);

} // namespace rb
