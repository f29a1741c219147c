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

    EXPECT_FALSE(p.pass({200, 15}, true, r)); // pressed outside
    EXPECT_FALSE(p.pass({20, 15}, false, r)); // released inside: still no click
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

// Keyboard and pad focus in an immediate-mode window: moves by direction, Return presses the
// focused control, Escape the marked way back, and another window starts at its first control.
TEST(Gui, FocusMovesByDirectionAndPressesWithReturnAndEscape) {
    Input input;
    Gui gui;
    // A 2 x 2 grid of buttons and a back button below, as a window would draw them each pass.
    const Rect grid[] = {{0, 0, 50, 20}, {100, 0, 50, 20}, {0, 50, 50, 20}, {100, 50, 50, 20}};
    std::vector<int> clicked;
    auto pass = [&](Key k, int controls = 5) {
        input.beginFrame(1 / 60.0f);
        if (k != Key::None) input.setKey(k, true);
        gui.beginPass(input);
        for (int i = 0; i < controls && i < 4; ++i)
            if (gui.button(grid[i], "b")) clicked.push_back(i);
        if (controls == 5) {
            gui.markCancel();
            if (gui.button({50, 100, 50, 20}, "back")) clicked.push_back(4);
        }
        gui.endPass();
        input.endFrame();
        if (k != Key::None) input.setKey(k, false);
    };
    pass(Key::None);
    EXPECT_FALSE(gui.focusVisible());
    pass(Key::Down); // shows the focus on the first control
    EXPECT_TRUE(gui.focusVisible());
    EXPECT_EQ(gui.focusIndex(), 0);
    struct Case {
        Key key;
        int focus;
    } moves[] = {{Key::Right, 1}, {Key::Down, 3}, {Key::Left, 2}, {Key::Down, 4}, {Key::Up, 2}, {Key::Tab, 3}, {Key::Right, 3}};
    for (const Case& m : moves) {
        pass(m.key);
        EXPECT_EQ(gui.focusIndex(), m.focus) << keyName(m.key);
    }
    pass(Key::Return);
    pass(Key::Escape);
    EXPECT_EQ(clicked, (std::vector<int>{3, 4}));
    EXPECT_TRUE(gui.cancelAvailable());
    // Another window (fewer controls, no way back): the focus starts again at its first control.
    pass(Key::None, 2);
    pass(Key::None, 2);
    EXPECT_EQ(gui.focusIndex(), 0);
    EXPECT_FALSE(gui.cancelAvailable());
    pass(Key::Escape, 2);
    EXPECT_EQ(clicked.size(), 2u);
}

// One step of the focus over a menu like the garage's: a wide button above a row of two and a
// wide one below; a corner button far off.
TEST(FocusStep, PrefersTheNearestInLineThenWithin45Degrees) {
    const std::vector<Rect> menu = {
        {100, 100, 340, 70},  // 0 wide
        {100, 190, 170, 70},  // 1 row, left
        {270, 190, 170, 70},  // 2 row, right
        {100, 290, 340, 70},  // 3 wide below
        {600, 1000, 100, 60}, // 4 far corner, more aside than along from the others
    };
    struct Case {
        int from, dx, dy, to;
    } cases[] = {
        {0, 0, 1, 1},  // the row's left button sits under the wide one: nearer than the wide one below
        {1, 1, 0, 2},  // along the row
        {2, 0, 1, 3},  // down from the row
        {3, 0, -1, 1}, // back up: the first of the row in line
        {0, 0, -1, 0}, // nothing above
        {3, 1, 0, 2},  // nothing within 45 degrees: the cheapest of anything that way
        {-1, 0, 1, 0}, // no focus yet: the first
    };
    for (const Case& c : cases) EXPECT_EQ(focusStep(menu, c.from, c.dx, c.dy), c.to) << c.from << " " << c.dx << "," << c.dy;
    EXPECT_EQ(focusStep(menu, 3, 1, 0, true), 3); // within the cone only: nothing
}
