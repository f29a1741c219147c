// The SDL input device on synthetic events: keys, mouse buttons and wheel, touches with their
// phases, small reused ids and the first finger mirrored as the mouse; taps within one frame.
#include "engine/input/sdl_input.h"
#include "engine/ui/ui_system.h"
#include "platform/scene.h"
#include "support/test_engine.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace rb;

namespace {

// Only the type and scancode are set. The rest of the event stays zero, including the virtual key
// in `keysym.sym`, so these events can only be recognised by their scancode.
SDL_Event key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    return e;
}

// `x` and `y` are fractions of the window, as SDL reports touches: on the 1000 x 500 screen (0.1,
// 0.2) is pixel (100, 100). SDL's own `dx` and `dy` stay zero, so a touch delta has to come from
// successive positions.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// Member order matters: `t` is built from `assets` and `device` from the engine in `t`, and
// destruction runs the other way round, so the device goes while its engine still exists.
struct InputFixture : ::testing::Test {
    InputFixture() {
        t.engine->setScreen({1000, 500});
        // As a system the device runs in every `t.frames()` call and pumps SDL's queue there.
        // Tests that call `device.handle()` themselves skip both the queue and the frame.
        t.engine->addSystem(&device);
    }
    Input& in() { return t.engine->input(); }
    test::TempAssets assets;
    test::TestEngine t{assets};
    SdlInput device{*t.engine, nullptr};
};

} // namespace

TEST_F(InputFixture, KeysMapToEngineKeys) {
    // Several scancodes may share one engine key, as the main row and keypad plus do, and a
    // scancode without an engine key gives `Key::None`.
    struct Case {
        SDL_Scancode sc;
        Key k;
    } cases[] = {{SDL_SCANCODE_W, Key::W},
                 {SDL_SCANCODE_0, Key::Num0},
                 {SDL_SCANCODE_9, Key::Num9},
                 {SDL_SCANCODE_LEFT, Key::Left},
                 {SDL_SCANCODE_RSHIFT, Key::RightShift},
                 {SDL_SCANCODE_F11, Key::F11},
                 {SDL_SCANCODE_KP_ENTER, Key::Return},
                 {SDL_SCANCODE_EQUALS, Key::Plus},
                 {SDL_SCANCODE_KP_PLUS, Key::Plus},
                 {SDL_SCANCODE_MINUS, Key::Minus},
                 {SDL_SCANCODE_KP_MINUS, Key::Minus},
                 {SDL_SCANCODE_CAPSLOCK, Key::None}};
    for (const Case& c : cases) EXPECT_EQ(SdlInput::keyOf(c.sc), c.k) << c.sc;
    // `handle()` acts at once: the key reads as held and as newly pressed with no frame begun in
    // between.
    device.handle(key(SDL_SCANCODE_M, true));
    EXPECT_TRUE(in().key(Key::M));
    EXPECT_TRUE(in().keyDown(Key::M));
    device.handle(key(SDL_SCANCODE_M, false));
    EXPECT_FALSE(in().key(Key::M));
}

TEST_F(InputFixture, MouseButtonsPositionAndWheel) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    // The numbering differs: SDL counts left 1, middle 2, right 3, while the engine's right button
    // is 1, so subtracting one would give the wrong index.
    e.button.button = SDL_BUTTON_RIGHT;
    // No motion event is sent, so the pointer position checked below has to come from the button
    // event itself.
    e.button.x = 120;
    e.button.y = 80;
    device.handle(e);
    EXPECT_TRUE(in().mouseButton(1));
    EXPECT_EQ(in().mousePosition(), Vec2(120, 80));
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    // Only the fractional field is set and the integer `wheel.y` stays 0. Each notch counts 0.1 on
    // the axis, so 2 gives 0.2.
    w.wheel.preciseY = 2;
    device.handle(w);
    // The wheel event came before this call, so `beginFrame` has to carry the scroll into the
    // frame it opens and not drop it.
    in().beginFrame(1 / 60.0f);
    EXPECT_FLOAT_EQ(in().axis("Mouse ScrollWheel"), 0.2f);
    // Events SDL made up from touches are ignored: touches arrive as touches.
    SDL_Event fake{};
    fake.type = SDL_MOUSEBUTTONDOWN;
    fake.button.which = SDL_TOUCH_MOUSEID;
    fake.button.button = SDL_BUTTON_LEFT;
    device.handle(fake);
    // Button 0 has had no event before this one, so a press here could only come from the made-up
    // event.
    EXPECT_FALSE(in().mouseButton(0));
}

