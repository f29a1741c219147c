// The siren lamp: off at start, blinking on its two timers frame by frame, facing the camera.
#include "traffic_fixture.h"

#include "platform/render.h"
#include "vehicle/sirenLightScript.h"

using namespace rb;
using rb::test::TrafficTest;

TEST_F(TrafficTest, SirenBlinksOnItsTimersAndFacesTheCamera) {
    open(Json::array({{{"name", "Eye"}, {"position", {0, 5, -20}}, {"components", {{{"type", "Camera"}}}}},
                      {{"name", "Lamp"},
                       {"position", {3, 1, 0}},
                       {"components", {{{"type", "MeshRenderer"}}, {{"type", "sirenLightScript"}, {"camera", "Eye"}, {"lightTime", 0.15}}}}}}),
         Json::object());
    auto& lamp = t->component<sirenLightScript>("Lamp");
    auto& renderer = t->component<MeshRenderer>("Lamp");
    t->frames(1);
    EXPECT_FALSE(renderer.enabled());
    EXPECT_FALSE(lamp.isLight);
    const Vec3 toEye = glm::normalize(Vec3(0, 5, -20) - Vec3(3, 1, 0));
    EXPECT_GT(glm::dot(object("Lamp").transform().forward(), toEye), 0.9999f);

    // Record each switch: off lasts a little over 0.1 s, on a little over 0.15 s.
    std::vector<float> switches;
    bool was = false;
    for (int i = 0; i < 120; ++i) {
        t->frames(1);
        EXPECT_EQ(renderer.enabled(), lamp.isLight);
        if (lamp.isLight != was) switches.push_back(lamp.startTime);
        was = lamp.isLight;
    }
    ASSERT_GE(switches.size(), 6u);
    for (size_t i = 1; i < switches.size(); ++i) {
        const float phase = switches[i] - switches[i - 1];
        const float wanted = (i % 2 == 1) ? 0.15f : 0.1f; // switches[0] turned it on
        EXPECT_GT(phase, wanted);
        EXPECT_LT(phase, wanted + 1 / 60.0f + 1e-4f);
    }
    // Without a camera of its own the lamp faces the main camera.
    lamp.camera.reset();
    object("Lamp").transform().setPosition({-4, 0, 2});
    t->frames(1);
    EXPECT_GT(glm::dot(object("Lamp").transform().forward(), glm::normalize(Vec3(0, 5, -20) - Vec3(-4, 0, 2))), 0.9999f);
}
