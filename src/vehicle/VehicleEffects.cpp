// Crash sounds, skid-mark life time, mud and snow drag, the car-following visibility volume and the
// jeep's tracks and spray on soft ground.
#include "vehicle/VehicleEffects.h"

#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/quality.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "platform/time.h"

#include <algorithm>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [crashSounds]
// ---------------------------------------------------------------------------------------------

void crashSounds::onTriggerEnter(Collider& /*other*/) {
    if (sounds.empty()) return; // nothing to play: a list needs one clip at least
    // The upper end is excluded, so the last clip of a longer list is never picked.
    const int k = engine().random().range(0, static_cast<int>(sounds.size()) - 1);
    // Recorded even if the chosen clip is empty or there is no audio.
    lastPlayed_ = k;
    if (sounds[static_cast<size_t>(k)] && engine().hasAudio())
        engine().audio().playClipAtPoint(sounds[static_cast<size_t>(k)], transform().position());
}

void crashSounds::onGui() {
    Gui& gui = engine().gui();
    const Mat4 before = gui.matrix();
    gui.setMatrix(Mat4(1)); // screen pixels, whatever another GUI scaled to
    gui.label({235, 155, 200, 200}, name);
    // Puts back the saved matrix so that GUI code drawing after this keeps its own scaling.
    gui.setMatrix(before);
}

// ---------------------------------------------------------------------------------------------
// [destroySkidmark]
// ---------------------------------------------------------------------------------------------

void destroySkidmark::start() { startTime = engine().time().time(); }

void destroySkidmark::fixedUpdate() {
    // Removes the whole object, not just this component, on the first physics step past the limit:
    // started at 12 with lifeTime 5, it goes on the first step after 17.
    if (engine().time().time() > startTime + lifeTime) engine().scene().destroy(gameObject());
}

// ---------------------------------------------------------------------------------------------
// [DragTriggerScript]
// ---------------------------------------------------------------------------------------------

void DragTriggerScript::onTriggerEnter(Collider& other) {
    Rigidbody* body = rb.get();
    if (!body) return;
    const std::string& tag = other.gameObject().tag();
    // Drag is only ever raised on entry, so the heavier ground wins: entering snow while in mud
    // leaves 3, and entering mud from snow lifts 1 to 3. A body that already has as much drag
    // keeps its angular drag as well.
    if (tag == "mud" && body->drag() < 3) {
        body->setDrag(3);
        body->setAngularDrag(0.3f);
    }
    if (tag == "snow" && body->drag() < 1) {
        body->setDrag(1);
        body->setAngularDrag(0.3f);
    }
}

void DragTriggerScript::onTriggerExit(Collider& other) {
    Rigidbody* body = rb.get();
    if (!body) return;
    const std::string& tag = other.gameObject().tag();
    // A body already at or below 0.01 is left alone, angular drag included.
    if (tag == "mud" && body->drag() > 0.01f) {
        body->setDrag(0.01f);
        body->setAngularDrag(0.01f);
    }
    if (tag == "snow" && body->drag() > 0.01f) {
        body->setDrag(0.01f);
        body->setAngularDrag(0.01f);
    }
}

// ---------------------------------------------------------------------------------------------
// [visibleTriggerScript]
// ---------------------------------------------------------------------------------------------

void visibleTriggerScript::fixedUpdate() {
    // The volume has to be an object outside the car's hierarchy: it switches the car off, and as
    // a child it would go off with it and could not bring the car back.
    if (GameObject* c = car.get()) transform().setPosition(c->transform().position());
}

void visibleTriggerScript::onTriggerEnter(Collider& /*other*/) {
    if (GameObject* c = car.get()) c->setActive(true);
}

void visibleTriggerScript::onTriggerExit(Collider& /*other*/) {
    if (GameObject* c = car.get()) c->setActive(false);
}

// ---------------------------------------------------------------------------------------------
// [SurfaceEffects]
// ---------------------------------------------------------------------------------------------

void SurfaceEffects::start() {
    controller_.reset(gameObject().getComponent<VehicleController>());
    body_.reset(gameObject().getComponent<Rigidbody>());
    // Sprays start switched off, and update turns them on when its conditions hold.
    for (const auto& s : mudSpray)
        if (s) s->setActive(false);
}

void SurfaceEffects::onTriggerEnter(Collider& other) {
    const std::string& tag = other.gameObject().tag();
    // Patches are counted rather than flagged because they can overlap: with two mud triggers
    // entered, leaving one takes mud_ from 2 to 1 and the tracks stay.
    if (tag == "mud") ++mud_;
    else if (tag == "snow") ++snow_;
    else return;
    apply();
}

void SurfaceEffects::onTriggerExit(Collider& other) {
    const std::string& tag = other.gameObject().tag();
    // Held at zero so that an exit with no counted entry cannot push it to -1, which would make
    // the next entry reach only 0 and leave no tracks.
    if (tag == "mud") mud_ = std::max(0, mud_ - 1);
    else if (tag == "snow") snow_ = std::max(0, snow_ - 1);
    else return;
    apply();
}

void SurfaceEffects::apply() {
    // Mud takes priority where both overlap, and 0 turns the marks off once both counts are zero.
    // The value is written only on entering or leaving a patch, not every frame.
    if (VehicleController* vc = controller_.get()) vc->rollingMarks = mud_ > 0 ? mudTracks : (snow_ > 0 ? snowTracks : 0.0f);
}

void SurfaceEffects::update() {
    // Wheels churning on the throttle throw mud even when the car barely moves.
    const bool throttle = controller_ && controller_->controls().throttle > 0.1f;
    // Either sign of motion is enough, and a missing controller or body simply drops its half of
    // the test.
    const bool moving = throttle || (body_ && glm::length(body_->velocity()) > spraySpeed);
    // Only mud sprays; snow changes the tracks alone. The quality level is read every frame, so a
    // changed setting takes effect at once.
    const bool spray = mud_ > 0 && moving && engine().quality().level() >= sprayFromQuality;
    // Comparing with activeSelf first limits setActive to real changes instead of calling it on
    // every frame.
    for (const auto& s : mudSpray)
        if (GameObject* o = s.get(); o && o->activeSelf() != spray) o->setActive(spray);
}

} // namespace rb
