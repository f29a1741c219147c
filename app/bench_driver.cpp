// Follows the road's loop of waypoints: aims at a point about a dozen metres ahead and holds a
// country-road speed, slowing for bends.
#include "bench_driver.h"

#include "engine/core/engine_core.h"
#include "engine/formats/landscape_layout.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {

constexpr float kLookAhead = 12.0f; // metres to the point steered at
constexpr float kCruiseKph = 55.0f; // on the straight
constexpr float kBendKph = 30.0f;   // in a sharp bend
constexpr float kSteerGain = 2.0f;  // full lock at about 30 degrees off

VehicleController* playerCar(Scene& scene) {
    VehicleController* found = nullptr;
    scene.visit([&](GameObject& o) {
        if (!o.activeInHierarchy()) return true;
        if (auto* v = o.getComponent<VehicleController>(); v && v->playerInput && v->controlEnabled) {
            found = v;
            return false;
        }
        return true;
    });
    return found;
}

Vec3 flat(Vec3 v) { return Vec3(v.x, 0, v.z); }

float distanceToSegment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    const float k = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + ab * k));
}

} // namespace

std::unique_ptr<BenchDriver> BenchDriver::forScene(EngineCore& engine, const std::filesystem::path& generated, const std::string& scene) {
    const auto file = generated / "Terrain" / (scene + "_layout.json");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return nullptr;
    auto layout = formats::loadLandscapeLayout(file.string());
    if (!layout || layout.value().trafficRoute.size() < 3) return nullptr;
    return std::make_unique<BenchDriver>(engine, layout.value().trafficRoute);
}

BenchDriver::BenchDriver(EngineCore& engine, std::vector<Vec3> route) : engine_(engine), route_(std::move(route)) {}

BenchDriver::~BenchDriver() {
    engine_.input().clearAxisOverride("Horizontal");
    engine_.input().clearAxisOverride("Vertical");
}

float BenchDriver::distanceToRoute(Vec3 pos) const {
    float best = 1e30f;
    for (size_t i = 0; i < route_.size(); ++i) best = std::min(best, distanceToSegment(pos, flat(route_[i]), flat(route_[(i + 1) % route_.size()])));
    return best;
}

void BenchDriver::drive() {
    // The car is searched for again only when the scene's objects change: the bench must not
    // measure its own driver.
    Scene& scene = engine_.scene();
    if (carScene_ != &scene || carVersion_ != scene.version()) {
        car_.reset(playerCar(scene));
        carScene_ = &scene;
        carVersion_ = scene.version();
    }
    VehicleController* car = car_.get();
    Input& input = engine_.input();
    if (!car) {
        input.setAxisOverride("Horizontal", 0);
        input.setAxisOverride("Vertical", 0);
        return;
    }
    const Transform& t = car->transform();
    const Vec3 pos = flat(t.position());
    if (!started_) {
        // Join the loop at the nearest waypoint, heading whichever way the car faces.
        size_t best = 0;
        float bestD = 1e30f;
        for (size_t i = 0; i < route_.size(); ++i)
            if (const float d = glm::length(flat(route_[i]) - pos); d < bestD) bestD = d, best = i;
        const Vec3 along = flat(route_[(best + 1) % route_.size()] - route_[best]);
        if (glm::dot(along, flat(t.forward())) < 0) std::reverse(route_.begin(), route_.end()), best = route_.size() - 1 - best;
        next_ = best;
        started_ = true;
        last_ = pos;
    }
    metres_ += glm::length(pos - last_);
    last_ = pos;
    offRoad_ += distanceToRoute(pos);
    ++frames_;
    // Move the target on until it is far enough ahead.
    for (size_t guard = 0; guard < route_.size() && glm::length(flat(route_[next_]) - pos) < kLookAhead; ++guard) next_ = (next_ + 1) % route_.size();
    const Vec3 fwd = glm::normalize(flat(t.forward()) + Vec3(0, 0, 1e-6f));
    const Vec3 to = glm::normalize(flat(route_[next_]) - pos + Vec3(1e-6f, 0, 0));
    const float sinOff = glm::cross(fwd, to).y, cosOff = glm::dot(fwd, to);
    const float off = std::atan2(sinOff, cosOff); // positive: the target is to the right
    input.setAxisOverride("Horizontal", std::clamp(off * kSteerGain, -1.0f, 1.0f));
    const float bend = std::clamp(std::fabs(off) / 0.6f, 0.0f, 1.0f);
    const float want = kCruiseKph + (kBendKph - kCruiseKph) * bend, kph = car->speedKPH();
    input.setAxisOverride("Vertical", kph < want ? 1.0f : kph > want + 10 ? -0.5f : 0.2f);
}

} // namespace rb
