// The automation console: commands, printed values, expectations and line errors.
#include "support/test_engine.h"

#include "platform/ui.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {
// Tests feed script lines to the console of a small engine and compare the exit code, the captured
// output or the resulting input state. Setup writes the scene files before building the engine on
// that folder, and the engine is declared last so that it is destroyed before the files' owner. A
// script yields 0 when its lines succeed, 1 for a failed expectation and 2 for a line that can't
// be carried out. Engine state and output persist between scripts within one test, so tests clear
// the output when they need a fresh view.
struct ConsoleTest : ::testing::Test {
    void SetUp() override {
        // Puts menu at index 0, so `load 0` and `load menu` reach the same scene.
        assets.write("scenes/build.json", R"({"scenes": ["menu"]})");
        assets.write("scenes/menu.json", R"({"objects": [
            {"name": "Canvas", "children": [{"name": "HUD", "children": [
                {"name": "Coins", "components": [{"type": "Text", "text": "$100"}]},
                {"name": "Hidden", "active": false}]}]},
            {"name": "Main Camera", "position": [1, 2, 3]}
        ]})");
        t = std::make_unique<test::TestEngine>(assets);
    }
    test::TempAssets assets;
    std::unique_ptr<test::TestEngine> t;
};
} // namespace

TEST_F(ConsoleTest, PrintsValuesAndChecksExpectations) {
    // Names with spaces need quotes, and objects are found by full path or by bare name. `==`
    // compares the printed value, while `~=` tolerates a small difference, here 57.5 against
    // 57.50001.
    EXPECT_EQ(t->console(R"(load 0
# a comment line
scene
text Canvas/HUD/Coins
active Hidden
get "Main Camera" Transform position
set Canvas/HUD/Coins Text text $99
expect text Coins == $99
expect get "Main Camera" Transform position == (1, 2, 3)
prefs set playerMoney int 100
prefs set car0fuelcount float 57.5
prefs get playerMoney
prefs get car0fuelcount
prefs has nothing
expect prefs get car0fuelcount ~= 57.50001
run 0.5 s
expect time >= 0.5
run 3 frames
time
quality 1
quality
expect quality == 1)"),
              0);
    // The whole transcript is compared, so commands that succeed silently (load, set, expect, run,
    // quality 1) must print nothing. The time follows from frames of 1/60 s: 0.5 s plus 3 frames
    // of about 0.0167 is 0.55.
    EXPECT_EQ(t->out.str(), "scene = menu 0\n"
                            "Canvas/HUD/Coins text = $100\n"
                            "Hidden active = false\n"
                            "Main Camera Transform position = (1, 2, 3)\n"
                            "playerMoney = 100\n"
                            "car0fuelcount = 57.5\n"
                            "nothing exists = false\n"
                            "time = 0.55 scale = 1\n"
                            "quality = 1 (Fast)\n");
}

TEST_F(ConsoleTest, FailedExpectationExitsOneBadLineExitsTwo) {
    EXPECT_EQ(t->console("load menu\nexpect text Coins == $5"), 1);
    // Messages carry the script's line number, and the second line is the one that fails.
    EXPECT_NE(t->out.str().find("script:2: expectation failed"), std::string::npos);
    EXPECT_NE(t->out.str().find("saw Coins text = $100"), std::string::npos);

    // Each row pairs a bad line with the start of its message; the rest of the text is left open.
    // Several values sit just past a limit: 10000001 frames is one too many, 4294967297 is 2^32 +
    // 1 and would wrap to 1 in 32 bits, and 1e39 is finite as a double but too large for a float.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"jump 3", "unknown command 'jump'"},
        {"get Nobody Transform position", "no object 'Nobody'"},
        {"get Coins Wheel rpm", "unknown component type 'Wheel'"},
        {"get Coins Text colour", "component Text has no field 'colour'"},
        {"set Coins Text fontSize big", "fontSize: expected an int"},
        {"key banana down", "unknown key 'banana'"},
        {"load nowhere", "no scene named 'nowhere'"},
        {"run many frames", "run: expected"},
        {"screenshot x.png", "screenshot: screenshots need the renderer"},
        {"quality 6", "quality <0..5>"},
        {"quality 2.5", "quality <0..5>"},
        // run: a finite count within bounds, whole frames.
        {"run 2000000000 frames", "run: frames must be a whole number from 0 to 10000000"},
        {"run 10000001 frames", "run: frames must be a whole number"},
        {"run 0.5 frames", "run: frames must be a whole number"},
        {"run inf frames", "run: frames must be a whole number"},
        {"run nan frames", "run: frames must be a whole number"},
        {"run -1 frames", "run: frames must be a whole number"},
        {"run 1e12 s", "run: seconds must be from 0 to 1000000"},
        {"run inf s", "run: seconds must be from 0 to 1000000"},
        {"run -0.5 s", "run: seconds must be from 0 to 1000000"},
        {"run 5 minutes", "run <N> frames | run <S> s"},
        // Numbers the input, the screen and the store would take for state: finite, bounded.
        {"axis Vertical nan", "axis Vertical: expected a finite number, got 'nan'"},
        {"axis Horizontal 2", "axis Horizontal: 2 is outside -1 .. 1"},
        {"axis \"Mouse X\" inf", "axis Mouse X: expected a finite number"},
        {"mouse nan 10 click", "mouse x: expected a finite number"},
        {"mouse 10 1e300 move", "mouse y: 1e300 is outside"},
        {"screen nan nan", "screen width: expected a finite number"},
        {"screen 1280.5 720", "screen width: expected a whole number"},
        {"screen 1e9 720", "screen width: 1e9 is outside 1 .. 16384"},
        {"teleport \"Main Camera\" Canvas nan", "teleport height: expected a finite number"},
        {"prefs set k float nan", "prefs set k: expected a finite number"},
        {"prefs set k float -inf", "prefs set k: expected a finite number"},
        {"prefs set k float 1e39", "prefs set k: 1e39 is outside"},
        {"prefs set k int nan", "not a 32-bit int"},
        {"prefs set k int 4294967297", "not a 32-bit int"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, or a message left by an earlier one could satisfy the search.
        t->out.str("");
        // Loading first gives each row the original scene and puts the bad line at number 2, as
        // the expected prefix says.
        EXPECT_EQ(t->console(std::string("load menu\n") + c.line), 2) << c.line;
        EXPECT_NE(t->out.str().find(std::string("script:2: ") + c.message), std::string::npos) << t->out.str();
    }
}

