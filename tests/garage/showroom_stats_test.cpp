// The showroom's figures from a jeep's tuning: power peak, top speed (geared or drag-limited), drive
// and fuel use at full revs.
#include "garage/showroomStats.h"
#include "platform/vehicle.h"

#include <gtest/gtest.h>

using namespace rb;

TEST(ShowroomStats, FiguresFollowTheTuning) {
    VehicleController c;
    c.torqueCurve = {{1000, 200}, {4000, 300}, {6000, 250}};
    c.idleRPM = 1000;
    c.maxRPM = 6000;
    c.gearRatios = {3.5f, 2.0f, 1.0f};
    c.finalDrive = 4;
    c.airDrag = 0.9f;
    c.rollingResistance = 0.015f;
    c.drivetrainEfficiency = 0.85f;
    const JeepFigures f = figuresOf(c, 1500, 0.4f, 0.02f);
    // The peak of torque x revs: 250 N m at 6000 rpm gives 157 kW, more than 300 at 4000 (126 kW).
    EXPECT_NEAR(f.powerKW, c.torqueAt(6000) * 6000 * 6.2831853f / 60 / 1000, 0.5f);
    // Geared: 6000 / 4 wheel rpm x 2 pi 0.4 m is 226 km/h; the drag limit is lower.
    const float v = f.topSpeedKPH / 3.6f;
    const float need = c.airDrag * v * v * v + c.rollingResistance * 1500 * 9.81f * v;
    EXPECT_NEAR(need, f.powerKW * 1000 * c.drivetrainEfficiency, 50);
    EXPECT_LT(f.topSpeedKPH, 226);
    // A tall top gear with little power: drag still rules; a short one: the rev limit does.
    c.gearRatios = {3.5f, 2.0f, 3.0f};
    EXPECT_NEAR(figuresOf(c, 1500, 0.4f, 0.02f).topSpeedKPH, 6000.0f / 12 * 6.2831853f * 0.4f * 60 / 1000, 0.1f);
    // Fuel: revolutions / 700000 a physics step, 50 steps a second, per minute.
    EXPECT_NEAR(f.fuelPerMinute, 6000.0f / 700000 * 50 * 60, 1e-3f);
    EXPECT_EQ(f.massKG, 1500);
}
