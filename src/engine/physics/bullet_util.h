// Conversions between the engine's glm types and Bullet's vector, rotation and matrix types.
// Both use the same axes, so the conversions copy components and nothing else.
#pragma once

#include "platform/math.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>
#include <glm/mat3x3.hpp>

namespace rb {

inline btVector3 toBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 toGlm(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion toBt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat toGlm(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
inline btTransform toBt(Vec3 p, Quat q) { return btTransform(toBt(q), toBt(p)); }
inline glm::mat3 toGlm(const btMatrix3x3& m) {
    glm::mat3 out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c][r] = m[r][c];
    return out;
}

} // namespace rb
