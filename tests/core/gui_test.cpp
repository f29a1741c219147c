// Immediate-mode GUI: clicks count on release inside the control they went down on; toggles
// return their shown state unless clicked in this pass; hit tests go through the GUI matrix.
#include "platform/gui.h"
#include "platform/input.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

using namespace rb;

namespace {
struct Pointer {
    Input input;
    Gui gui;
    // One pass with the pointer at p, held or not.
    bool pass(Vec2 p, bool down, Rect r, bool* toggleValue = nullptr, Mat4 m = Mat4(1)) {
        input.beginFrame(1 / 60.0f);
        input.setMousePosition(p);
        input.setMouseButton(0, down);
        gui.beginPass(input);
        gui.setMatrix(m);
        bool result = toggleValue ? gui.toggle(r, *toggleValue, "t") : gui.button(r, "b");
        if (toggleValue) *toggleValue = result;
        gui.endPass();
        input.endFrame();
        return result;
    }
};
} // namespace

TEST(Gui, ButtonClicksOnReleaseInside) {
    const Rect r{10, 10, 50, 20};
    Pointer p;
    EXPECT_FALSE(p.pass({20, 15}, true, r));  // press
    EXPECT_TRUE(p.pass({20, 15}, false, r));  // release inside: click
    EXPECT_FALSE(p.pass({20, 15}, false, r)); // once only

    EXPECT_FALSE(p.pass({20, 15}, true, r));
    EXPECT_FALSE(p.pass({200, 15}, false, r)); // released outside: no click

    EXPECT_FALSE(p.pass({200, 15}, true, r));  // pressed outside
    EXPECT_FALSE(p.pass({20, 15}, false, r));  // released inside: still no click
}

TEST(Gui, ToggleReturnsShownStateUnlessClicked) {
    const Rect r{0, 0, 100, 40};
    Pointer p;
    bool v = true;
    p.pass({500, 500}, false, r, &v);
    EXPECT_TRUE(v);
    p.pass({50, 20}, true, r, &v);
    EXPECT_TRUE(v);
    p.pass({50, 20}, false, r, &v);
    EXPECT_FALSE(v); // clicked: the opposite
    p.pass({50, 20}, false, r, &v);
    EXPECT_FALSE(v);
}

TEST(Gui, HitTestsGoThroughTheMatrix) {
    // A 480 x 320 canvas stretched over 1920 x 1080: the scale (4, 3.375).
    const Mat4 m = glm::scale(Mat4(1), Vec3(4, 3.375f, 1));
    const Rect restart{140, 180, 80, 30}; // covers pixels 560..880 by 607.5..708.75
    Pointer p;
    EXPECT_FALSE(p.pass({561, 608}, true, restart, nullptr, m));
    EXPECT_TRUE(p.pass({561, 608}, false, restart, nullptr, m));
    EXPECT_FALSE(p.pass({559, 650}, true, restart, nullptr, m));
    EXPECT_FALSE(p.pass({559, 650}, false, restart, nullptr, m));
    EXPECT_FALSE(p.pass({879, 709}, true, restart, nullptr, m));
    EXPECT_FALSE(p.pass({879, 709}, false, restart, nullptr, m));
}
