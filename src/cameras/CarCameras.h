// The camera rig on the driving scene's main camera: chase, anchor-locked, low, side, orbit and map
// modes around the watched car, placed after every frame.
#pragma once

#include "platform/math.h"
#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

class CarCameras : public Component {
public:
    std::vector<std::string> Cameras{"external", "onboard", "flybird", "look at the rear left wheel", "bottom right", "lateral", "mouse orbit"};
    Ref<Transform> target;
    float distance = 10;
    float height = 2.5f;
    float yawAngle = 0;
    float pitchAngle = -2.5f;
    bool isGameOver = false;
    int i = 0;
    int gameMode = 0;

    void start() override;
    void lateUpdate() override;
    void SetCamera(int index);
    static float ClampAngle(float yawAngle, float min, float max);
    void AutoResize(float screenWidth, float screenHeight);

    // Run-time state, readable from the console.
    Ref<Transform> mtarget;
    float rotationDamping = 3;
    bool locked = false;
    bool mapCamera = false;
    bool mouseOrbit = false;
    float xSpeed = 10;
    float ySpeed = 10;
    float yMinLimit = -20;
    float yMaxLimit = 80;
    float distanceMin = 4;
    float distanceMax = 30;
    float damping = 10;
    Vec3 angles{0};
    float x = 0;
    float y = 0;
    float currentYawRotationAngle = 0;
    float wantedYawRotationAngle = 0;
    float mDistance = 0;

private:
    // The last direct child of `target` whose tag, or else name, is `anchor`; `mtarget` is kept if none.
    void lockToAnchor(const char* anchor);
    void seedOrbit();
    void orbit();
    void gameOverOrbit();
    void mapFollow();
    void follow();
    // The camera position nearest `wanted` that stays out of static colliders between the car and
    // the camera and at least `groundClearance` above the terrain: pulled in at once when
    // something comes between, let out again gradually, so it neither clips nor pops.
    Vec3 keepClear(Vec3 wanted);
    Transform* mTransform = nullptr;
    float reach_ = -1; // how far from the car the camera may be this frame (-1: as far as wanted)

public:
    float groundClearance = 0.3f;
    float pivotHeight = 1.2f;    // the cast starts this far above the car's origin (on the ground)
    float letOutSpeed = 6;       // m/s the camera moves back out once the way is clear
    float riseOverGround = 1.2f; // the wanted place is lifted to at least this over the terrain
    float minReach = 3;          // closer than this (inside the car) the place above is tried
};

} // namespace rb
