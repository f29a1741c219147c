// Traffic car: navigation to waypoints with arrival, speed limits and stuck recovery, then the
// drivetrain (gearbox, engine torque line, steering limit, grip, wheel output) every physics step.
#include "traffic/carBotScript.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "traffic/wayPointScript.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <set>

namespace rb {

namespace {

// Compared with the length of RelativeWaypointPosition, which is measured at the car's own height,
// so a waypoint on a slope is reached by its ground distance.
constexpr float kArrivalDistance = 5;
// Wider than kArrivalDistance, so a waypoint's speed limit already brakes the car on its way in.
constexpr float kSpeedLimitZone = 15;
// Serves two tests that should agree on what standing means: detectStuck starts its wait below it,
// and CalculateStiffness switches to the forward standstill grip.
constexpr float kMovingSqrSpeed = 1; // (m/s)^2 along the car's length
constexpr float kReverseLimitKPH = -40;
// Used in place of the torque line during a gear change and above the top engine speed, so the
// drive is all but cut without being exactly zero.
constexpr float kNeutralTorque = 0.01f;
constexpr float kLockBrake = 1000000000.0f;
constexpr float kOverRevMargin = 500;
// Standstill grip: a car without input holds on its tyres.
constexpr float kStandSidewaysExtremum = 1500, kStandSidewaysAsymptote = 750;
constexpr float kStandForwardExtremum = 2500, kStandForwardAsymptote = 1250;
constexpr float kStandSidewaysKPH = 5;
// Closer than this the brake input -1/d stays finite.
constexpr float kNearest = 0.001f;
constexpr float kReturnLift = 0.6f;

// lo below lo, hi above hi, else x (lo wins when the bounds cross).
float clampTo(float x, float lo, float hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

// Null in gives null out, so callers test only the result, which covers both a missing object and
// one without the component.
wayPointScript* waypointOf(GameObject* o) { return o ? o->getComponent<wayPointScript>() : nullptr; }

} // namespace

// ---------------------------------------------------------------------------------------------
// [Creation]
// ---------------------------------------------------------------------------------------------

void carBotScript::awake() {
    body_.reset(gameObject().getComponent<Rigidbody>());
    engineSound_.reset(gameObject().getComponent<AudioSource>());
    if (body_ && COM) body_->setCenterOfMass(COM->localPosition());
    SetupWheelFrictionCurve();
    startSpeedKPH = 0;
    startRPM = minEngineRPM;
    // Judged once, here: fixedUpdate relies on this flag, so wheels or gear ratios changed later
    // are not checked again.
    drivetrainOk_ = drivetrainUsable();
    if (!drivetrainOk_) {
        log::info("traffic car '{}' has no driven wheel or a missing or zero gear ratio: it stays parked", gameObject().path());
        // Brakes on every wheel it has, once; nothing else is written afterwards.
        for (auto* list : {&wColAll, &wColDrive, &wColSteer})
            for (const Ref<WheelCollider>& w : *list)
                if (w) {
                    w->motorTorque = 0;
                    w->brakeTorque = maxBrake;
                }
        parked_ = true;
    }
}

// Covers what the drivetrain uses untested: CalculateStiffness reads the radius of the first
// driven wheel and divides by the gear ratio, and ShiftGears clamps to the last gear, which needs
// at least one. Other driven wheels may be missing, since the loops skip them.
bool carBotScript::drivetrainUsable() const {
    if (wColDrive.empty() || !wColDrive.front() || gearRatio.empty()) return false;
    for (float g : gearRatio)
        if (g == 0 || !std::isfinite(g)) return false;
    return true;
}

// The slips and the stiffness set here stay in force, while CalculateStiffness replaces the
// extremum and asymptote values each time it runs.
void carBotScript::SetupWheelFrictionCurve() {
    wfcF = WheelFrictionCurve{0, 0, 0, 0, 0};
    wfcS = WheelFrictionCurve{0, 0, 0, 0, 0};
    for (WheelFrictionCurve* c : {&wfcF, &wfcS}) {
        c->extremumSlip = 1;
        c->extremumValue = 300;
        c->asymptoteSlip = 2;
        c->asymptoteValue = 150;
    }
    wfcF.stiffness = 0.99f;
    wfcS.stiffness = 1;
}

// ---------------------------------------------------------------------------------------------
// [Control loop]
// ---------------------------------------------------------------------------------------------

void carBotScript::fixedUpdate() {
    // Must come first: nothing below tests for an empty gearbox or a missing first driven wheel.
    if (!drivetrainOk_) return;
    const float dt = engine().time().fixedDeltaTime();
    // Carried, the car drives (navigation, drivetrain) once in `carriedDriveEvery` steps and moves
    // on in between; a value under 1 from scene data counts as every step.
    const int every = std::max(1, carriedDriveEvery);
    // The counter advances only while carried. With every = 5, four steps coast and the fifth
    // falls through to a full drive. A coast that fails, for instance off the terrain, hands the
    // car back to the physics.
    if (carried_ && ++carriedSteps_ < every) {
        if (!distant_.coast(transform(), dt, ground_)) simulate();
        return;
    }
    // The forces act over the whole interval since the last drive, while the car is moved by one
    // step only: at dt = 0.02 and every = 5, speed changes over 0.1 s and position over 0.02 s.
    const float span = carried_ ? static_cast<float>(every) * dt : dt;
    carriedSteps_ = 0;
    // Runs after span is fixed, so the step in which the car becomes carried integrates a single
    // dt. It may also clear carried_, which then skips the carried step at the end.
    chooseDetail();
    if (randomTargets) NavigateRandomWaypoint();
    else NavigateTowardsWaypoint();
    // The order matters: ShiftGears yields the gear and engine speed, CalculateStiffness turns
    // them into road speed, steering limit and grip, and SetValuesToColliders writes the result.
    // Navigation comes before all three because they read its inputs, and it judges speed by the
    // values of the previous drive.
    ShiftGears();
    CalculateStiffness();
    SetValuesToColliders();
    // Carried, the wheels' torques and steer move the car instead of the simulation; off the
    // terrain it is simulated again.
    if (carried_ && !distant_.step(transform(), span, dt, body_->mass(), engine().physics().gravity(), speedCapAhead(), ground_)) simulate();
}

// Called again on each drive while the cause lasts. Only the change to parked is logged, and the
// drivetrain goes on running with zero inputs, so the car sets off again once its waypoint is
// usable.
void carBotScript::park(const char* why) {
    // Inputs at rest: the drivetrain holds the car on its brake and standstill grip.
    inputSteer = 0;
    inputTorque = 0;
    if (!parked_) log::info("traffic car '{}' {}: it stays parked", gameObject().path(), why);
    parked_ = true;
}

void carBotScript::NavigateTowardsWaypoint() {
    if (target.empty()) return park("has no route");
    // Checked on each drive because currentWaypoint and target are public and a waypoint can
    // disappear while the car is under way.
    if (currentWaypoint < 0 || currentWaypoint >= static_cast<int>(target.size()) || !target[static_cast<size_t>(currentWaypoint)])
        return park("is driving to a route waypoint that does not exist");
    // Cleared before the navigation step, since arriving can park the car again within the same
    // call.
    parked_ = false;
    aimAndCheck(*target[static_cast<size_t>(currentWaypoint)], &carBotScript::arriveOnRoute);
}

void carBotScript::NavigateRandomWaypoint() {
    if (!randomTarget) return park("has no waypoint to drive to");
    parked_ = false;
    aimAndCheck(*randomTarget, &carBotScript::arriveRandom);
}

// Sets the inputs in layers, each free to overrule the one before: aim at the waypoint, arrival,
// speed limit, then stuck recovery. After an arrival, d is still the distance to the old waypoint
// while the limit and the height check use the new one.
void carBotScript::aimAndCheck(GameObject& waypoint, GameObject* (carBotScript::*arrive)()) {
    Transform& self = transform();
    // While backing away the inputs set by detectStuck must survive, so aiming pauses until it
    // clears isRear.
    if (!isRear) {
        const Vec3 w = waypoint.transform().position();
        // The waypoint is taken at the car's height, so a difference in level adds nothing to the
        // distance and does not weaken the steering.
        RelativeWaypointPosition = self.inverseTransformPoint(Vec3(w.x, self.position().y, w.z));
        const float len = glm::length(RelativeWaypointPosition);
        // The sine of the bearing: a waypoint 3 to the right and 4 ahead has length 5 and gives
        // 0.6. Standing exactly on it gives 0 instead of a division by zero.
        inputSteer = len > 0 ? RelativeWaypointPosition.x / len : 0;
        inputTorque = std::fabs(inputSteer) < 1 ? 0.5f : 0.0f;
    }
    const float d = glm::length(RelativeWaypointPosition);
    GameObject* next = &waypoint;
    if (d < kArrivalDistance) next = (this->*arrive)();
    if (!next) return; // arrival found the next waypoint missing: parked

    if (d < kSpeedLimitZone) {
        if (wayPointScript* limit = waypointOf(next)) {
            // The limit is compared with a squared speed, so a value of 100 means 10 m/s. The
            // brake grows on the approach: -0.1 at 10 m, -0.25 at 4 m.
            if (sqrvelz > limit->speed) inputTorque = -1 / std::max(d, kNearest);
        }
    }
    // Below the world or in water the car counts as standing: its manoeuvres cannot free it.
    const float below = next->transform().position().y - self.position().y;
    hopeless_ = inWater_ > 0 || below > fallDepth || !std::isfinite(self.position().y);
    // Comes after aiming and the speed limit, because a manoeuvre that begins here has to replace
    // their inputs.
    detectStuck(d);
    // Read after detectStuck, which may have put the car back at a waypoint, so the distance
    // belongs to the place where it now stands.
    if (!next->destroyed()) waypointDistance = glm::length(self.position() - next->transform().position());
}

// Reached only with a valid index, so target is not empty. With four waypoints, index 3 goes to 4,
// wraps to 0 and counts a lap.
GameObject* carBotScript::arriveOnRoute() {
    ++currentWaypoint;
    if (currentWaypoint >= static_cast<int>(target.size())) {
        currentWaypoint = 0;
        ++lap;
    }
    GameObject* next = target[static_cast<size_t>(currentWaypoint)].get();
    if (!next) park("is driving to a route waypoint that does not exist");
    return next;
}

GameObject* carBotScript::arriveRandom() {
    GameObject* here = randomTarget.get();
    wayPointScript* wp = waypointOf(here);
    if (!wp) {
        park("is driving to an object that is not a waypoint");
        return nullptr;
    }
    // Successors that no longer exist are passed over; none left is a dead end.
    std::vector<GameObject*> next;
    for (const Ref<GameObject>& o : wp->nextTargets)
        if (o) next.push_back(o.get());
    if (!next.empty()) {
        randomTarget.reset(next[static_cast<size_t>(engine().random().range(0, static_cast<int>(next.size())))]);
    } else {
        // At a dead end the target stays as it is; full negative input brakes the car and then
        // drives it backwards.
        inputTorque = -1;
    }
    return randomTarget.get();
}

// Times standing and reversing. With stopCount 2 and rearCount 1, a car that stands from t = 10
// begins to reverse just after 12 and stops reversing just after 13. Moving at any point restarts
// the standing time, but a manoeuvre under way still runs its full length.
void carBotScript::detectStuck(float d) {
    const float now = engine().time().time();
    // sqrvelz comes from the last CalculateStiffness. A hopeless car counts as standing even while
    // it falls or drifts, so its manoeuvres keep being counted towards a recovery.
    const bool moving = sqrvelz >= kMovingSqrSpeed && !hopeless_;
    if (moving) {
        stopTime = now;
        isStop = false;
    } else if (!isStop) {
        isStop = true;
        stopTime = now;
    } else if (now - stopTime > stopCount && !isRear) {
        inputTorque = -1;
        // Opposite lock, because in reverse it swings the nose towards the waypoint.
        inputSteer = d > 0 ? -RelativeWaypointPosition.x / d : 0;
        isRear = true;
        rearTime = now;
        // Last in this branch, since it may return the car to a waypoint and clear the inputs and
        // isRear set just above.
        noteManoeuvre();
    }
    if (isRear && now - rearTime > rearCount) {
        isRear = false;
        // Makes the next standing step start a fresh wait, so the car tries to drive forward for
        // stopCount seconds before it reverses again.
        isStop = false;
    }
}

// ---------------------------------------------------------------------------------------------
// [Detail] simulated near a player's vehicle, carried along the ground far from every one
// ---------------------------------------------------------------------------------------------

float carBotScript::playerDistance() const {
    const Vec3 at = transform().position();
    float best = std::numeric_limits<float>::infinity();
    for (VehicleController* v : engine().scene().findObjectsOfType<VehicleController>())
        if (v->enabled()) best = std::min(best, glm::length(v->transform().position() - at));
    return best;
}

void carBotScript::chooseDetail() {
    // Without a body the car is never carried, which is what lets fixedUpdate use body_ unchecked
    // for a carried car.
    if (!body_) return;
    // Without a player's vehicle in the scene there is no one to be far from: simulated.
    const float d = playerDistance();
    // The gap between the two distances keeps a car from changing over repeatedly: at 180 m, with
    // 150 and 200, it stays in whichever state it is in.
    if (!carried_ && d > carryBeyond && std::isfinite(d)) carry();
    else if (carried_ && (d < simulateWithin || !std::isfinite(d))) simulate();
}

// Nothing on the body changes until set-up and placement have both succeeded, so a failure leaves
// the car simulated and the next drive tries again.
void carBotScript::carry() {
    if (!distant_.ready()) {
        // A wheel may be in more than one list; setUp takes each collider once.
        std::vector<Ref<WheelCollider>> all = wColAll;
        all.insert(all.end(), wColDrive.begin(), wColDrive.end());
        all.insert(all.end(), wColSteer.begin(), wColSteer.end());
        if (!distant_.setUp(transform(), all, wColSteer)) return;
    }
    // The terrain list is refreshed only at this change-over, and a carried car uses it until it
    // is simulated again.
    ground_.refresh(engine().scene());
    // Placed on the ground with its suspension at rest, then moved only by this component.
    if (!distant_.begin(transform(), body_->velocity(), body_->angularVelocity(), ground_)) return;
    // Nothing comes near a carried car: it leaves collision detection too.
    body_->setIsKinematic(true);
    body_->setDetectCollisions(false);
    carried_ = true;
    ++detailChanges_;
}

void carBotScript::simulate() {
    // Handed back at rest on its springs with the motion it was carried at.
    body_->setDetectCollisions(true);
    body_->setIsKinematic(false);
    // The carried speed runs along the car's forward on the slope and the turn is about the
    // vertical only, so the body gets no side slip and no pitch or roll rate.
    body_->setVelocity(distant_.velocity());
    body_->setAngularVelocity(distant_.angularVelocity());
    carried_ = false;
    ++detailChanges_;
}

float carBotScript::speedCapAhead() const {
    // Carried cars do not collide: one closing on a car ahead in its lane takes that car's pace,
    // a little slower the closer it gets. Oncoming cars pass in their own lane.
    const Vec3 at = transform().position(), h = distant_.heading();
    // Infinity means no car ahead, and the speed then stays uncapped.
    float cap = std::numeric_limits<float>::infinity();
    for (carBotScript* o : engine().scene().findObjectsOfType<carBotScript>()) {
        if (o == this || !o->body_) continue;
        const Vec3 d = o->transform().position() - at;
        // h is level and of length one, so this is the distance ahead in metres; the cross product
        // in the next test is the distance to the side.
        const float along = d.x * h.x + d.z * h.z;
        if (along <= 0 || along > carriedGap || std::fabs(d.x * h.z - d.z * h.x) > 2.0f || std::fabs(d.y) > 4) continue;
        const Vec3 f = o->transform().forward();
        // A car whose forward points against this one's heading is oncoming and sets no cap.
        if (f.x * h.x + f.z * h.z < 0) continue;
        const Vec3 v = o->body_->velocity();
        // The other car's speed along this heading, adjusted by half the distance from the middle
        // of the gap. With carriedGap 12 and a car ahead at 10 m/s, the cap is 13 at 12 m, 10 at 6
        // m and 8 at 2 m. It is never negative, and the slowest car decides.
        cap = std::min(cap, std::max(0.0f, v.x * h.x + v.z * h.z + (along - 0.5f * carriedGap) * 0.5f));
    }
    return cap;
}

// ---------------------------------------------------------------------------------------------
// [Recovery] a car its manoeuvres cannot free goes back to its nearest waypoint
// ---------------------------------------------------------------------------------------------

void carBotScript::noteManoeuvre() {
    ++manoeuvres_;
    const Vec3 at = transform().position();
    // A manoeuvre failed when the next one begins still close to where the run of them began.
    if ((hopeless_ || glm::length(at - stuckAt_) < recoveryDistance) && runStarted_) {
        ++failedInARow_;
    } else {
        // The car got away, or this is its first manoeuvre: a new run starts from here with no
        // failures.
        failedInARow_ = 0;
        stuckAt_ = at;
        runStarted_ = true;
    }
    // The manoeuvre that opens a run counts as zero, so with failedRecoveries 3 the fourth in the
    // same spot triggers the return. A value of 0 or less turns recovery off.
    if (failedRecoveries > 0 && failedInARow_ >= failedRecoveries) returnToNearestWaypoint();
}

// Holds no null entries. Route waypoints keep their order but missing ones are left out, so an
// index into this list is not an index into target.
std::vector<GameObject*> carBotScript::knownWaypoints() const {
    std::vector<GameObject*> out;
    if (!randomTargets) {
        for (const Ref<GameObject>& o : target)
            if (o) out.push_back(o.get());
        return out;
    }
    // Every waypoint the walk can still reach from where it is heading.
    std::set<GameObject*> seen;
    std::deque<GameObject*> open;
    if (randomTarget) open.push_back(randomTarget.get());
    while (!open.empty()) {
        GameObject* o = open.front();
        open.pop_front();
        // A waypoint can be queued twice before its first visit, and the graph may loop; dropping
        // those already seen makes the walk end.
        if (!seen.insert(o).second) continue;
        out.push_back(o);
        if (wayPointScript* wp = waypointOf(o))
            for (const Ref<GameObject>& n : wp->nextTargets)
                if (n && !seen.count(n.get())) open.push_back(n.get());
    }
    return out;
}

void carBotScript::returnToNearestWaypoint() {
    const std::vector<GameObject*> known = knownWaypoints();
    const Vec3 at = transform().position();
    GameObject* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    size_t bestIndex = 0;
    for (size_t i = 0; i < known.size(); ++i) {
        const Vec3 p = known[i]->transform().position();
        // Judged across the ground: a car that fell knows no better height.
        const float dist = std::isfinite(at.x) ? glm::length(Vec2(p.x - at.x, p.z - at.z)) : static_cast<float>(i);
        // Strict, so the first of equally near waypoints wins. When the car's position is not
        // finite, dist is the list index and the first waypoint is taken.
        if (dist < bestDistance) {
            bestDistance = dist;
            best = known[i];
            bestIndex = i;
        }
    }
    // Reset even when no waypoint is found, so a full run of failures is needed before the next
    // attempt.
    failedInARow_ = 0;
    runStarted_ = false;
    if (!best) return;

    // Drive on to the waypoint after it, facing that way.
    GameObject* ahead = nullptr;
    if (!randomTargets) {
        // Starts one past the nearest and wraps, so the last waypoint leads to the first. A route
        // of one waypoint leads to itself.
        for (size_t k = 1; k <= known.size() && !ahead; ++k) ahead = known[(bestIndex + k) % known.size()];
        // Finds ahead in target again, because the indices of the two lists differ where waypoints
        // are missing.
        for (size_t i = 0; i < target.size(); ++i)
            if (target[i].get() == ahead) currentWaypoint = static_cast<int>(i);
    } else {
        if (wayPointScript* wp = waypointOf(best))
            for (const Ref<GameObject>& n : wp->nextTargets)
                if (n) {
                    // The first successor that still exists, without a random draw; the random
                    // choice resumes at the next arrival.
                    ahead = n.get();
                    break;
                }
        randomTarget.reset(ahead ? ahead : best);
    }
    const Vec3 from = best->transform().position();
    Vec3 dir = ahead ? ahead->transform().position() - from : transform().forward();
    dir.y = 0;
    // Two waypoints at nearly the same ground position give no direction to normalise, so the car
    // takes the unrotated heading.
    const Quat heading = glm::length(dir) > 1e-3f ? lookRotation(glm::normalize(dir)) : Quat(1, 0, 0, 0);
    const Vec3 place = from + Vec3(0, kReturnLift, 0);
    // The transform and the body are both moved so that they agree. For a carried car, the changed
    // transform is also how DistantDrive::checkMoved notices the jump and goes on from here at
    // zero speed.
    transform().setPosition(place);
    transform().setRotation(heading);
    if (body_) {
        body_->movePosition(place);
        body_->moveRotation(heading);
        // Without this, a car that was falling would keep its speed at the new place.
        body_->setVelocity(Vec3(0));
        body_->setAngularVelocity(Vec3(0));
    }
    isRear = false;
    isStop = false;
    // Starts the standing time anew, so the car gets its full stopCount to pull away.
    stopTime = engine().time().time();
    inputSteer = 0;
    inputTorque = 0;
    sqrvelz = sqrVelx = 0;
    ++recoveries_;
    log::debug("traffic car '{}' could not free itself and is back at waypoint '{}'", gameObject().path(), best->path());
}

void carBotScript::onTriggerEnter(Collider& other) {
    // A count instead of a flag, because water volumes can overlap: leaving one of two still
    // leaves the car in water.
    if (other.gameObject().compareTag("water")) ++inWater_;
}

void carBotScript::onTriggerExit(Collider& other) {
    if (other.gameObject().compareTag("water") && inWater_ > 0) --inWater_;
}

// ---------------------------------------------------------------------------------------------
// [Drivetrain]
// ---------------------------------------------------------------------------------------------

void carBotScript::ShiftGears() {
    // A gear set from outside the box's range would index past it.
    currentGear = std::clamp(currentGear, 0, static_cast<int>(gearRatio.size()) - 1);
    averageWheelRPM = 0;
    wheelDriveCount = 0;
    for (const Ref<WheelCollider>& w : wColDrive) {
        if (!w) continue;
        averageWheelRPM += w->rpm();
        ++wheelDriveCount;
    }
    // The mean speed of the driven wheels through the current gear: 500 rpm at a ratio of 4 gives
    // 2000. It is negative when they turn backwards.
    engineRPM = wheelDriveCount > 0 ? averageWheelRPM / static_cast<float>(wheelDriveCount) * gearRatio[static_cast<size_t>(currentGear)] : 0;

    // Pitch follows engine speed, so 2500 of 5000 rpm gives 0.5, with a fixed idle pitch below
    // xxEngineRPM.
    if (engineSound_) engineSound_->pitch = std::fabs(engineRPM) < xxEngineRPM ? 0.3f : std::fabs(engineRPM / maxEngineRPM);

    const float now = engine().time().time();
    if (engineRPM > maxEngineRPM) {
        if (currentGear >= static_cast<int>(gearRatio.size()) - 1) {
            engineTorque = kNeutralTorque;
            isOverRPM = true;
            // No gear is left to take, so the step ends here with the drive cut; the shift timers
            // below wait until the engine slows.
            return;
        }
        if (canShiftUp) {
            ++currentGear;
            isNeutral = true;
            // A shift up bars shifting down for deltaTimeShift, and the other way round, so the
            // change in engine speed a shift causes cannot undo it at once.
            canShiftDown = false;
            startTimeShiftDown = now;
            startTimeShiftDelay = now;
        }
    } else if (engineRPM < minEngineRPM) {
        isOverRPM = false;
        if (currentGear > 0 && canShiftDown) {
            --currentGear;
            isNeutral = true;
            canShiftUp = false;
            startTimeShiftUp = now;
            startTimeShiftDelay = now;
        }
    }

    if (engineRPM > xxEngineRPM && std::fabs(engineRPM) < maxEngineRPM) {
        isOverRPM = false;
        // A straight line from minEngineTorque at xxEngineRPM to maxEngineTorque at maxEngineRPM.
        // With the defaults, 2850 rpm gives 250 + 2150 * 250 / 4300 = 375.
        engineTorque = isNeutral ? kNeutralTorque
                                 : minEngineTorque + (engineRPM - xxEngineRPM) * (maxEngineTorque - minEngineTorque) / (maxEngineRPM - xxEngineRPM);
    } else {
        // Also covers an engine turning backwards, so a reversing car gets this constant torque.
        engineTorque = minEngineTorque;
    }
    // Caps the speed in reverse. carSpeedKPH is still the value of the previous drive, as
    // CalculateStiffness runs later.
    if (carSpeedKPH < kReverseLimitKPH) engineTorque = 0;

    if (now > startTimeShiftUp + deltaTimeShift) canShiftUp = true;
    if (now > startTimeShiftDown + deltaTimeShift) canShiftDown = true;
    // Tested after the torque is chosen, so the drive following a shift still runs in neutral even
    // if shiftDelay is shorter than a step.
    if (now > startTimeShiftDelay + shiftDelay) isNeutral = false;

    // Comes last and uses the magnitude, so it also cuts the drive of an engine turning too fast
    // backwards, which the branch above gave minEngineTorque.
    if (std::fabs(engineRPM) > maxEngineRPM) engineTorque = kNeutralTorque;
    startRPM = engineRPM;
}

void carBotScript::CalculateStiffness() {
    const Vec3 v = body_ ? transform().inverseTransformDirection(body_->velocity()) : Vec3(0);
    const float r = wColDrive.front()->radius;
    // Dividing by the ratio gives back the wheel speed, then circumference and minutes make it
    // km/h: 500 rpm on a 0.35 m wheel is about 66. It follows the wheels and not the body, so
    // spinning or locked wheels make it differ from sqrvelz.
    carSpeedKPH = engineRPM / gearRatio[static_cast<size_t>(currentGear)] * r * 2 * 3.14f * 60 / 1000;
    sqrVelx = v.x * v.x;
    sqrvelz = v.z * v.z;

    // Less lock at speed: with maxSteer 40, 60 km/h leaves 20 degrees, and from 90 km/h on
    // minSteer 10 holds.
    steer = std::fabs(carSpeedKPH) > 10 ? maxSteer - std::fabs(carSpeedKPH / 3) : maxSteer;
    if (steer < minSteer) steer = minSteer;

    if (std::fabs(carSpeedKPH) < kStandSidewaysKPH && inputTorque == 0) {
        wfcS.extremumValue = kStandSidewaysExtremum;
        wfcS.asymptoteValue = kStandSidewaysAsymptote;
    } else {
        const float top = frictionSidewaysExtremumValue;
        // Sliding sideways costs grip: with 300 at the top, 10 m/s of side speed leaves 200. The
        // floor of frictionSidewaysMinValue is applied further down.
        wfcS.extremumValue = clampTo(top - sqrVelx, 0, top);
        wfcS.asymptoteValue = clampTo(top * 0.5f - sqrVelx * 0.5f, 0, top * 0.5f);
    }
    if (sqrvelz < kMovingSqrSpeed && inputTorque == 0) {
        wfcF.extremumValue = kStandForwardExtremum;
        wfcF.asymptoteValue = kStandForwardAsymptote;
    } else {
        const float top = frictionForwardExtremumValue, low = frictionForwardMinValue;
        // Grip falls with three times the squared speed: at 5 m/s, 300 - 75 = 225. With the
        // defaults the lower bound of 100 is reached at a little over 8 m/s.
        wfcF.extremumValue = clampTo(top - 3 * sqrvelz, low, top);
        wfcF.asymptoteValue = clampTo(top * 0.5f - 3 * sqrvelz * 0.5f, low * 0.5f, top * 0.5f);
    }
    if (wfcS.extremumValue < frictionSidewaysMinValue) wfcS.extremumValue = frictionSidewaysMinValue;
    if (wfcS.asymptoteValue < frictionSidewaysMinValue * 0.5f) wfcS.asymptoteValue = frictionSidewaysMinValue * 0.5f;

    // Wheels that are only in wColAll are left with the curves they already have.
    // DistantDrive::step reads the curves too, so they also limit a carried car.
    for (const Ref<WheelCollider>& w : wColDrive) {
        if (!w) continue;
        w->forwardFriction = wfcF;
        w->sidewaysFriction = wfcS;
    }
    for (const Ref<WheelCollider>& w : wColSteer) {
        if (!w) continue;
        w->sidewaysFriction = wfcS;
        w->forwardFriction = wfcF;
    }
}

void carBotScript::SetValuesToColliders() {
    // Once isAlife is false nothing more is written, and the wheels keep the values they were last
    // given.
    if (!isAlife) return;
    for (const Ref<WheelCollider>& w : wColSteer)
        if (w) w->steerAngle = inputSteer * steer;

    const float ratio = gearRatio[static_cast<size_t>(currentGear)];
    const float driven = static_cast<float>(wColDrive.size());
    for (const Ref<WheelCollider>& w : wColDrive) {
        if (!w) continue;
        // Engine torque through the gear, scaled by the input and shared by the driven wheels: 375
        // at ratio 4 and input 0.5 over two wheels is 375 each. A negative input gives the torque
        // for reversing.
        w->motorTorque = engineTorque * ratio * inputTorque / driven;
        w->brakeTorque = minBrake;
        w->brakeTorque = w->rpm() > maxEngineRPM / ratio + kOverRevMargin ? kLockBrake : minBrake;
    }
    // Has to follow the loop above, because it decides whether that motor torque stands. Input
    // against the direction of travel removes it and brakes instead; input along it, or from rest,
    // releases the brake.
    for (const Ref<WheelCollider>& w : wColAll) {
        if (!w) continue;
        if (inputTorque < 0) {
            if (carSpeedKPH > 0) {
                w->motorTorque = 0;
                // The brake scales with the input, so a speed-limit input of -0.25 gives 1250 with
                // maxBrake 5000.
                w->brakeTorque = maxBrake * std::fabs(inputTorque);
                isBrakeRelease = true;
            } else {
                w->brakeTorque = 0;
            }
        }
        if (inputTorque > 0) {
            if (carSpeedKPH < 0) {
                w->motorTorque = 0;
                w->brakeTorque = maxBrake * std::fabs(inputTorque);
            } else {
                w->brakeTorque = 0;
                isBrakeRelease = false;
            }
        }
        if (inputTorque == 0) {
            w->brakeTorque = minBrake;
            isBrakeRelease = false;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [Life and view]
// ---------------------------------------------------------------------------------------------

void carBotScript::ifAlife() {
    // Exactly 0 hit points still counts as alive; anything lower is set to -1.
    if (hitPoints < 0) {
        isAlife = false;
        hitPoints = -1;
    }
}

void carBotScript::SetPoVOrientation() {
    if (!PoV) return;
    // The view turns to face backwards as soon as the wheel-derived speed is negative, and returns
    // to straight ahead at zero or above.
    PoV->setLocalRotation(carSpeedKPH < 0 ? quatFromEuler(Vec3(0, 180, 0)) : Quat(1, 0, 0, 0));
}

} // namespace rb