TEST_F(InputFixture, TouchesKeepPhasesAndSmallIdsAndTheFirstActsAsTheMouse) {
    // Events go through SDL's queue, which the device pumps at the start of each frame.
    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    // SDL's finger ids are arbitrary numbers; the engine hands out 0 and 1 in order of arrival.
    push(finger(SDL_FINGERDOWN, 9001, 0.5f, 0.5f));
    push(finger(SDL_FINGERDOWN, 42, 0.1f, 0.2f));
    t.frames(1);
    auto touches = in().touches();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].id, 0);
    EXPECT_EQ(touches[0].phase, Touch::Phase::Began);
    EXPECT_EQ(touches[1].id, 1);
    EXPECT_EQ(touches[1].position, Vec2(100, 100));
    EXPECT_EQ(in().mousePosition(), Vec2(500, 250)); // the first finger drives the mouse
    EXPECT_TRUE(in().mouseButton(0));
    t.frames(1);
    // No event arrived for this finger since the last frame, which turns Began into Stationary.
    EXPECT_EQ(in().touches()[0].phase, Touch::Phase::Stationary);
    push(finger(SDL_FINGERMOTION, 9001, 0.6f, 0.5f));
    // A lifted finger stays in the list for one more frame as Ended, hence still two touches
    // below.
    push(finger(SDL_FINGERUP, 42, 0.1f, 0.2f));
    t.frames(1);
    touches = in().touches();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].phase, Touch::Phase::Moved);
    // From 0.5 to 0.6 of a width of 1000 is 100 pixels.
    EXPECT_EQ(touches[0].delta, Vec2(100, 0));
    EXPECT_EQ(touches[1].phase, Touch::Phase::Ended);
    push(finger(SDL_FINGERDOWN, 7, 0.3f, 0.3f)); // takes the freed id 1
    t.frames(1);
    touches = in().touches();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[1].id, 1);
    EXPECT_EQ(touches[1].phase, Touch::Phase::Began);
    EXPECT_EQ(touches[1].position, Vec2(300, 150));
    // Finger 7 is still down, yet the mouse button goes up: the mouse follows the first finger and
    // does not pass to another.
    push(finger(SDL_FINGERUP, 9001, 0.6f, 0.5f));
    t.frames(1);
    EXPECT_FALSE(in().mouseButton(0));
    push(finger(SDL_FINGERUP, 7, 0.3f, 0.3f));
    // The first frame reports the touch as Ended, the second drops it.
    t.frames(2);
    EXPECT_TRUE(in().touches().empty());
}

namespace {

// What the game's update sees of the pointer and the space key each frame, and the clicks that reach it.
class PointerProbe : public Component {
public:
    // One entry per update, an empty string when nothing happened, so the index is the frame
    // number since the scene was loaded.
    std::vector<std::string> frames;
    int clicks = 0;
    void OnClick() { ++clicks; }
    void update() override {
        // Indexed by the numeric value of `Touch::Phase`, so the names must keep the enum's order.
        static const char* kPhases[] = {"Began", "Moved", "Stationary", "Ended"};
        const Input& in = engine().input();
        std::string f;
        for (const Touch& t : in.touches()) f += "touch" + std::to_string(t.id) + ":" + kPhases[static_cast<int>(t.phase)] + " ";
        if (in.mouseButtonDown(0)) f += "down ";
        if (in.mouseButtonUp(0)) f += "up ";
        if (in.keyDown(Key::Space)) f += "space-down ";
        if (in.keyUp(Key::Space)) f += "space-up ";
        if (!f.empty()) f.pop_back();
        frames.push_back(f);
    }
};

// Takes window pixels, unlike `finger`. `which` stays 0, not `SDL_TOUCH_MOUSEID`, so the device
// treats it as a real mouse.
SDL_Event mouseButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

} // namespace

