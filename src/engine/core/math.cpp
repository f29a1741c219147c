// Rotation conventions (left-handed, Euler Z then X then Y) and number formatting.
#include "platform/math.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rb {

namespace {
constexpr float kDeg = 3.14159265358979323846f / 180.0f;
}

Quat angleAxis(float degrees, Vec3 axis) {
    float len = glm::length(axis);
    if (len < 1e-12f) return Quat(1, 0, 0, 0);
    return glm::angleAxis(degrees * kDeg, axis / len);
}

Quat quatFromEuler(Vec3 e) {
    // Applied to a vector: roll first, then pitch, then yaw.
    return angleAxis(e.y, {0, 1, 0}) * angleAxis(e.x, {1, 0, 0}) * angleAxis(e.z, {0, 0, 1});
}

float wrap360(float d) {
    float r = std::fmod(d, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Vec3 eulerFromQuat(Quat q) {
    q = glm::normalize(q);
    const Vec3 f = q * Vec3(0, 0, 1);
    const Vec3 r = q * Vec3(1, 0, 0);
    const Vec3 u = q * Vec3(0, 1, 0);
    float sx = std::clamp(-f.y, -1.0f, 1.0f);
    float pitch = std::asin(sx);
    float yaw, roll;
    if (std::fabs(sx) > 0.99999f) {
        // Looking straight up or down: yaw and roll share one axis; put it all in yaw.
        roll = 0;
        yaw = std::atan2(-r.z, r.x);
    } else {
        yaw = std::atan2(f.x, f.z);
        roll = std::atan2(r.y, u.y);
    }
    return {wrap360(pitch / kDeg), wrap360(yaw / kDeg), wrap360(roll / kDeg)};
}

Quat lookRotation(Vec3 forward, Vec3 up) {
    float len = glm::length(forward);
    if (len < 1e-9f) return Quat(1, 0, 0, 0);
    Vec3 f = forward / len;
    Vec3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // Forward is parallel to up: any right axis perpendicular to forward will do.
        r = glm::cross(Vec3(0, 0, 1), f);
        if (glm::length(r) < 1e-6f) r = glm::cross(Vec3(1, 0, 0), f);
    }
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f); // columns: where +X, +Y, +Z go
    return glm::normalize(glm::quat_cast(m));
}

Quat slerp(Quat a, Quat b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return glm::normalize(glm::slerp(a, b, t));
}

float roundHalfEven(float x) {
    return std::nearbyint(x); // default rounding mode rounds halves to even
}

std::string formatNumber(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string formatVec(Vec3 v) { return "(" + formatNumber(v.x) + ", " + formatNumber(v.y) + ", " + formatNumber(v.z) + ")"; }
std::string formatVec(Vec2 v) { return "(" + formatNumber(v.x) + ", " + formatNumber(v.y) + ")"; }

} // namespace rb
