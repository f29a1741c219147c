// The transfer case on each of the five jeeps: on a 45 % slope low range climbs faster than high
// range; on the flat low range tops out at no more than 60 % of high range; at steady full
// throttle the gearbox shifts at most once in two seconds; on the flat dirt the driven wheels slip
// under 15 % after the first second. Prints the figures it checks (and the slip on the slope).
#include "support/game_engine.h"

#include "platform/assets.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/vehicle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace rb::test {
namespace {

constexpr float kSlope = 0.45f; // rise over run
constexpr float kClimb = 25;    // metres along the slope: a steep hill of the landscape

struct Figures {
    float distance = 0;  // metres travelled along the ground
    float climbTime = 0; // seconds to the first kClimb metres (0: not reached)
    float topKPH = 0;
    float maxSlip = 0; // driven wheels, after the first second, as a share of the ground speed
    int shifts = 0;
    float closestShifts = 1e9f; // seconds between the two closest gear changes after the first one
};

class TransferCaseTest : public ::testing::TestWithParam<int> {
protected:
    EngineCore& engine() { return *game_->engine; }
    Physics& physics() { return engine().physics(); }

    void SetUp() override {
        game_ = std::make_unique<GameEngine>(assets_);
        // A long dirt strip, and a 45 % ramp well away from it.
        const float angle = glm::degrees(std::atan(kSlope));
        assets_.write("scenes/yard.json", R"({"objects": [
          {"name": "Flat", "layer": "Terrain", "position": [0, -0.5, 900], "components": [{"type": "BoxCollider", "size": [60, 1, 2000]}]},
          {"name": "Ramp", "layer": "Terrain", "position": [300, 0, 0], "euler": [)" +
                                              std::to_string(-angle) +
                                              R"(, 0, 0], "components": [{"type": "BoxCollider", "size": [30, 1, 400]}]}]})");
        engine().loadNow("yard");
    }

    GameObject& spawn(Vec3 at, float pitch) {
        auto tpl = engine().resources().load("Cars/carJeep" + std::to_string(GetParam()) + "Prefab");
        GameObject& jeep = engine().resources().instantiate(*tpl, at, Quat(glm::radians(Vec3(pitch, 0, 0))));
        return jeep;
    }

    // Full throttle for `seconds` from rest, in low or high range; on the ramp or on the flat.
    Figures drive(bool low, bool ramp, float seconds) {
        game_.reset();
        SetUp();
        float y = 0.05f, z = -150;
        if (ramp) {
            RaycastHit hit;
            EXPECT_TRUE(physics().raycast(Vec3(300, 200, z), Vec3(0, -1, 0), hit, 400));
            y = hit.point.y + 0.05f;
        } else {
            z = 0;
        }
        GameObject& jeep = spawn({ramp ? 300.0f : 0.0f, y, z}, ramp ? -glm::degrees(std::atan(kSlope)) : 0);
        auto* vc = jeep.getComponent<VehicleController>();
        auto* body = jeep.getComponent<Rigidbody>();
        engine().input().setAxisOverride("Vertical", 0);
        vc->handbrakeInput = 1;
        frames(60); // settle, held
        vc->handbrakeInput = 0;
        vc->lowRangeMultiplier = low ? 2.0f : 1.0f;
        engine().input().setAxisOverride("Vertical", 1);
        Figures r;
        const Vec3 start = body->position();
        int gear = vc->gear();
        float lastShift = -1;
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            frames(1);
            const float t = static_cast<float>(i + 1) / 60.0f;
            r.topKPH = std::max(r.topKPH, vc->speedKPH());
            if (r.climbTime == 0 && glm::length(body->position() - start) >= kClimb) r.climbTime = t;
            if (vc->gear() != gear) {
                gear = vc->gear();
                ++r.shifts;
                if (lastShift >= 0) r.closestShifts = std::min(r.closestShifts, t - lastShift);
                lastShift = t;
            }
            if (std::getenv("RB_CLIMB_TRACE") && ramp && i % 10 == 0) {
                const auto& w = vc->driveWheels[0];
                std::printf("  %s t %.2f gear %d rpm %.0f speed %.1f wheel %.1f m/s along %.1f m\n", low ? "low" : "high", t, vc->gear(),
                            vc->engineRPM(), vc->speedKPH() / 3.6f, std::fabs(w->rpm()) * 2 * glm::pi<float>() / 60 * w->radius,
                            glm::length(body->position() - start));
            }
            if (t > 1) {
                const float ground = std::fabs(vc->speedKPH() / 3.6f);
                for (const auto& w : vc->driveWheels) {
                    const float surface = std::fabs(w->rpm()) * 2 * glm::pi<float>() / 60 * w->radius;
                    if (ground > 1) r.maxSlip = std::max(r.maxSlip, (surface - ground) / ground);
                }
            }
        }
        r.distance = glm::length(body->position() - start);
        engine().input().clearAxisOverride("Vertical");
        return r;
    }
    void frames(int n) { game_->frames(n); }

    TempAssets assets_;
    std::unique_ptr<GameEngine> game_;
};

TEST_P(TransferCaseTest, LowRangeClimbsSlowsAndHoldsItsGear) {
    const Figures climbHigh = drive(false, true, 12), climbLow = drive(true, true, 12);
    const Figures flatHigh = drive(false, false, 45), flatLow = drive(true, false, 45);
    std::printf("carJeep%d: 25 m up the 45%% slope: high %.2f s, low %.2f s | flat top speed: high %.0f km/h, low %.0f km/h (%.0f %%) | "
                "shifts: flat high %d (closest %.1f s), flat low %d (closest %.1f s), slope low %d | slip after 1 s: high %.0f %%, low %.0f %%, "
                "slope low %.0f %%\n",
                GetParam(), climbHigh.climbTime, climbLow.climbTime, flatHigh.topKPH, flatLow.topKPH, 100 * flatLow.topKPH / flatHigh.topKPH,
                flatHigh.shifts, flatHigh.closestShifts, flatLow.shifts, flatLow.closestShifts, climbLow.shifts, 100 * flatHigh.maxSlip,
                100 * flatLow.maxSlip, 100 * climbLow.maxSlip);
    ASSERT_GT(climbHigh.climbTime, 0);
    ASSERT_GT(climbLow.climbTime, 0);
    EXPECT_LT(climbLow.climbTime, climbHigh.climbTime);
    EXPECT_LE(flatLow.topKPH, 0.6f * flatHigh.topKPH);
    for (const Figures* r : {&flatHigh, &flatLow, &climbLow}) EXPECT_GE(r->closestShifts, 2.0f);
    for (const Figures* r : {&flatHigh, &flatLow}) EXPECT_LT(r->maxSlip, 0.15f);
}

INSTANTIATE_TEST_SUITE_P(Jeeps, TransferCaseTest, ::testing::Values(1, 2, 3, 4, 5),
                         [](const ::testing::TestParamInfo<int>& jeep) { return "carJeep" + std::to_string(jeep.param); });

} // namespace
} // namespace rb::test
