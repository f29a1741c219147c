// Camera modes selected by SetCamera, and the follow, orbit and map placement after each frame.
#include "cameras/CarCameras.h"

#include "cameras/CameraSetup.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/time.h"

#include <algorithm>
#include <cmath>

namespace rb {

void CarCameras::start() {
    distance = 7;
    height = 1.8f;
    pitchAngle = -2.5f;
    mTransform = &transform();
    mtarget = target;
    gameMode = engine().prefs().getInt("gameMode");
    mDistance = distance;
    SetCamera(0);
}

float CarCameras::ClampAngle(float angle, float min, float max) {
    if (angle < -360) angle += 360;
    if (angle > 360) angle -= 360;
    return std::clamp(angle, min, max);
}

void CarCameras::AutoResize(float screenWidth, float screenHeight) {
    engine().gui().setMatrix(canvasScale(engine().screen().width, engine().screen().height, screenWidth, screenHeight));
}

void CarCameras::lockToAnchor(const char* anchor) {
    locked = true;
    for (Transform* child : target->children()) {
        const GameObject& o = child->gameObject();
        if (o.tag() == anchor || o.name() == anchor) mtarget = child; // the last match wins
    }
    distance = 0;
    height = 0;
    yawAngle = 0;
    pitchAngle = 0;
}

void CarCameras::seedOrbit() {
    mouseOrbit = true;
    angles = transform().eulerAngles();
    x = angles.y;
    y = angles.x;
}

void CarCameras::SetCamera(int index) {
    mapCamera = false;
    mouseOrbit = false;
    if (index < 0 || index > 8 || !target) return;
    switch (index) {
    case 0: {
        mtarget = target;
        locked = false;
        if (auto* setup = target->gameObject().getComponent<CameraSetup>()) {
            distance = setup->distance;
            height = setup->height;
        }
        yawAngle = 0;
        pitchAngle = -2.5f;
        rotationDamping = 3;
        break;
    }
    case 1: lockToAnchor("Main_Camera_OnBoard"); break;
    case 2:
        mtarget = target;
        locked = false;
        distance = 5;
        height = 1;
        yawAngle = 0;
        pitchAngle = 0;
        rotationDamping = 3;
        break;
    case 3: lockToAnchor("Main_Camera_WheelRL"); break;
    case 4: lockToAnchor("Main_Camera_Bottom_Right"); break;
    case 5:
        mtarget = target;
        locked = false;
        distance = 5;
        height = 2;
        yawAngle = 90;
        pitchAngle = -2;
        break;
    case 6:
        mtarget = target;
        if (distance < distanceMin || distance > distanceMax) distance = 5;
        seedOrbit();
        break;
    case 7:
        mtarget = target;
        distance = 0;
        height = 0;
        yawAngle = 0;
        pitchAngle = 0;
        mapCamera = true;
        break;
    case 8:
        mtarget = target;
        distance = 5;
        seedOrbit();
        break;
    }
}

void CarCameras::lateUpdate() {
    if (!mTransform) mTransform = &transform();
    if (isGameOver) SetCamera(6);
    if (!mtarget) return;
    if (mouseOrbit) {
        if (isGameOver) gameOverOrbit();
        else orbit();
    } else if (mapCamera) {
        mapFollow();
    } else {
        follow();
    }
}

void CarCameras::orbit() {
    const Input& in = engine().input();
    x += in.axis("Mouse X") * xSpeed;
    y -= in.axis("Mouse Y") * ySpeed;
    y = ClampAngle(y, yMinLimit, yMaxLimit);
    const Quat wanted = quatFromEuler({y, x, 0});
    const Quat rotation = slerp(mTransform->rotation(), wanted, engine().time().deltaTime() * damping);
    distance = std::clamp(distance + in.axis("Mouse ScrollWheel") * -5, distanceMin, distanceMax);
    mTransform->setRotation(rotation);
    mTransform->setPosition(keepClear(mtarget->position() + rotation * Vec3(0, 0, -distance)));
}

void CarCameras::gameOverOrbit() {
    // Slow motion while the camera circles the car; nothing here restores the time scale.
    engine().time().setTimeScale(0.5f);
    y = 30;
    x += 4.9f;
    const Quat rotation = slerp(mTransform->rotation(), quatFromEuler({y, x, 0}), engine().time().deltaTime() * damping);
    mTransform->setRotation(rotation);
    mTransform->setPosition(keepClear(mtarget->position() + rotation * Vec3(0, 0, -distance)));
}

void CarCameras::mapFollow() {
    const Vec3 p = mtarget->position();
    mTransform->setPosition({p.x, mTransform->position().y, p.z});
    const Vec3 own = mTransform->eulerAngles();
    mTransform->setEulerAngles({own.x, mtarget->eulerAngles().y, own.z});
}

Vec3 CarCameras::keepClear(Vec3 wanted) {
    if (!engine().hasPhysics()) return wanted;
    Physics& physics = engine().physics();
    // Static things only: neither the car itself nor other cars push the camera about.
    const uint32_t solid = kDefaultRaycastLayers & ~layerBit(layers::Car) & ~layerBit(layers::Water);
    // The terrain under a point (cast from high up, so it is found even under a hill's surface).
    auto groundAt = [&](Vec3 p, float& groundHeight) {
        RaycastHit ground;
        if (!physics.raycast(Vec3(p.x, p.y + 500, p.z), Vec3(0, -1, 0), ground, 1000, layerBit(layers::Terrain))) return false;
        groundHeight = ground.point.y;
        return true;
    };
    const Vec3 pivot = mtarget->position() + Vec3(0, pivotHeight, 0);
    // Behind the car on a steep descent the wanted place is inside the hill: it rises over the
    // slope instead, so the camera still looks down at the car over the ground between them.
    float groundY;
    if (groundAt(wanted, groundY)) wanted.y = std::max(wanted.y, groundY + riseOverGround);
    // How far the way from the car is clear; when that is short (a wall close behind), the place
    // above it is tried too, and the one that lets the camera further out wins.
    auto clearReach = [&](Vec3 to, Vec3& dir, float& length) {
        const Vec3 span = to - pivot;
        length = glm::length(span);
        if (length < 1e-3f) return 0.0f;
        dir = span / length;
        RaycastHit hit;
        return physics.sphereCast(pivot, groundClearance, dir, hit, length, solid) ? std::max(0.0f, hit.distance - 0.05f) : length;
    };
    Vec3 dir(0, 0, -1);
    float length = 0;
    float allowed = clearReach(wanted, dir, length);
    if (allowed < minReach && length > minReach) {
        Vec3 upDir;
        float upLength;
        const Vec3 above = wanted + Vec3(0, 3, 0);
        const float upAllowed = clearReach(above, upDir, upLength);
        if (upAllowed > allowed) {
            allowed = upAllowed;
            dir = upDir;
            length = upLength;
        }
    }
    Vec3 at = wanted;
    if (length > 1e-3f) {
        const float dt = std::max(engine().time().deltaTime(), 0.0f);
        if (reach_ < 0 || allowed <= reach_) reach_ = allowed;
        else reach_ = std::min(allowed, reach_ + letOutSpeed * dt);
        at = pivot + dir * std::min(length, reach_);
    }
    if (groundAt(at, groundY) && at.y < groundY + groundClearance) at.y = groundY + groundClearance;
    return at;
}

void CarCameras::follow() {
    wantedYawRotationAngle = mtarget->eulerAngles().y + yawAngle;
    currentYawRotationAngle = mTransform->eulerAngles().y;
    // The short way round: the difference wrapped into [0, 360], then into (-180, 180].
    float d = wantedYawRotationAngle - currentYawRotationAngle;
    d = std::clamp(d - std::floor(d / 360.0f) * 360.0f, 0.0f, 360.0f);
    if (d > 180) d -= 360;
    const float t = std::clamp(rotationDamping * engine().time().deltaTime(), 0.0f, 1.0f);
    currentYawRotationAngle += d * t;

    const Quat rotation = angleAxis(currentYawRotationAngle, kWorldUp);
    const Vec3 targetPos = mtarget->position();
    Vec3 pos = targetPos - (rotation * kForward) * mDistance;
    if (locked) {
        mTransform->setPosition(targetPos);
        const Vec3 e = mtarget->eulerAngles();
        mTransform->setEulerAngles({e.x, e.y + yawAngle, e.z});
    } else {
        pos.y = targetPos.y + height;
        mTransform->setPosition(keepClear(pos));
    }
    if (i != 4) mTransform->lookAt({targetPos.x, targetPos.y + height + pitchAngle, targetPos.z}, kWorldUp);
}

} // namespace rb
