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
    const Vec3 pivot = mtarget->position() + Vec3(0, pivotHeight, 0);
    const Vec3 span = wanted - pivot;
    const float length = glm::length(span);
    Vec3 at = wanted;
    if (length > 1e-3f) {
        const Vec3 dir = span / length;
        float allowed = length;
        RaycastHit hit;
        if (physics.sphereCast(pivot, groundClearance, dir, hit, length, solid)) allowed = std::max(0.0f, hit.distance - 0.05f);
        const float dt = engine().time().deltaTime();
        if (reach_ < 0 || allowed <= reach_) reach_ = allowed;
        else reach_ = std::min(allowed, reach_ + letOutSpeed * std::max(dt, 0.0f));
        at = pivot + dir * std::min(length, reach_);
    }
    // Above the terrain under it (cast from high up, so the terrain is found even when the wanted
    // place is inside a hill).
    RaycastHit ground;
    if (physics.raycast(at + Vec3(0, 500, 0), Vec3(0, -1, 0), ground, 1000, layerBit(layers::Terrain)) &&
        at.y < ground.point.y + groundClearance)
        at.y = ground.point.y + groundClearance;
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
