// Turns its object with the mouse, yaw and pitch each within its own limits.
#pragma once

#include "platform/math.h"
#include "platform/object.h"

namespace rb {

class mouseLook : public Component {
public:
    enum class RotationAxes : int32_t { MouseXAndY = 0, MouseX = 1, MouseY = 2 };

    RotationAxes axes = RotationAxes::MouseXAndY;
    float sensitivityX = 15;
    float sensitivityY = 15;
    float minimumX = -360;
    float maximumX = 360;
    float minimumY = -60;
    float maximumY = 60;

    void start() override;
    void update() override;
    static float ClampAngle(float angle, float min, float max);
    // Back to the rotation the object had on start, with no accumulated turn.
    void Recenter();

    float rotationX = 0;
    float rotationY = 0;
    Quat originalRotation{1, 0, 0, 0};

private:
    bool started_ = false;
};

// Mouse look for the on-board camera of the car camera rig on this object: while the rig is locked
// to the car's on-board anchor and the right mouse button is held, the anchor's mouseLook turns it;
// on release the view comes back to straight ahead.
class onboardMouseLook : public Component {
public:
    int button = 1;
    void update() override;

private:
    Ref<mouseLook> active_;
};

} // namespace rb
