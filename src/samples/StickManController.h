// A stick figure walked by held keys: two turn it, two walk it along its heading, one slows it.
#pragma once

#include "platform/input.h"
#include "platform/object.h"

namespace rb {

class Animator;
class Rigidbody;

class StickManController : public Component {
public:
    Key Forward = Key::Up;
    Key Backward = Key::Down;
    Key Left = Key::Left;
    Key Right = Key::Right;
    Key Slow = Key::RightShift;
    float TurnSpeed = 360;
    float MoveSpeed = 10;
    Ref<Rigidbody> Physic;
    Ref<Animator> Animation;

    void update() override;
};

} // namespace rb
