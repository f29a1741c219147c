// The smooth follow camera and the two components that point it at one car of a scene's list.
#pragma once

#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"

#include <vector>

namespace rb {

// Trails `target` at a fixed distance behind its heading, turning and rising with damping.
class followTargetCar : public Component {
public:
    Ref<Transform> target;
    float distance = 4;
    float height = 1.5f;
    float heightDamping = 2;
    float rotationDamping = 3;

    void lateUpdate() override;

    Vec3 pos{0};

private:
    bool reportedNoTarget_ = false;
};

// On start: the follow camera on this object trails cars[stored "carIndex"] (cars[0] without the key).
class setTargetCar : public Component {
public:
    std::vector<Ref<GameObject>> cars;
    void start() override;
};

// On start, only when "carIndex" is stored: the follow camera on `camera`'s object trails
// cars[carIndex], this component's own index.
class selectCarScript : public Component {
public:
    std::vector<Ref<GameObject>> cars;
    Ref<Camera> camera;
    int carIndex = 0;
    void start() override;
};

// Points the follow camera on `cameraObject` at cars[index]; a bad index, an empty list or a missing
// follow camera leaves it as it was and says why in one log line. Returns whether it pointed it.
bool pointFollowCamera(GameObject& cameraObject, const std::vector<Ref<GameObject>>& cars, int index, const char* who);

} // namespace rb
