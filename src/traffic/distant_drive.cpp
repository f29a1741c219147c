// A distant traffic car carried over the terrain: torques to speed, steer angle to turn, the ground
// under the wheels to height and tilt.
#include "traffic/distant_drive.h"

#include "platform/mesh.h"
#include "platform/render.h"
#include "platform/scene.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {

// The most grip a tyre is credited with, as a share of the weight (the standstill curves ask far more).
constexpr float kGrip = 1.2f;
// Rolling resistance, as a share of the weight, opposing the motion like a light brake.
constexpr float kRolling = 0.015f;
constexpr float kSlowest = 0.5f;    // m/s below which the turn rate is not limited by grip
constexpr float kSettleTime = 0.3f; // seconds over which a taken-over car eases onto the ground

Vec3 headingOf(float yaw) { return Vec3(std::sin(yaw), 0, std::cos(yaw)); }
Vec3 rightOf(float yaw) { return Vec3(std::cos(yaw), 0, -std::sin(yaw)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// [Ground]
// ---------------------------------------------------------------------------------------------

void DistantGround::refresh(const Scene& scene) {
    if (scene.version() == version_) return;
    version_ = scene.version();
    fields_.clear();
    for (Terrain* t : scene.findObjectsOfType<Terrain>()) {
        if (!t->terrainData || t->terrainData->width < 2 || t->terrainData->depth < 2) continue;
        const size_t cells = static_cast<size_t>(t->terrainData->width) * static_cast<size_t>(t->terrainData->depth);
        if (t->terrainData->heights.size() < cells) continue;
        fields_.push_back(Field{t->terrainData, t->transform().position(), Ref<Terrain>(t)});
    }
}

bool DistantGround::height(float x, float z, float& out) const {
    for (const Field& f : fields_) {
        const TerrainData& d = *f.data;
        const float gx = (x - f.origin.x) / d.spacing, gz = (z - f.origin.z) / d.spacing;
        if (!(gx >= 0 && gz >= 0 && gx <= static_cast<float>(d.width - 1) && gz <= static_cast<float>(d.depth - 1))) continue;
        const int x0 = std::min(static_cast<int>(gx), d.width - 2), z0 = std::min(static_cast<int>(gz), d.depth - 2);
        const float fx = gx - static_cast<float>(x0), fz = gz - static_cast<float>(z0);
        const float h00 = d.at(x0, z0), h10 = d.at(x0 + 1, z0), h01 = d.at(x0, z0 + 1), h11 = d.at(x0 + 1, z0 + 1);
        // The same two triangles per cell as the terrain's collider (split from (1, 0) to (0, 1)),
        // so a car handed back to the simulation stands exactly on the surface its wheels find.
        const float h = fx + fz <= 1 ? h00 + (h10 - h00) * fx + (h01 - h00) * fz : h11 + (h01 - h11) * (1 - fx) + (h10 - h11) * (1 - fz);
        out = f.origin.y + h;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// [Set-up]
// ---------------------------------------------------------------------------------------------

bool DistantDrive::setUp(Transform& car, const std::vector<Ref<WheelCollider>>& all, const std::vector<Ref<WheelCollider>>& steered) {
    wheels_.clear();
    const Quat toCar = glm::inverse(car.rotation());
    for (const Ref<WheelCollider>& r : all) {
        WheelCollider* w = r.get();
        if (!w) continue;
        bool seen = false;
        for (const Wheel& k : wheels_) seen = seen || k.collider.get() == w;
        if (seen) continue;
        const Transform& t = w->transform();
        // At rest the hub sits the spring's target share of the travel below full compression.
        const float rest = std::clamp(w->suspensionSpring.targetPosition, 0.0f, 1.0f) * std::max(0.0f, w->suspensionDistance);
        const Vec3 top = car.inverseTransformPoint(t.transformPoint(w->center));
        const Vec3 down = toCar * (t.rotation() * Vec3(0, -1, 0));
        Wheel k;
        k.collider.reset(w);
        k.contact = top + down * (rest + std::max(0.01f, w->radius));
        for (const Ref<WheelCollider>& s : steered) k.steered = k.steered || s.get() == w;
        wheels_.push_back(k);
    }
    if (wheels_.size() < 3) {
        wheels_.clear();
        return false;
    }
    contactMean_ = Vec3(0);
    float front = -1e30f, back = 1e30f;
    for (const Wheel& k : wheels_) {
        contactMean_ += k.contact;
        front = std::max(front, k.contact.z);
        back = std::min(back, k.contact.z);
    }
    contactMean_ /= static_cast<float>(wheels_.size());
    wheelbase_ = std::max(0.5f, front - back);
    return true;
}

// ---------------------------------------------------------------------------------------------
// [Motion]
// ---------------------------------------------------------------------------------------------

bool DistantDrive::begin(Transform& car, Vec3 velocity, Vec3 angularVelocity, const DistantGround& ground) {
    if (!ready()) return false;
    const Vec3 f = car.forward();
    const Vec3 flat(f.x, 0, f.z);
    // A car standing on its nose or tail keeps the heading of its roof.
    const Vec3 h = glm::length(flat) > 0.1f ? flat : Vec3(car.up().x, 0, car.up().z);
    yaw_ = glm::length(h) > 1e-4f ? std::atan2(h.x, h.z) : 0;
    speed_ = glm::dot(velocity, headingOf(yaw_));
    yawRate_ = angularVelocity.y;
    if (!std::isfinite(speed_)) speed_ = 0;
    if (!std::isfinite(yawRate_)) yawRate_ = 0;
    at_ = car.position();
    const Vec3 was = car.position();
    const Quat wasAs = car.rotation();
    settle_ = 0;
    if (!place(car, ground)) return false;
    settleHeight_ = was.y - placedAt_.y;
    settleTilt_ = glm::normalize(wasAs * glm::inverse(placedAs_));
    if (settleTilt_.w < 0) settleTilt_ = -settleTilt_;
    settle_ = 1;
    return place(car, ground);
}

void DistantDrive::checkMoved(Transform& car) {
    // Moved by someone else since the last step (a recovery put it back on the road): go on from there.
    if (glm::length(car.position() - placedAt_) > 1e-3f || std::fabs(glm::dot(car.rotation(), placedAs_)) < 0.99999f) {
        const Vec3 f = car.forward();
        if (glm::length(Vec3(f.x, 0, f.z)) > 1e-4f) yaw_ = std::atan2(f.x, f.z);
        at_ = car.position();
        speed_ = 0;
        yawRate_ = 0;
        settle_ = 0;
    }
}

bool DistantDrive::coast(Transform& car, float dt, const DistantGround& ground) {
    if (!ready() || dt <= 0) return false;
    const Vec3 was = at_;
    checkMoved(car);
    if (at_ != was) return move(car, dt, ground);
    // Between two drives the car runs on along its slope and turns, without looking at the ground
    // again: the next drive puts it back on the ground under its wheels, a centimetre or two away.
    const float turn = yawRate_ * dt;
    const Quat q = glm::angleAxis(turn, Vec3(0, 1, 0));
    at_ += headingOf(yaw_ + 0.5f * turn) * (speed_ * dt);
    yaw_ += turn;
    const float flat = std::max(1e-3f, glm::length(Vec2(forward_.x, forward_.z)));
    placedAt_ = Vec3(at_.x, placedAt_.y + forward_.y / flat * speed_ * dt, at_.z);
    placedAs_ = glm::normalize(q * placedAs_);
    forward_ = q * forward_;
    up_ = q * up_;
    car.setPosition(placedAt_);
    car.setRotation(placedAs_);
    return true;
}

bool DistantDrive::move(Transform& car, float dt, const DistantGround& ground) {
    settle_ = settle_ > 0.01f ? settle_ * std::exp(-dt / kSettleTime) : 0.0f;
    const float yawBefore = yaw_;
    yaw_ += yawRate_ * dt;
    // Moves along the heading halfway through the turn.
    at_ += headingOf(0.5f * (yawBefore + yaw_)) * (speed_ * dt);
    return place(car, ground);
}

bool DistantDrive::step(Transform& car, float span, float dt, float mass, Vec3 gravity, float speedCap, const DistantGround& ground) {
    if (!ready() || dt <= 0 || span <= 0) return false;
    checkMoved(car);

    // Along the heading: the motor pushes, brakes and rolling resistance hold against the motion
    // (and hold the car still while they can), the slope pulls.
    // The tyres grip as their curves give at the peak, each on its share of the weight.
    float drive = 0, brake = 0, steer = 0, gripAlong = 0, gripAcross = 0;
    int steered = 0, counted = 0;
    for (const Wheel& k : wheels_) {
        const WheelCollider* w = k.collider.get();
        if (!w) continue;
        const float r = std::max(0.01f, w->radius);
        drive += w->motorTorque / r;
        brake += std::fabs(w->brakeTorque) / r;
        const float scale = std::max(0.0f, w->gripScale);
        gripAlong += w->forwardFriction.evaluate(w->forwardFriction.extremumSlip) * scale;
        gripAcross += w->sidewaysFriction.evaluate(w->sidewaysFriction.extremumSlip) * scale;
        ++counted;
        if (k.steered) {
            steer += w->steerAngle;
            ++steered;
        }
    }
    const float m = std::max(1.0f, mass);
    const float g = glm::length(gravity);
    const float along = counted ? std::min(gripAlong / static_cast<float>(counted), kGrip) * g : 0.0f;
    const float across = counted ? std::min(gripAcross / static_cast<float>(counted), kGrip) * g : 0.0f;
    // The turn a bicycle would make on the mean steer angle, and what it asks of the tyres.
    const float delta = steered ? std::clamp(glm::radians(steer / static_cast<float>(steered)), -1.2f, 1.2f) : 0.0f;
    float rate = speed_ * std::tan(delta) / wheelbase_;
    const float asked = std::fabs(rate * speed_);
    if (std::fabs(speed_) > kSlowest) rate = std::clamp(rate, -across / std::fabs(speed_), across / std::fabs(speed_));
    // Turned wheels scrub: part of their side force acts against the motion, and what the tyres
    // cannot give sideways (the car runs wide) they lose sliding.
    const float scrub = std::min(asked, across) * std::fabs(std::sin(delta)) * 0.5f + std::min(std::max(0.0f, asked - across), along) * 0.5f;

    const float push = std::clamp(drive / m, -along, along) + glm::dot(gravity, forward_);
    const float hold = std::min(brake / m, along) + kRolling * g + scrub;
    float v = speed_ + push * span;
    const float slow = hold * span;
    v = v > slow ? v - slow : (v < -slow ? v + slow : 0.0f);
    if (v > speedCap) v = std::max(speedCap, 0.0f);
    speed_ = std::isfinite(v) ? v : 0;

    // Turning at the rate the grip allows, on the speed it has left.
    rate = std::fabs(v) > kSlowest ? std::clamp(v * std::tan(delta) / wheelbase_, -across / std::fabs(v), across / std::fabs(v))
                                   : v * std::tan(delta) / wheelbase_;
    yawRate_ = rate;
    return move(car, dt, ground);
}

bool DistantDrive::place(Transform& car, const DistantGround& ground) {
    const Vec3 fw = headingOf(yaw_), rt = rightOf(yaw_);
    // A plane through the ground under the wheels, h = a + bx x + bz z in the car's flat frame.
    double s1 = 0, sx = 0, sz = 0, sxx = 0, szz = 0, sxz = 0, sh = 0, sxh = 0, szh = 0;
    for (const Wheel& k : wheels_) {
        const Vec3 p = at_ + rt * k.contact.x + fw * k.contact.z;
        float h = 0;
        if (!ground.height(p.x, p.z, h)) return false;
        const double x = k.contact.x, z = k.contact.z;
        s1 += 1;
        sx += x;
        sz += z;
        sxx += x * x;
        szz += z * z;
        sxz += x * z;
        sh += h;
        sxh += x * h;
        szh += z * h;
    }
    // Solve the 3 x 3 normal equations by Cramer's rule; wheels in a line give a level plane.
    const double det = s1 * (sxx * szz - sxz * sxz) - sx * (sx * szz - sxz * sz) + sz * (sx * sxz - sxx * sz);
    double a = sh / s1, bx = 0, bz = 0;
    if (std::fabs(det) > 1e-6) {
        a = (sh * (sxx * szz - sxz * sxz) - sx * (sxh * szz - sxz * szh) + sz * (sxh * sxz - sxx * szh)) / det;
        bx = (s1 * (sxh * szz - sxz * szh) - sh * (sx * szz - sxz * sz) + sz * (sx * szh - sxh * sz)) / det;
        bz = (s1 * (sxx * szh - sxh * sxz) - sx * (sx * szh - sxh * sz) + sh * (sx * sxz - sxx * sz)) / det;
    }
    forward_ = glm::normalize(fw + Vec3(0, static_cast<float>(bz), 0));
    const Vec3 right = glm::normalize(rt + Vec3(0, static_cast<float>(bx), 0));
    up_ = glm::normalize(glm::cross(forward_, right));
    Quat q = lookRotation(forward_, up_);
    // The origin straight above at_, high enough that the mean rest contact lies on the plane.
    const Vec3 c = q * contactMean_;
    const float lx = glm::dot(Vec3(c.x, 0, c.z), rt), lz = glm::dot(Vec3(c.x, 0, c.z), fw);
    float y = static_cast<float>(a + bx * lx + bz * lz) - c.y;
    if (!std::isfinite(y)) return false;
    if (settle_ > 0) {
        y += settleHeight_ * settle_;
        q = glm::normalize(glm::slerp(Quat(1, 0, 0, 0), settleTilt_, settle_) * q);
    }
    placedAt_ = Vec3(at_.x, y, at_.z);
    placedAs_ = q;
    car.setPosition(placedAt_);
    car.setRotation(q);
    return true;
}

Vec3 DistantDrive::velocity() const { return forward_ * speed_; }

Vec3 DistantDrive::angularVelocity() const { return Vec3(0, yawRate_, 0); }

Vec3 DistantDrive::heading() const { return headingOf(yaw_); }

} // namespace rb
