// The driver of `--bench`: takes the player's car along the main road by itself, through the same
// named axes the player's keys move, so a benchmark measures a drive (chunks, sounds and dust coming
// and going) rather than a parked car.
#pragma once

#include "platform/math.h"
#include "platform/object.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace rb {

class EngineCore;
class Scene;
class VehicleController;

class BenchDriver {
public:
    // A driver for the loaded scene when it has a road to follow (its generated layout,
    // Terrain/<scene>_layout.json, with a traffic loop); null otherwise.
    static std::unique_ptr<BenchDriver> forScene(EngineCore& engine, const std::filesystem::path& generated, const std::string& scene);
    BenchDriver(EngineCore& engine, std::vector<Vec3> route);
    ~BenchDriver();
    // Sets this frame's steering and throttle; call before each frame.
    void drive();
    // Along the ground, since the first frame.
    float metresDriven() const { return metres_; }
    // How far from the road's centre line the car was, on average (metres).
    float meanMetresOffRoad() const { return frames_ ? offRoad_ / static_cast<float>(frames_) : 0.0f; }

private:
    float distanceToRoute(Vec3 pos) const;
    EngineCore& engine_;
    std::vector<Vec3> route_; // closed loop of waypoints along the road
    size_t next_ = 0;         // the waypoint being driven to
    bool started_ = false;
    Ref<VehicleController> car_;
    const Scene* carScene_ = nullptr;
    uint64_t carVersion_ = 0;
    Vec3 last_{0};
    float metres_ = 0, offRoad_ = 0;
    long frames_ = 0;
};

} // namespace rb
