// The tyre friction curve: through (0, 0), flat at the extremum, settling to the asymptote, scaled
// by stiffness, the same for either sign of slip, and sane for degenerate set-ups.
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rb {
namespace {

struct CurveCase {
    const char* name;
    WheelFrictionCurve curve;
};

class FrictionCurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(FrictionCurveTest, RisesToTheExtremumFlatAndSettlesOnTheAsymptote) {
    const WheelFrictionCurve c = GetParam().curve;
    const float es = c.extremumSlip, as = c.asymptoteSlip;
    EXPECT_EQ(c.evaluate(0), 0);
    EXPECT_NEAR(c.evaluate(es), c.extremumValue * c.stiffness, 1e-4f * c.extremumValue);
    // Zero slope at the extremum: a small step either way changes the value only to second order.
    const float h = es * 1e-3f;
    EXPECT_NEAR(c.evaluate(es - h), c.evaluate(es), 1e-4f * c.extremumValue);
    EXPECT_NEAR(c.evaluate(es + h), c.evaluate(es), 1e-4f * c.extremumValue);
    // Rising all the way from zero to the extremum.
    float last = 0;
    for (int i = 1; i <= 50; ++i) {
        const float v = c.evaluate(es * i / 50.0f);
        EXPECT_GT(v, last) << "at slip " << es * i / 50.0f;
        last = v;
    }
    // Monotone from the extremum to the asymptote, then constant.
    const float dir = c.asymptoteValue < c.extremumValue ? -1.0f : 1.0f;
    last = c.evaluate(es);
    for (int i = 1; i <= 50; ++i) {
        const float v = c.evaluate(es + (as - es) * i / 50.0f);
        EXPECT_GE(dir * (v - last), -1e-5f);
        last = v;
    }
    EXPECT_NEAR(c.evaluate(as), c.asymptoteValue * c.stiffness, 1e-4f * c.extremumValue);
    EXPECT_FLOAT_EQ(c.evaluate(as * 3), c.asymptoteValue * c.stiffness);
    EXPECT_FLOAT_EQ(c.evaluate(as * 30), c.asymptoteValue * c.stiffness);
}

TEST_P(FrictionCurveTest, SignOfSlipDoesNotMatterAndStiffnessScales) {
    const WheelFrictionCurve c = GetParam().curve;
    WheelFrictionCurve half = c;
    half.stiffness = c.stiffness * 0.5f;
    for (float s : {0.1f, 0.5f, 1.0f, 1.7f, 4.0f}) {
        const float slip = s * c.extremumSlip;
        EXPECT_FLOAT_EQ(c.evaluate(-slip), c.evaluate(slip));
        EXPECT_NEAR(half.evaluate(slip), 0.5f * c.evaluate(slip), 1e-5f * c.extremumValue);
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, FrictionCurveTest,
                         ::testing::Values(CurveCase{"jeep", {0.8f, 1.05f, 2.2f, 0.85f, 1}}, CurveCase{"traffic", {1, 300, 2, 150, 0.99f}},
                                           CurveCase{"standstill", {1, 2500, 2, 1250, 1}}, CurveCase{"risingTail", {0.5f, 1, 1.5f, 1.2f, 1}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FrictionCurve, DegenerateCurvesStayFiniteAndNonNegative) {
    const WheelFrictionCurve cases[] = {{0, 1, 0, 0.5f, 1}, {1, 1, 0.5f, 0.5f, 1}, {1, -2, 2, -1, 1}, {1, 1, 2, 0.5f, -1}};
    for (const auto& c : cases)
        for (float s : {0.0f, 0.3f, 1.0f, 5.0f}) {
            const float v = c.evaluate(s);
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, 0);
        }
    // An asymptote slip below the extremum slip steps straight to the asymptote.
    EXPECT_FLOAT_EQ((WheelFrictionCurve{1, 1, 0.5f, 0.5f, 1}.evaluate(1.5f)), 0.5f);
}

} // namespace
} // namespace rb