// Everything a quick tap sends arrives before one frame: the game must still see the press in one
// frame and the release in the next, and a button under it must click.
TEST_F(InputFixture, PressAndReleaseWithinOneFrameAreSeenInTurnAndClick) {
    // A static initialiser runs once per process, so repeating the test does not register the type
    // again. It must run before the scene loads, since the JSON names both the component and its
    // handler.
    static bool registered = [] {
        TypeRegistry::instance().add<PointerProbe>("PointerProbe").handler("OnClick", &PointerProbe::OnClick);
        return true;
    }();
    (void)registered;
    UiSystem ui(*t.engine);
    t.engine->addSystem(&ui);
    // A button over the screen centre (500, 250).
    assets.write("scenes/tap.json", R"({"objects": [{"name": "Probe", "components": [{"type": "PointerProbe"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [{"name": "Go", "components": [
        {"type": "RectTransform", "sizeDelta": [200, 100]}, {"type": "Image"},
        {"type": "Button", "onClick": [{"target": "Probe", "component": "PointerProbe", "handler": "OnClick"}]}]}]}]})");
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        // The expected text of each frame; its length also sets how many frames run. The trailing
        // empty strings check that nothing is reported twice.
        std::vector<std::string> frames;
        // Two fingers give two clicks though the mouse goes down and up only once, so the second
        // click comes from the touch. A click needs press and release on the button: in and then
        // out, or out and then in, gives 0.
        int clicks;
    } cases[] = {
        {"finger tap",
         {finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f), finger(SDL_FINGERUP, 5, 0.5f, 0.5f)},
         {"touch0:Began down", "touch0:Ended up", "", ""},
         1},
        {"two fingers tapping together",
         {finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f), finger(SDL_FINGERDOWN, 6, 0.52f, 0.5f), finger(SDL_FINGERUP, 5, 0.5f, 0.5f),
          finger(SDL_FINGERUP, 6, 0.52f, 0.5f)},
         {"touch0:Began touch1:Began down", "touch0:Ended touch1:Ended up", "", ""},
         2},
        {"mouse click", {mouseButton(true, 500, 250), mouseButton(false, 500, 250)}, {"down", "up", "", ""}, 1},
        {"double click",
         {mouseButton(true, 500, 250), mouseButton(false, 500, 250), mouseButton(true, 500, 250), mouseButton(false, 500, 250)},
         {"down", "up", "down", "up", ""},
         2},
        {"click released off the button",
         {mouseButton(true, 500, 250), mouseButton(false, 10, 10), mouseButton(true, 10, 10), mouseButton(false, 500, 250)},
         {"down", "up", "down", "up", ""},
         0},
        {"key tap", {key(SDL_SCANCODE_SPACE, true), key(SDL_SCANCODE_SPACE, false)}, {"space-down", "space-up", ""}, 0},
    };
    for (Case& c : cases) {
        // Reloading gives each case a new probe with no frames and no clicks.
        t.engine->loadNow("tap");
        // The whole gesture is queued before the first frame. A double click's four events are
        // therefore spread over four frames, one change of the button in each.
        for (SDL_Event& e : c.events) SDL_PushEvent(&e);
        t.frames(static_cast<int>(c.frames.size()));
        const PointerProbe& probe = *t.engine->scene().find("Probe")->getComponent<PointerProbe>();
        EXPECT_EQ(probe.frames, c.frames) << c.what;
        EXPECT_EQ(probe.clicks, c.clicks) << c.what;
    }
}

// A pad plugged in while the game runs is opened, its buttons read; pulled out, it reads as gone.
TEST_F(InputFixture, PadsCanBePluggedInAndPulledOutWhileRunning) {
    EXPECT_FALSE(in().padConnected());
    // A virtual pad needs no hardware; the call returns a device index, or a negative value on
    // failure.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // This handle lets the test set the pad's state; the device under test has to find and open
    // the pad on its own.
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    t.frames(2);
    EXPECT_TRUE(in().padConnected());
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, 1);
    // 32767 is the top of SDL's axis range, which the engine reports as close to 1.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    t.frames(1);
    EXPECT_TRUE(in().padButton(PadButton::Start));
    EXPECT_GT(in().padAxis(PadAxis::TriggerRight), 0.9f);
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    t.frames(2);
    EXPECT_FALSE(in().padConnected());
    // Start and the trigger were still held when the pad vanished and no release was sent, so
    // losing the pad must clear them itself.
    EXPECT_FALSE(in().padButton(PadButton::Start));
    EXPECT_EQ(in().padAxis(PadAxis::TriggerRight), 0);
}
