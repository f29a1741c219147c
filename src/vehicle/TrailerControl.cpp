// The trailer's step (grip, support leg, brakes) and the hitch that couples it to a tow ball.
#include "vehicle/TrailerControl.h"

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {
float clampTo(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
} // namespace

// ---------------------------------------------------------------------------------------------
// [TrailerControl]
// ---------------------------------------------------------------------------------------------

void TrailerControl::start() {
    usable_ = false;
    body_.reset(gameObject().getComponent<Rigidbody>());
    // A trailer missing a part it cannot roll without stays as it is, with one line saying why.
    const char* missing = !body_ ? "rigid body" : !COM ? "COM marker" : !support ? "support leg" : nullptr;
    // none_of is also true for an empty list, so front() below is reached only when the list has
    // at least one entry.
    if (!missing && std::none_of(wColAll.begin(), wColAll.end(), [](const Ref<WheelCollider>& w) { return bool(w); })) missing = "wheels";
    // The first wheel is required by itself because CalculateStiffness dereferences it for the
    // speed. Later entries may be empty, and the loops skip them.
    if (!missing && (!wColAll.front())) missing = "first wheel";
    if (missing) {
        log::warn("TrailerControl on '{}': no {}; the trailer does nothing", gameObject().name(), missing);
        return;
    }
    usable_ = true;
    // localPosition is relative to the marker's parent, so it matches the body's frame only while
    // the marker is a direct child of the trailer.
    body_->setCenterOfMass(COM->localPosition());
    // The mass is set once here; a cargoMass changed afterwards does not reach the body through
    // this class.
    body_->setMass(cargoMass + trailerMass);
    // (The platform has no screen sleep to switch off: the desktop never dims a game window.)
    SetupWheelFrictionCurve();
    // Despite its name this is the leg's working position: setSupport moves its y and writes it
    // back on every step.
    supportStartPos = support->transform().localPosition();
}

void TrailerControl::fixedUpdate() {
    if (!usable_) return;
    if (isConnected) inputTorque = engine().input().axis("Vertical");
    // This has to run before brakeTorque, which compares the throttle with the carSpeedKPH
    // refreshed here.
    CalculateStiffness();
    setSupport();
    const float brake = brakeTorque();
    for (const auto& r : wColAll)
        if (WheelCollider* w = r.get()) w->brakeTorque = brake;
}

// A standing trailer gets minBrake whatever the input, because both comparisons are strict. With
// the default values, input -0.2 at 3 km/h gives 5000, and the same input at -3 km/h gives 50.
float TrailerControl::brakeTorque() const {
    // Full brake whenever the input opposes the way the trailer rolls, however small either is.
    if (inputTorque < 0) return carSpeedKPH > 0 ? maxBrake : minBrake;
    if (inputTorque > 0) return carSpeedKPH < 0 ? maxBrake : minBrake;
    return minBrake;
}

void TrailerControl::onTriggerEnter(Collider& other) {
    // The tow ball is named "head"; coupling to it is the hitch's business.
    if (other.gameObject().name() == "head") {}
}

void TrailerControl::SetupWheelFrictionCurve() {
    wfcF = WheelFrictionCurve{0, 0, 0, 0, 0};
    wfcS = WheelFrictionCurve{0, 0, 0, 0, 0};
    // setGrip overwrites extremumValue and asymptoteValue of both curves on each step; the
    // remaining fields keep what is set here.
    wfcF = WheelFrictionCurve{1, 300, 2, 150, 1};
    wfcS = WheelFrictionCurve{1, 300, 2, 150, 1};
}

void TrailerControl::CalculateStiffness() {
    if (!usable_) return;
    // The velocity is taken in the trailer's own axes, so x is the sideways slide and z the motion
    // along it. Squaring drops the sign, so the limits in setGrip are in squared metres per
    // second.
    const Vec3 v = transform().inverseTransformDirection(body_->velocity());
    const float sx = v.x * v.x, sz = v.z * v.z;
    const WheelCollider& first = *wColAll.front();
    // Wheel turns per minute times circumference, scaled to km/h: 100 rpm at radius 0.5 gives 100
    // * 0.5 * 2 * 3.14 * 60 / 1000 = 18.84. The sign of rpm is kept because brakeTorque reads the
    // rolling direction from it.
    carSpeedKPH = first.rpm() * first.radius * 2 * 3.14f * 60 / 1000;
    setGrip(sx, sz);
    for (const auto& r : wColAll)
        if (WheelCollider* w = r.get()) {
            w->forwardFriction = wfcF;
            w->sidewaysFriction = wfcS;
        }
}

void TrailerControl::setGrip(float sx, float sz) {
    const float speed = std::fabs(carSpeedKPH);

    // Slow and hardly sliding, the side grip grows as the speed drops: 10 km/h gives 250 and 125,
    // 1 km/h gives 2500 and 1250. Exactly zero is handled apart to avoid dividing by it.
    if (speed < 15 && sx < 2) {
        wfcS.extremumValue = carSpeedKPH != 0 ? 2500 / speed : 2500;
        wfcS.asymptoteValue = carSpeedKPH != 0 ? 1250 / speed : 1250;
    } else {
        // Otherwise the grip falls with the squared slide: with the default 300, sx = 50 leaves
        // 250 here and 125 below.
        wfcS.extremumValue = clampTo(frictionSidewaysExtremumValue - sx, 0, frictionSidewaysExtremumValue);
        wfcS.asymptoteValue = clampTo(frictionSidewaysExtremumValue * 0.5f - sx * 0.5f, 0, frictionSidewaysExtremumValue * 0.5f);
    }
    // Rolling slower than 1 m/s with no throttle, the wheels get strong fixed forward grip.
    if (sz < 1 && inputTorque == 0) {
        wfcF.extremumValue = 2500;
        wfcF.asymptoteValue = 1250;
    } else {
        wfcF.extremumValue = clampTo(frictionForwardExtremumValue - sx, 0, frictionForwardExtremumValue);
        wfcF.asymptoteValue = clampTo(frictionForwardExtremumValue * 0.5f - sx * 0.5f, 0, frictionForwardExtremumValue * 0.5f);
    }
    // The floors come last so they hold for whichever branch ran. With the defaults, sx = 250
    // leaves 50 and 25, which are raised to 100 and 50.
    if (wfcF.extremumValue < frictionForwardMinValue) wfcF.extremumValue = frictionForwardMinValue;
    if (wfcF.asymptoteValue < frictionForwardMinValue * 0.5f) wfcF.asymptoteValue = frictionForwardMinValue * 0.5f;
    if (wfcS.extremumValue < frictionSidewaysMinValue) wfcS.extremumValue = frictionSidewaysMinValue;
    if (wfcS.asymptoteValue < frictionSidewaysMinValue * 0.5f) wfcS.asymptoteValue = frictionSidewaysMinValue * 0.5f;
}

// The leg moves 0.01 per physics step until it passes its limit, so it can overshoot by up to one
// step. A supportLength of 0.5 takes about 50 steps.
void TrailerControl::setSupport() {
    if (!usable_) return;
    Transform& leg = support->transform();
    const float y = leg.localPosition().y;
    if (isConnected) {
        if (y < supportUpY) supportStartPos.y += 0.01f;
    } else {
        if (y > supportUpY - supportLength) supportStartPos.y -= 0.01f;
    }
    // Written even when the leg is at rest, so anything else that moves the leg is overridden on
    // the next step.
    leg.setLocalPosition(supportStartPos);
}

// ---------------------------------------------------------------------------------------------
// [TrailerHitch]
// ---------------------------------------------------------------------------------------------

void TrailerHitch::start() {
    trailer_.reset(gameObject().getComponent<TrailerControl>());
    if (GameObject* b = engine().scene().findPath(hitchButtonName)) button_.reset(b);
    const int lang = engine().prefs().getInt(keys::language.name);
    // Used as an index into hitchText and unhitchText: 0 is the first entry, 1 the second.
    language_ = lang == keys::languageRussian ? 1 : 0;
    showButton(false);
}

bool TrailerHitch::drivenCar(const Collider& ball) const {
    const Rigidbody* car = ball.attachedRigidbody();
    if (!car || !car->gameObject().activeInHierarchy()) return false;
    const VehicleController* vc = car->gameObject().getComponent<VehicleController>();
    return vc && vc->playerInput && vc->controlEnabled;
}

bool TrailerHitch::inReach() const { return ball_ && drivenCar(*ball_); }

// The ball is remembered whoever drives the car; inReach checks that later, so a car taken over
// while already touching becomes hitchable without a new contact.
void TrailerHitch::onTriggerEnter(Collider& other) {
    if (other.gameObject().name() == "head") ball_.reset(&other);
}

void TrailerHitch::onTriggerExit(Collider& other) {
    // While hitched the ball is kept even if the contact ends, because letGoOfLostCar treats an
    // empty ball_ as a lost car and would unhitch.
    if (ball_.get() == &other && !hitched()) ball_.reset();
}

void TrailerHitch::onDisable() {
    unhitch();
    showButton(false);
}

void TrailerHitch::OnHitchClick() {
    if (hitched()) unhitch();
    else if (inReach()) hitch();
}

void TrailerHitch::hitch() {
    Rigidbody* car = ball_ ? ball_->attachedRigidbody() : nullptr;
    if (!car || !trailer_ || !trailer_->usable()) return;
    BallJoint& j = gameObject().addComponent<BallJoint>();
    j.anchor = couplingPoint;
    j.connectedBody.reset(car);
    // The coupling head drops onto the ball itself, not wherever it happened to be.
    j.autoConfigureConnectedAnchor = false;
    // The ball's world position is converted to the car's space. For an unrotated, unscaled car at
    // (10, 0, 5) with its ball at (10, 0.5, 3) this gives (0, 0.5, -2).
    j.connectedAnchor = car->transform().inverseTransformPoint(ball_->transform().position());
    joint_.reset(&j);
    // From the next physics step this makes TrailerControl read the throttle and raise the leg.
    trailer_->isConnected = true;
    if (trailer_->connectSound && engine().hasAudio())
        engine().audio().playClipAtPoint(trailer_->connectSound, transform().transformPoint(couplingPoint));
}

// May be called with nothing hitched, as onDisable does: the sound is skipped and isConnected is
// still cleared.
void TrailerHitch::unhitch() {
    if (BallJoint* j = joint_.get()) {
        j->setEnabled(false);
        engine().scene().destroy(*j);
        if (trailer_ && trailer_->connectSound && engine().hasAudio())
            engine().audio().playClipAtPoint(trailer_->connectSound, transform().transformPoint(couplingPoint), 0.6f);
    }
    joint_.reset();
    if (trailer_) trailer_->isConnected = false;
}

void TrailerHitch::letGoOfLostCar() {
    // The towing car gone, switched off or handed over: the trailer is left standing.
    if (hitched() && !(ball_ && drivenCar(*ball_))) unhitch();
}

// Before each physics step too, so no step runs joined to a car that has just gone.
void TrailerHitch::fixedUpdate() { letGoOfLostCar(); }

void TrailerHitch::update() {
    // Runs first so that the key and the button below see the current state: a press in the frame
    // the car is lost finds nothing in reach and does not hitch again.
    letGoOfLostCar();
    const Key key = keyFromName(hitchKey);
    // A hitchKey that names no key turns off only the keyboard; the button still works.
    if (key != Key::None && engine().input().keyDown(key)) OnHitchClick();
    showButton(hitched() || inReach());
}

void TrailerHitch::showButton(bool show) {
    GameObject* b = button_.get();
    if (!b) return;
    Button* button = b->getComponent<Button>();
    // The HUD button is shared between trailers, and its first click binding tells which one holds
    // it.
    const bool mine = button && !button->onClick.empty() && button->onClick.front().target.get() == &gameObject();
    if (!show) {
        // Another trailer may be showing it.
        if (mine && b->activeSelf()) b->setActive(false);
        return;
    }
    // Replacing the whole list sends a click to this trailer alone. The method is bound by name,
    // so renaming OnHitchClick means changing this string too.
    if (button && !mine) button->onClick = {ButtonBinding{Ref<GameObject>(&gameObject()), "TrailerHitch", "OnHitchClick", {}}};
    const std::vector<std::string>& label = hitched() ? unhitchText : hitchText;
    // The empty check must precede size() - 1, which would wrap around at zero. The min lets a
    // list with one label serve both languages: language_ 1 becomes index 0.
    if (Text* t = b->getComponentInChildren<Text>(true); t && !label.empty())
        t->text = label[std::min(static_cast<size_t>(language_), label.size() - 1)];
    if (!b->activeSelf()) b->setActive(true);
}

} // namespace rb