TEST_F(ConsoleTest, InputCommandsReachTheInputState) {
    t->console("load menu\nkey up down\naxis Vertical 0.5\nmouse 10 20 down");
    // A reference to the engine's own input, so the later checks see what the later scripts
    // changed.
    Input& in = t->engine->input();
    EXPECT_TRUE(in.key(Key::Up));
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 0.5f);
    EXPECT_EQ(in.mousePosition(), Vec2(10, 20));
    EXPECT_TRUE(in.mouseButton(0));
    t->console("key \"right shift\" tap\naxis Vertical release");
    // No frame has run since the tap, so the key still reads as down.
    EXPECT_TRUE(in.key(Key::RightShift));
    t->console("run 1 frames");
    EXPECT_FALSE(in.key(Key::RightShift));         // a tap lasts one frame
    EXPECT_FLOAT_EQ(in.axisRaw("Vertical"), 1.0f); // back to the held up key
}

// `click` presses only what a player could press; anything else is a bad line naming the button.
TEST_F(ConsoleTest, ClickRefusesHiddenDisabledAndInactiveButtons) {
    // The scene is written after the engine was built and isn't in build.json, yet loads by name.
    // Its last four buttons are blocked in different ways: own object inactive, parent inactive,
    // not interactable, component disabled.
    assets.write("scenes/buttons.json", R"({"objects": [{"name": "Canvas", "children": [
        {"name": "Shown", "components": [{"type": "Button"}]},
        {"name": "Off", "active": false, "components": [{"type": "Button"}]},
        {"name": "Panel", "active": false, "children": [{"name": "Inner", "components": [{"type": "Button"}]}]},
        {"name": "Greyed", "components": [{"type": "Button", "interactable": false}]},
        {"name": "Disabled", "components": [{"type": "Button", "enabled": false}]}]}]})");
    // The one clickable button shows that the refusals below come from the button's state and not
    // from the command.
    EXPECT_EQ(t->console("load buttons\nclick Canvas/Shown"), 0) << t->out.str();
    // Inner is active itself, but an inactive parent is enough to hide it.
    struct Case {
        const char* button;
        const char* message;
    } cases[] = {
        {"Canvas/Off", "button 'Canvas/Off' is hidden"},
        {"Canvas/Panel/Inner", "button 'Canvas/Panel/Inner' is hidden"},
        {"Canvas/Greyed", "button 'Canvas/Greyed' is not interactable"},
        {"Canvas/Disabled", "button 'Canvas/Disabled' is disabled"},
    };
    for (const auto& c : cases) {
        t->out.str("");
        EXPECT_EQ(t->console(std::string("load buttons\nclick ") + c.button), 2) << c.button;
        EXPECT_NE(t->out.str().find(std::string("script:2: ") + c.message), std::string::npos) << t->out.str();
    }
}

// A console may be held to shorter runs (the fuzzer's); the bound is said, the rest still checked.
TEST_F(ConsoleTest, RunLimitIsSaid) {
    // Built directly on the same engine and output so that a limit can be set. runLine takes the
    // label that prefixes its messages, in place of "script:2".
    Console c(*t->engine, t->out);
    c.limitRun(30);
    // The limit is inclusive and applies to seconds through their frame count: 0.5 s is 30 frames
    // and passes, 1 s is 60 and is refused.
    EXPECT_EQ(c.runLine("run 30 frames", "l:1"), 0);
    EXPECT_EQ(c.runLine("run 0.5 s", "l:2"), 0);
    EXPECT_EQ(c.runLine("run 31 frames", "l:3"), 2);
    EXPECT_EQ(c.runLine("run 1 s", "l:4"), 2);
    // NaN compares false with every number, so a plain "more than 30" test would let it through;
    // the whole-number check has to catch it.
    EXPECT_EQ(c.runLine("run nan frames", "l:5"), 2);
    EXPECT_NE(t->out.str().find("l:3: run: at most 30 frames here"), std::string::npos) << t->out.str();
    EXPECT_NE(t->out.str().find("l:5: run: frames must be a whole number"), std::string::npos) << t->out.str();
}
