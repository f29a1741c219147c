// The player's car on its wheel colliders: input to controls, gearbox, engine, differential,
// brakes with anti-lock and hold, speed-sensitive steering, anti-roll bars, air drag, the visual
// wheels and the controller's own dents with their repair.
#include "platform/vehicle.h"

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/time.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {

float strongest(float a, float b) { return std::fabs(a) >= std::fabs(b) ? a : b; }

bool contains(const std::vector<Ref<WheelCollider>>& list, const WheelCollider* w) {
    for (const auto& r : list)
        if (r.get() == w) return true;
    return false;
}

void collectWheels(Transform& t, std::vector<WheelCollider*>& out) {
    for (WheelCollider* w : t.gameObject().getComponents<WheelCollider>()) out.push_back(w);
    for (Transform* c : t.children()) collectWheels(*c, out);
}

// The lowest forward gear the gearbox uses. In low range a first gear that would put more force on
// the ground at the engine's peak torque than the driven tyres can hold under the car's weight only
// spins the wheels, so the box pulls away in the lowest gear the tyres can carry (second at most,
// as low range goes no higher), the way a crawler box is driven.
int bottomGear(const VehicleController& vc, int top) {
    if (vc.lowRangeMultiplier <= 1 || vc.gearRatios.empty()) return 1;
    float peak = 0;
    for (const Vec2& p : vc.torqueCurve) peak = std::max(peak, p.y);
    float grip = 0, radius = 0;
    int n = 0;
    for (const auto& r : vc.driveWheels)
        if (const WheelCollider* w = r.get()) {
            grip += w->forwardFriction.evaluate(w->forwardFriction.extremumSlip) * w->gripScale * w->sprungMass() * 9.81f;
            radius += w->radius;
            ++n;
        }
    if (n == 0 || grip <= 0) return 1;
    radius = std::max(radius / static_cast<float>(n), 0.05f);
    for (int g = 1; g < top; ++g)
        if (peak * vc.gearRatios[static_cast<size_t>(g - 1)] * vc.finalDrive * vc.lowRangeMultiplier * vc.drivetrainEfficiency / radius <= grip)
            return g;
    return top;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [Set-up]
// ---------------------------------------------------------------------------------------------

float VehicleController::torqueAt(float rpm) const {
    if (torqueCurve.empty()) return 0;
    if (rpm <= torqueCurve.front().x) return torqueCurve.front().y;
    for (size_t i = 0; i + 1 < torqueCurve.size(); ++i) {
        const Vec2 a = torqueCurve[i], b = torqueCurve[i + 1];
        if (rpm < b.x) return a.y + (b.y - a.y) * (rpm - a.x) / std::max(b.x - a.x, 1e-3f);
    }
    return torqueCurve.back().y;
}

int VehicleController::topGear() const {
    const int n = static_cast<int>(gearRatios.size());
    return lowRangeMultiplier > 1 ? std::min(n, 2) : n;
}

float VehicleController::transferRatio() const { return lowRangeMultiplier > 0 ? lowRangeMultiplier : 1.0f; }

float VehicleController::gearRatio(int gear) const {
    if (gear > 0 && gear <= static_cast<int>(gearRatios.size())) return gearRatios[static_cast<size_t>(gear - 1)] * finalDrive * transferRatio();
    if (gear < 0) return -reverseRatio * finalDrive * transferRatio();
    return 0;
}

// Engine revolutions per wheel revolution in the engaged gear: the gearbox, the final drive and
// the transfer case together, so low range turns the engine faster for the same road speed just
// as it multiplies the torque.
float VehicleController::ratio() const { return gearRatio(gear_); }

void VehicleController::findWheels() {
    if (wheels.empty()) {
        std::vector<WheelCollider*> found;
        collectWheels(transform(), found);
        // Front to back, left to right: FL, FR, RL, RR for a car, so pairs share an axle.
        const Transform& me = transform();
        std::stable_sort(found.begin(), found.end(), [&](WheelCollider* a, WheelCollider* b) {
            const Vec3 pa = me.inverseTransformPoint(a->transform().position()), pb = me.inverseTransformPoint(b->transform().position());
            if (std::fabs(pa.z - pb.z) > 0.05f) return pa.z > pb.z;
            return pa.x < pb.x;
        });
        for (WheelCollider* w : found) wheels.emplace_back(w);
    }
    const Transform& me = transform();
    if (driveWheels.empty()) driveWheels = wheels;
    if (steerWheels.empty())
        for (const auto& r : wheels)
            if (r && me.inverseTransformPoint(r->transform().position()).z > 0) steerWheels.push_back(r);
    if (handbrakeWheels.empty())
        for (const auto& r : wheels)
            if (r && me.inverseTransformPoint(r->transform().position()).z < 0) handbrakeWheels.push_back(r);
}

void VehicleController::start() {
    body_.reset(gameObject().getComponent<Rigidbody>());
    findWheels();
    if (!body_ && !wheels.empty() && wheels.front()) body_.reset(wheels.front()->attachedRigidbody());
    if (body_ && overrideCenterOfMass) body_->setCenterOfMass(centerOfMass);
    // The garage stores the steering choice: "isButtons" 0 means tilt.
    Prefs& prefs = engine().prefs();
    tilt_ = prefs.hasKey("isButtons") && prefs.getInt("isButtons") == 0;
    decalsOn_ = prefs.getInt(keys::isDecalsOn.name) == keys::flagOn;
    engineRPM_ = idleRPM;
    gear_ = 1;
}

// ---------------------------------------------------------------------------------------------
// [Physics step] the steps in their order
// ---------------------------------------------------------------------------------------------

void VehicleController::fixedUpdate() {
    if (!body_) return;
    measure();
    readInput();
    shiftGears();
    runEngine();
    applyDrive();
    applyBrakes();
    applySteering();
    applyAntiRoll();
    applyAirDrag();
    leaveMarks();
}

void VehicleController::measure() {
    forwardSpeed_ = glm::dot(body_->velocity(), transform().forward());
    speedKPH_ = forwardSpeed_ * 3.6f;
    float sum = 0, radius = 0;
    int n = 0;
    for (const auto& r : driveWheels)
        if (WheelCollider* w = r.get()) {
            sum += w->rpm();
            radius += w->radius;
            ++n;
        }
    wheelRPM_ = n ? sum / static_cast<float>(n) : 0;
    wheelRadius_ = n ? radius / static_cast<float>(n) : 0.4f;
}

void VehicleController::readInput() {
    VehicleControls c;
    const float dt = engine().time().deltaTime();
    if (controlEnabled && playerInput) {
        Input& in = engine().input();
        const float vertical = std::clamp(in.axis("Vertical"), -1.0f, 1.0f);
        float horizontal = in.axis("Horizontal");
        if (tilt_ && in.hasTilt()) {
            float t = in.acceleration().x;
            t = std::fabs(t) < tiltDeadZone ? 0 : t - std::copysign(tiltDeadZone, t);
            horizontal = strongest(horizontal, t * tiltSensitivity);
        }
        c.steer = std::clamp(horizontal, -1.0f, 1.0f);
        c.handbrake = in.key(Key::Space) || in.padButton(PadButton::South) ? 1.0f : 0.0f;
        // One pedal axis: forward is throttle in a forward gear and brake in reverse, and the other
        // way round; a car held still on the brake for a moment engages the other direction.
        const bool forward = gear_ >= 0;
        const float drive = forward ? vertical : -vertical;
        const float motion = forward ? forwardSpeed_ : -forwardSpeed_;
        if (drive > 0) {
            c.throttle = drive;
            stoppedBraking_ = 0;
        } else if (drive < 0) {
            c.brake = -drive;
            stoppedBraking_ = motion < 0.5f ? stoppedBraking_ + dt : 0;
            if (stoppedBraking_ > 0.5f) {
                gear_ = forward ? -1 : 1;
                shiftTimer_ = 0;
                sinceShift_ = 0;
                stoppedBraking_ = 0;
                c.brake = 0;
                c.throttle = -drive;
            }
        } else {
            stoppedBraking_ = 0;
        }
    }
    controls_ = c;
}

void VehicleController::shiftGears() {
    const float dt = engine().time().deltaTime();
    sinceShift_ += dt;
    shiftTimer_ = std::max(0.0f, shiftTimer_ - dt);
    if (gear_ <= 0 || gearRatios.empty()) return;
    auto shiftTo = [&](int g) {
        gear_ = g;
        shiftTimer_ = shiftTime;
        sinceShift_ = 0;
    };
    const int top = topGear(), bottom = bottomGear(*this, top);
    // Low range: no higher than second, and straight down to it from above.
    if (gear_ > top) {
        shiftTo(top);
        return;
    }
    if (gear_ < bottom) {
        // Standing or crawling the gear is simply selected; on the move it is a shift like any other.
        if (std::fabs(forwardSpeed_) < 1) gear_ = bottom;
        else shiftTo(bottom);
        return;
    }
    if (sinceShift_ < shiftTime) return;
    // The gearbox reads the engine speed the road asks for (the slower of the driven wheels and the
    // body's own speed, so a spinning wheel does not shift it up), and shifts with hysteresis: up
    // near the top of the band, down only when the lower gear would still sit well below that point,
    // and never back within a moment of the last change unless the engine is about to stall.
    const float roadRPM = std::fabs(forwardSpeed_) / std::max(wheelRadius_, 0.05f) * 60.0f / (2 * glm::pi<float>());
    const float wheel = std::min(std::fabs(wheelRPM_), roadRPM * 1.1f + 5);
    const float rpm = wheel * std::fabs(ratio());
    if (rpm > shiftUpRPM && gear_ < top && sinceShift_ > shiftHold) {
        shiftTo(gear_ + 1);
    } else if (gear_ > bottom && ((rpm < shiftDownRPM && sinceShift_ > shiftHold) || rpm < idleRPM * 1.05f)) {
        const float lower = wheel * std::fabs(gearRatio(gear_ - 1));
        if (lower < shiftUpRPM * 0.85f) shiftTo(gear_ - 1);
    }
}

void VehicleController::runEngine() {
    const float dt = engine().time().deltaTime();
    const float r = ratio();
    const float fromWheels = std::fabs(wheelRPM_ * r);
    float target = std::max(idleRPM, fromWheels);
    // Pulling away the clutch slips and the engine runs above the wheels' speed.
    if (controls_.throttle > 0 && r != 0 && fromWheels < launchRPM) target = std::max(target, idleRPM + (launchRPM - idleRPM) * controls_.throttle);
    engineRPM_ += (target - engineRPM_) * std::min(1.0f, dt * 10);
    engineRPM_ = std::clamp(engineRPM_, idleRPM, maxRPM + 300);

    if (controls_.throttle > 0) engineTorque_ = torqueAt(engineRPM_) * controls_.throttle;
    else engineTorque_ = -engineBraking * std::clamp((fromWheels - idleRPM) / std::max(maxRPM - idleRPM, 1.0f), 0.0f, 1.0f);
    if (fromWheels >= maxRPM) engineTorque_ = std::min(engineTorque_, 0.0f); // rev limiter
    if (shiftTimer_ > 0) engineTorque_ = 0;
    engineTorque_ *= 1 - std::clamp(handbrakeInput, 0.0f, 1.0f);
    driveTorque_ = engineTorque_ * r * drivetrainEfficiency;
}

void VehicleController::applyDrive() {
    std::vector<WheelCollider*> driven;
    for (const auto& r : driveWheels)
        if (WheelCollider* w = r.get()) driven.push_back(w);
    if (driven.empty()) return;
    const float share = driveTorque_ / static_cast<float>(driven.size());
    // With a gear engaged the engine turns with the driven wheels, so each of them carries its
    // share of the engine's inertia through the gearing (the square of the ratio): in low range a
    // wheel that loses grip has to spin the engine up four times as hard, and does not run away.
    if (wheelMass_.size() != driven.size()) {
        wheelMass_.clear();
        for (WheelCollider* w : driven) wheelMass_.push_back(w->mass);
    }
    const float r = shiftTimer_ > 0 ? 0.0f : ratio();
    for (size_t i = 0; i < driven.size(); ++i) {
        const float radius = std::max(driven[i]->radius, 0.05f);
        const float reflected = engineInertia * r * r / static_cast<float>(driven.size());
        driven[i]->mass = wheelMass_[i] + 2 * reflected / (radius * radius);
    }
    // A limited-slip differential: torque moves from a wheel spinning faster than the others to the
    // slower ones, so a lifted wheel does not take all the drive.
    // Low range on a part-time transfer case ties the front and rear shafts together, so on a climb
    // the unloaded front axle cannot take the drive and spin: the wheels share it as a locked one.
    const float lock = lowRangeMultiplier > 1 ? 1.0f : diffLock;
    const float lockTorque = lock * (std::fabs(share) + 150);
    for (WheelCollider* w : driven) {
        const float transfer = lockTorque * std::clamp((wheelRPM_ - w->rpm()) / 40.0f, -1.0f, 1.0f);
        const float torque = share + transfer;
        w->motorTorque = std::fabs(torque) < 0.5f ? 0.0f : torque; // a parked car may fall asleep
    }
}

void VehicleController::applyBrakes() {
    const float hold = std::clamp(handbrakeInput, 0.0f, 1.0f);
    const bool stopped = std::fabs(forwardSpeed_) < 0.6f && controls_.throttle < 0.05f;
    for (const auto& r : wheels) {
        WheelCollider* w = r.get();
        if (!w) continue;
        float b = controls_.brake * brakeTorque;
        if (antiLock && b > 0 && std::fabs(forwardSpeed_) > 2) {
            // No more brake than the tyre can pass to the ground at its peak grip, and less while the
            // wheel is already locking: the car keeps steering and stops on the shortest line.
            WheelHit hit;
            if (w->getGroundHit(hit)) {
                const float peak = w->forwardFriction.evaluate(w->forwardFriction.extremumSlip) * w->gripScale;
                b = std::min(b, 0.92f * peak * hit.force * w->radius);
                if (hit.forwardSlip * (forwardSpeed_ > 0 ? 1.0f : -1.0f) < -0.3f * std::fabs(forwardSpeed_)) b *= 0.5f;
            }
        }
        if (contains(handbrakeWheels, w)) b = std::max(b, controls_.handbrake * handbrakeTorque);
        b = std::max(b, hold * std::max(brakeTorque, handbrakeTorque));
        if (stopped) b = std::max(b, holdBrakeTorque);
        b += rollingResistance * w->sprungMass() * 9.81f * w->radius;
        w->brakeTorque = b;
    }
}

void VehicleController::applySteering() {
    const float dt = engine().time().deltaTime();
    const float fade = std::clamp(std::fabs(speedKPH_) / std::max(steerFadeSpeed, 1.0f), 0.0f, 1.0f);
    const float limit = maxSteerAngle + (minSteerAngle - maxSteerAngle) * fade;
    const float target = controls_.steer * limit;
    const float step = steerRate * dt;
    steer_ += std::clamp(target - steer_, -step, step);
    steer_ = std::clamp(steer_, -limit, limit);
    for (const auto& r : steerWheels)
        if (WheelCollider* w = r.get()) w->steerAngle = steer_;
}

void VehicleController::applyAntiRoll() {
    for (size_t i = 0; i + 1 < wheels.size(); i += 2) {
        WheelCollider* l = wheels[i].get();
        WheelCollider* r = wheels[i + 1].get();
        if (!l || !r) continue;
        const float travel = (l->suspensionExtension() * l->suspensionDistance - r->suspensionExtension() * r->suspensionDistance);
        const float force = travel * antiRoll;
        if (l->isGrounded()) body_->addForceAtPosition(l->transform().up() * -force, l->transform().position());
        if (r->isGrounded()) body_->addForceAtPosition(r->transform().up() * force, r->transform().position());
    }
}

void VehicleController::applyAirDrag() {
    const Vec3 v = body_->velocity();
    body_->addForce(-airDrag * glm::length(v) * v);
}

// ---------------------------------------------------------------------------------------------
// [Frame] visual wheels and repair
// ---------------------------------------------------------------------------------------------

void VehicleController::update() {
    placeWheelModels();
    repairDents();
}

void VehicleController::placeWheelModels() {
    const size_t n = std::min(wheels.size(), wheelModels.size());
    for (size_t i = 0; i < n; ++i) {
        WheelCollider* w = wheels[i].get();
        Transform* m = wheelModels[i].get();
        if (!w || !m) continue;
        Vec3 p;
        Quat q;
        w->getWorldPose(p, q);
        m->setPosition(p);
        m->setRotation(q);
    }
}

// ---------------------------------------------------------------------------------------------
// [Dents] the controller's own: kept as offsets, so repair undoes these and nothing else
// ---------------------------------------------------------------------------------------------

void VehicleController::onCollisionEnter(const Collision& c) { dent(c); }

void VehicleController::dent(const Collision& c) {
    const float speed = glm::length(c.relativeVelocity);
    if (speed < minImpactSpeed || damageMeshes.empty()) return;
    const float depth = std::min(maxDent, (speed - minImpactSpeed) * dentPerSpeed);
    if (depth <= 0) return;
    const Vec3 push = c.relativeVelocity / speed; // into this car
    if (dents_.size() != damageMeshes.size()) {
        dents_.clear();
        for (const auto& f : damageMeshes) dents_.push_back({f, {}});
    }
    int used = 0;
    for (const ContactPoint& cp : c.contacts) {
        if (cp.thisCollider && cp.thisCollider->kind() == ColliderKind::Wheel) continue;
        if (++used > 2) break;
        for (Dents& d : dents_) {
            MeshFilter* f = d.filter.get();
            if (!f) continue;
            Mesh& m = f->ownMesh();
            if (d.offsets.size() != m.vertices.size()) d.offsets.assign(m.vertices.size(), Vec3(0));
            const Transform& t = f->transform();
            const Vec3 at = t.inverseTransformPoint(cp.point);
            const Vec3 dir = t.inverseTransformDirection(push);
            bool moved = false;
            for (size_t k = 0; k < m.vertices.size(); ++k) {
                const float dist = glm::length(m.vertices[k] - at);
                if (dist >= dentRadius) continue;
                float fall = 1 - dist / dentRadius;
                fall *= fall;
                Vec3 off = d.offsets[k] + dir * (depth * fall);
                const float len = glm::length(off);
                if (len > maxDent) off *= maxDent / len;
                m.vertices[k] += off - d.offsets[k];
                d.offsets[k] = off;
                moved = true;
            }
            if (moved) {
                m.recalculateNormals();
                m.recalculateBounds();
                m.markChanged();
            }
        }
    }
}

void VehicleController::repairDents() {
    if (!repairRequested) {
        repairLeft_ = -1;
        return;
    }
    if (repairLeft_ < 0) {
        repairLeft_ = std::max(repairTime, 0.0f);
        ++repairsStarted_;
    }
    const float dt = std::max(engine().time().unscaledDeltaTime(), 1.0f / 240.0f);
    // The share of what is left to straighten that this frame takes back.
    const float t = repairLeft_ <= dt ? 1.0f : dt / repairLeft_;
    repairLeft_ -= dt;
    for (Dents& d : dents_) {
        MeshFilter* f = d.filter.get();
        if (!f || !f->mesh) continue;
        Mesh& m = *f->mesh;
        if (m.vertices.size() != d.offsets.size()) {
            d.offsets.assign(m.vertices.size(), Vec3(0));
            continue;
        }
        bool moved = false;
        for (size_t k = 0; k < m.vertices.size(); ++k) {
            if (d.offsets[k] == Vec3(0)) continue;
            const Vec3 back = d.offsets[k] * t;
            m.vertices[k] -= back;
            d.offsets[k] = t >= 1 ? Vec3(0) : d.offsets[k] - back;
            moved = true;
        }
        if (moved) {
            m.recalculateNormals();
            m.recalculateBounds();
            m.markChanged();
        }
    }
    if (t >= 1) {
        repairRequested = false;
        repairLeft_ = -1;
    }
}

} // namespace rb
