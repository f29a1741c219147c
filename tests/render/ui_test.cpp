// Retained UI without a window: canvas scaling and rect layout, buttons pressed on down and clicked
// on release inside, raycast blocking, pedal buttons holding input axes with several touches.
#include "engine/ui/ui_system.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "support/test_engine.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {

// A component whose handlers count the clicks that reach it.
class ClickCounter : public Component {
public:
    int hits = 0;
    int lastArg = 0;
    void OnHit() { ++hits; }
    void OnArg(int v) { lastArg = v; }
};

// Draws one immediate-mode button over the screen's centre, as a GUI-pass screen does.
class ImmediatePanel : public Component {
public:
    int clicks = 0;
    void onGui() override {
        if (engine().gui().button({300, 190, 200, 100}, "over")) ++clicks;
    }
};

void registerCounter() {
    static bool done = [] {
        TypeRegistry::instance().add<ImmediatePanel>("ImmediatePanel");
        TypeRegistry::instance().add<ClickCounter>("ClickCounter").handler("OnHit", &ClickCounter::OnHit).handler("OnArg", &ClickCounter::OnArg);
        return true;
    }();
    (void)done;
}

struct UiFixture : ::testing::Test {
    UiFixture() {
        registerCounter();
        engine.engine->addSystem(&ui);
    }
    void load(const std::string& objects) {
        assets.write("scenes/ui.json", "{\"objects\": [" + objects + "]}");
        engine.engine->loadNow("ui");
    }
    // A key pressed for one frame and let go for the next.
    void tap(Key k) {
        Input& in = engine.engine->input();
        in.setKey(k, true);
        engine.frames(1);
        in.setKey(k, false);
        engine.frames(1);
    }
    // One frame with the mouse at p, held or not.
    void mouse(Vec2 p, bool down) {
        engine.engine->input().setMousePosition(p);
        engine.engine->input().setMouseButton(0, down);
        engine.frames(1);
    }
    void touches(std::vector<Touch> t) {
        engine.engine->input().setTouches(std::move(t));
        engine.frames(1);
    }
    Rect rectOf(const std::string& name) {
        for (const UiElement& e : ui.layout())
            if (e.object->name() == name) return e.rect;
        ADD_FAILURE() << "no element " << name;
        return {};
    }
    ClickCounter& counter() { return *engine.engine->scene().find("Handlers")->getComponent<ClickCounter>(); }

    test::TempAssets assets;
    test::TestEngine engine{assets};
    UiSystem ui{*engine.engine};
};

const char* kHandlers = R"({"name": "Handlers", "components": [{"type": "ClickCounter"}]})";

std::string canvas(const std::string& children, const std::string& extra = "") {
    return R"({"name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [800, 480], "matchWidthOrHeight": 0.5)" + extra +
           R"(}], "children": [)" + children + "]}";
}

std::string button(const std::string& name, Vec2 pos, Vec2 size, const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(pos.x) + ", " + std::to_string(pos.y) +
           R"(, 0], "components": [{"type": "RectTransform", "sizeDelta": [)" + std::to_string(size.x) + ", " + std::to_string(size.y) +
           R"(]}, {"type": "Image"}, {"type": "Button", "onClick": [{"target": "Handlers", "component": "ClickCounter", "handler": "OnHit"}])" +
           extra + "}]}";
}

} // namespace

TEST_F(UiFixture, RectsFollowAnchorsPivotAndLocalPositionOnTheScaledCanvas) {
    engine.engine->setScreen({1600, 960}); // exactly twice the reference: scale 2
    load(canvas(R"(
      {"name": "Centre", "position": [10, 20, 0], "components": [{"type": "RectTransform", "sizeDelta": [100, 50]}]},
      {"name": "TopLeft", "position": [10, -10, 0], "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [40, 30]}]},
      {"name": "Stretch", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -20]}], "children": [
         {"name": "Inner", "position": [0, 0, 0], "components": [{"type": "RectTransform", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0], "sizeDelta": [10, 10]}]}]},
      {"name": "Half", "scale": [0.5, 0.5, 1], "components": [{"type": "RectTransform", "sizeDelta": [100, 100]}]},
      {"name": "Away", "position": [0, 1850, 0], "components": [{"type": "RectTransform", "sizeDelta": [400, 300]}]}
    )") + "," +
         kHandlers);
    struct Case {
        const char* name;
        Rect px;
    } cases[] = {
        {"Centre", {720, 390, 200, 100}},                                   // pivot at the centre, +10 right, +20 up (y grows down in pixels)
        {"TopLeft", {20, 20, 80, 60}},    {"Stretch", {20, 20, 1560, 920}}, // 10 canvas units in from every side
        {"Inner", {1560, 920, 20, 20}},                                     // bottom-right corner of its parent
        {"Half", {750, 430, 100, 100}},                                     // scaled about its pivot
    };
    for (const Case& c : cases) {
        const Rect r = rectOf(c.name);
        EXPECT_NEAR(r.x, c.px.x, 0.01f) << c.name;
        EXPECT_NEAR(r.y, c.px.y, 0.01f) << c.name;
        EXPECT_NEAR(r.width, c.px.width, 0.01f) << c.name;
        EXPECT_NEAR(r.height, c.px.height, 0.01f) << c.name;
    }
    // A panel moved to local y 1850 is entirely above the screen.
    const Rect away = rectOf("Away");
    EXPECT_LT(away.y + away.height, 0);
}

TEST_F(UiFixture, ACanvasSwitchedOffLetsTheCanvasInsideItStandAlone) {
    engine.engine->setScreen({1600, 960}); // scale 2 for the outer canvas, 4 for the inner one
    load(canvas(R"({"name": "Inner", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1]},
                      {"type": "Canvas", "referenceResolution": [400, 240]}], "children": [
                      {"name": "Box", "components": [{"type": "RectTransform", "sizeDelta": [100, 50]}]}]})"));
    Scene& s = engine.engine->scene();
    Canvas& outer = *s.find("Canvas")->getComponent<Canvas>();
    Canvas& inner = *s.find("Inner")->getComponent<Canvas>();
    EXPECT_NEAR(rectOf("Box").width, 200, 0.01f); // an element of the outer canvas
    outer.setEnabled(false);
    EXPECT_NEAR(rectOf("Box").width, 400, 0.01f); // its own canvas now
    inner.setEnabled(false);
    EXPECT_TRUE(ui.layout().empty());
    outer.setEnabled(true);
    EXPECT_NEAR(rectOf("Box").width, 200, 0.01f);
}

// The layout is kept between frames: every change it was made from that does not touch the
// scene's structure must still show at once.
TEST_F(UiFixture, AKeptLayoutFollowsRectsPosesEnabledPartsScreenAndCanvas) {
    engine.engine->setScreen({1600, 960}); // scale 2
    load(canvas(button("Go", {0, 0}, {100, 50})) + "," + kHandlers);
    Scene& s = engine.engine->scene();
    GameObject& go = s.find("Canvas")->transform().find("Go")->gameObject();
    RectTransform& rt = *go.getComponent<RectTransform>();
    Canvas& c = *s.find("Canvas")->getComponent<Canvas>();
    auto element = [&]() -> UiElement {
        engine.frames(1);
        for (const UiElement& e : ui.currentLayout())
            if (e.object == &go) return e;
        ADD_FAILURE() << "Go not laid out";
        return {};
    };
    EXPECT_EQ(element().rect, (Rect{700, 430, 200, 100}));
    EXPECT_EQ(element().rect, (Rect{700, 430, 200, 100})); // kept
    rt.sizeDelta = {50, 50};
    EXPECT_EQ(element().rect, (Rect{750, 430, 100, 100}));
    rt.pivot = {0, 0};
    EXPECT_EQ(element().rect, (Rect{800, 380, 100, 100}));
    go.transform().setLocalPosition({10, 0, 0});
    EXPECT_EQ(element().rect, (Rect{820, 380, 100, 100}));
    go.transform().setLocalScale({2, 2, 1});
    EXPECT_EQ(element().rect, (Rect{820, 280, 200, 200}));
    go.getComponent<Image>()->setEnabled(false);
    EXPECT_EQ(element().image, nullptr);
    go.getComponent<Button>()->setEnabled(false);
    EXPECT_EQ(element().button, nullptr);
    go.getComponent<Image>()->setEnabled(true);
    go.getComponent<Button>()->setEnabled(true);
    EXPECT_NE(element().button, nullptr);
    engine.engine->setScreen({800, 480}); // scale 1
    EXPECT_EQ(element().rect, (Rect{410, 140, 100, 100}));
    c.referenceResolution = {400, 240}; // scale 2 again
    EXPECT_EQ(element().rect, (Rect{420, 40, 200, 200}));
    go.setActive(false);
    EXPECT_TRUE(std::none_of(ui.currentLayout().begin(), ui.currentLayout().end(), [&](const UiElement& e) { return e.object == &go; }));
}

TEST_F(UiFixture, CanvasScaleBlendsWidthAndHeightGeometrically) {
    load(canvas("") + "," + kHandlers);
    Canvas& c = *engine.engine->scene().find("Canvas")->getComponent<Canvas>();
    engine.engine->setScreen({1920, 1080}); // 2.4 by width, 2.25 by height
    c.matchWidthOrHeight = 0;
    EXPECT_NEAR(ui.canvasScale(c), 2.4f, 1e-4f);
    c.matchWidthOrHeight = 1;
    EXPECT_NEAR(ui.canvasScale(c), 2.25f, 1e-4f);
    c.matchWidthOrHeight = 0.5f;
    EXPECT_NEAR(ui.canvasScale(c), std::sqrt(2.4f * 2.25f), 1e-4f);
}

TEST_F(UiFixture, ButtonPressesOnDownAndClicksOnReleaseInside) {
    engine.engine->setScreen({800, 480});
    load(canvas(button("Go", {0, 0}, {200, 100})) + "," + kHandlers);
    Button& b = *engine.engine->scene().find("Go")->getComponent<Button>();
    mouse({400, 240}, true);
    EXPECT_TRUE(b.isPressed());
    EXPECT_EQ(counter().hits, 0);
    mouse({400, 240}, false);
    EXPECT_FALSE(b.isPressed());
    EXPECT_EQ(counter().hits, 1);
    mouse({400, 240}, false);
    EXPECT_EQ(counter().hits, 1); // once per release

    mouse({400, 240}, true);
    mouse({10, 10}, false); // dragged off before letting go
    EXPECT_EQ(counter().hits, 1);
    EXPECT_FALSE(b.isPressed());

    mouse({10, 10}, true); // pressed elsewhere, released on it
    mouse({400, 240}, false);
    EXPECT_EQ(counter().hits, 1);
}

TEST_F(UiFixture, TopmostTargetTakesThePointerAndChildrenPassClicksUp) {
    engine.engine->setScreen({800, 480});
    load(canvas(button("Under", {0, 0}, {200, 100}) + R"(,
      {"name": "Cover", "components": [{"type": "RectTransform", "sizeDelta": [50, 50]}, {"type": "Image"}]},
      {"name": "Ghost", "position": [80, 0, 0], "components": [{"type": "RectTransform", "sizeDelta": [30, 30]}, {"type": "Image", "raycastTarget": false}]})" +
                R"(, {"name": "Parent", "position": [0, 150, 0], "components": [{"type": "RectTransform", "sizeDelta": [100, 60]}, {"type": "Image"},
         {"type": "Button", "onClick": [{"target": "Handlers", "component": "ClickCounter", "handler": "OnArg", "arg": 7}]}],
         "children": [{"name": "Icon", "components": [{"type": "RectTransform", "sizeDelta": [20, 20]}, {"type": "Image"}]}]})") +
         "," + kHandlers);
    mouse({400, 240}, true); // on the cover: blocked
    mouse({400, 240}, false);
    EXPECT_EQ(counter().hits, 0);
    mouse({480, 240}, true); // on the image that takes no pointer: the button below gets it
    mouse({480, 240}, false);
    EXPECT_EQ(counter().hits, 1);
    mouse({400, 90}, true); // on the child icon: its parent's button reacts, with its argument
    mouse({400, 90}, false);
    EXPECT_EQ(counter().lastArg, 7);
}

TEST_F(UiFixture, InactiveOrNonInteractableButtonsDoNotClick) {
    engine.engine->setScreen({800, 480});
    load(canvas(button("Go", {0, 0}, {200, 100})) + "," + kHandlers);
    GameObject& go = *engine.engine->scene().find("Go");
    go.getComponent<Button>()->interactable = false;
    mouse({400, 240}, true);
    mouse({400, 240}, false);
    EXPECT_EQ(counter().hits, 0);
    go.getComponent<Button>()->interactable = true;
    mouse({400, 240}, true);
    go.setActive(false); // hidden while held: no click on release
    mouse({400, 240}, false);
    EXPECT_EQ(counter().hits, 0);
}

// A tap on an immediate-mode control drawn over a retained button is the control's alone; the
// retained button still clicks where no such control covers it.
TEST_F(UiFixture, AnImmediateModeControlOverAButtonTakesTheClick) {
    engine.engine->setScreen({800, 480});
    load(canvas(button("Under", {0, 0}, {400, 300})) + "," + kHandlers + R"(, {"name": "Panel", "components": [{"type": "ImmediatePanel"}]})");
    engine.frames(1); // the panel's first pass
    mouse({400, 240}, true);
    mouse({400, 240}, false);
    EXPECT_EQ(engine.engine->scene().find("Panel")->getComponent<ImmediatePanel>()->clicks, 1);
    EXPECT_EQ(counter().hits, 0);
    mouse({250, 150}, true); // beside the panel's button, still on the retained one
    mouse({250, 150}, false);
    EXPECT_EQ(counter().hits, 1);
    engine.engine->scene().find("Panel")->setActive(false); // the screen closes: the button is free again
    engine.frames(1);
    mouse({400, 240}, true);
    mouse({400, 240}, false);
    EXPECT_EQ(counter().hits, 2);
}

TEST_F(UiFixture, PedalsHoldTheirAxesWhileTouchedAndTouchesAreIndependent) {
    engine.engine->setScreen({800, 480});
    load(canvas(button("Gas", {300, -150}, {100, 100}, R"(, "holdAxis": "Vertical", "holdValue": 1)") + "," +
                button("Brake", {-300, -150}, {100, 100}, R"(, "holdAxis": "Vertical", "holdValue": -1)") + "," +
                button("Right", {0, -150}, {100, 100}, R"(, "holdAxis": "Horizontal", "holdValue": 1)")) +
         "," + kHandlers);
    Input& in = engine.engine->input();
    const Vec2 gas(700, 390), brake(100, 390), right(400, 390);
    touches({{0, gas, Vec2(0), Touch::Phase::Began}, {1, right, Vec2(0), Touch::Phase::Began}});
    EXPECT_EQ(in.axis("Vertical"), 1);
    EXPECT_EQ(in.axis("Horizontal"), 1);
    // A later press on the same axis wins while both are held; letting it go returns to the first.
    touches({{0, gas, Vec2(0), Touch::Phase::Stationary}, {1, right, Vec2(0), Touch::Phase::Stationary}, {2, brake, Vec2(0), Touch::Phase::Began}});
    EXPECT_EQ(in.axis("Vertical"), -1);
    touches({{0, gas, Vec2(0), Touch::Phase::Stationary}, {1, right, Vec2(0), Touch::Phase::Ended}, {2, brake, Vec2(0), Touch::Phase::Ended}});
    EXPECT_EQ(in.axis("Vertical"), 1);
    EXPECT_EQ(in.axis("Horizontal"), 0);
    EXPECT_EQ(counter().hits, 2); // released inside: right and brake clicked too
    touches({{0, gas, Vec2(0), Touch::Phase::Ended}});
    touches({});
    EXPECT_EQ(in.axis("Vertical"), 0);
    // An axis the console holds is not released by the UI.
    in.setAxisOverride("Vertical", 0.5f);
    engine.frames(2);
    EXPECT_EQ(in.axis("Vertical"), 0.5f);
}

TEST_F(UiFixture, ConsoleClicksAtScreenCoordinatesReachButtons) {
    engine.engine->setScreen({800, 480});
    load(canvas(button("Go", {0, 0}, {200, 100})) + "," + kHandlers);
    ASSERT_EQ(engine.console("mouse 400 240 click\nrun 1 frames"), 0) << engine.out.str();
    EXPECT_EQ(counter().hits, 1);
    // The same button on a bigger screen sits where the canvas scale puts it.
    ASSERT_EQ(engine.console("screen 1600 960\nmouse 400 240 click\nrun 1 frames\nmouse 800 480 click\nrun 1 frames"), 0);
    EXPECT_EQ(counter().hits, 2);
}

namespace {

// A lever 200 x 40 turned about its left end, with a knob on its far end, both buttons: the knob's
// click passes an argument, the lever's counts a hit.
std::string lever(float degrees) {
    return R"({"name": "Lever", "euler": [0, 0, )" + std::to_string(degrees) +
           R"(], "components": [{"type": "RectTransform", "pivot": [0, 0.5], "sizeDelta": [200, 40]},
         {"type": "Image", "color": [1, 0, 0, 1]},
         {"type": "Button", "onClick": [{"target": "Handlers", "component": "ClickCounter", "handler": "OnHit"}]}],
       "children": [{"name": "Knob", "components": [{"type": "RectTransform", "anchorMin": [1, 0.5], "anchorMax": [1, 0.5], "sizeDelta": [30, 30]},
         {"type": "Image", "color": [0, 0, 1, 1]},
         {"type": "Button", "onClick": [{"target": "Handlers", "component": "ClickCounter", "handler": "OnArg", "arg": 5}]}]}]})";
}

// The glyph quads of a batch: the ones textured with the font atlas.
std::vector<const Vertex2D*> glyphQuads(const Batch2D& b) {
    std::vector<const Vertex2D*> out;
    for (const auto& d : b.draws()) {
        if (d.texture != Fonts::regular().atlas()) continue;
        for (uint32_t i = d.firstIndex; i < d.firstIndex + d.indexCount; i += 6) out.push_back(&b.vertices()[b.indices()[i]]);
    }
    return out;
}

} // namespace

// At scale 1 the lever's pivot is the screen centre (400, 240). Turned +90 degrees (counter-clockwise
// on screen) it points up: x 380..420, y 40..240, and the knob sits around (400, 40).
TEST_F(UiFixture, TurnedButtonsAreHitOnTheirTurnedShapeAndChildrenTurnWithTheirParent) {
    engine.engine->setScreen({800, 480});
    load(canvas(lever(90)) + "," + kHandlers);
    struct Case {
        Vec2 at;
        int hits, arg; // counter after the click
        const char* what;
    } cases[] = {
        {{400, 100}, 1, 0, "on the turned lever"},
        {{550, 240}, 1, 0, "on the lever only where it would be unturned"},
        {{400, 380}, 1, 0, "where a turn the wrong way would put it"},
        {{400, 30}, 1, 5, "on the knob, carried round with its parent"},
        {{600, 240}, 1, 5, "where the knob would be unturned"},
        {{418, 236}, 2, 5, "just inside the lever's near corner"},
        {{423, 200}, 2, 5, "just outside its side"},
    };
    for (const Case& c : cases) {
        mouse(c.at, true);
        mouse(c.at, false);
        EXPECT_EQ(counter().hits, c.hits) << c.what;
        EXPECT_EQ(counter().lastArg, c.arg) << c.what;
    }
    // Turning it at run time as a game would: down-right at -45 degrees, hit halfway along.
    engine.engine->scene().find("Lever")->transform().setLocalEulerAngles({0, 0, -45});
    const float d = 100 / std::sqrt(2.0f);
    mouse({400 + d, 240 + d}, true);
    mouse({400 + d, 240 + d}, false);
    EXPECT_EQ(counter().hits, 3);
}

TEST_F(UiFixture, TurnedElementsDrawTurnedQuadsAndGlyphs) {
    engine.engine->setScreen({800, 480});
    load(canvas(lever(90) + R"(,
      {"name": "Sign", "position": [-250, 0, 0], "euler": [0, 0, 90], "components": [{"type": "RectTransform", "sizeDelta": [300, 60]},
         {"type": "Text", "text": "Осторожно", "fontSize": 30, "alignment": "MiddleCenter"}]})") +
         "," + kHandlers);
    Batch2D b;
    ui.drawCanvases(b);
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, none{0, 0, 0, 0};
    struct Case {
        Vec2 at;
        Color c;
    } cases[] = {
        {{400, 100}, red}, {{381, 236}, red}, {{378, 100}, none}, {{421, 100}, none}, {{500, 240}, none}, {{400, 30}, blue}, {{600, 240}, none},
    };
    for (const Case& c : cases) EXPECT_EQ(b.colorAt(c.at.x, c.at.y), c.c) << c.at.x << ", " << c.at.y;

    // The sign's text runs up the screen inside its turned rect: x 120..180, y 90..390.
    const auto glyphs = glyphQuads(b);
    ASSERT_EQ(glyphs.size(), 9u);
    for (const Vertex2D* q : glyphs) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_GT(q[i].x, 120);
            EXPECT_LT(q[i].x, 180);
            EXPECT_GT(q[i].y, 90);
            EXPECT_LT(q[i].y, 390);
        }
        // A glyph's top edge (left to right in its own frame) points up on the screen.
        EXPECT_NEAR(q[1].x - q[0].x, 0, 1e-3f);
        EXPECT_LT(q[1].y - q[0].y, 0);
    }
    // Reading order goes upwards: each glyph above the one before.
    for (size_t i = 1; i < glyphs.size(); ++i) EXPECT_LT(glyphs[i][0].y, glyphs[i - 1][0].y);
}

TEST_F(UiFixture, TextLinesThatDoNotFitTheRectHeightAreNotDrawn) {
    engine.engine->setScreen({800, 480});
    // 14 px lines are about 16.3 px tall: two fit in 40 px, none in 10.
    const std::string text = R"(Первая строка\nВторая строка\nТретья строка\nЧетвёртая строка)"; // JSON escapes
    struct Case {
        const char* alignment;
        float height;
        size_t glyphs; // 12 in each of the first three lines, 15 in the last
    } cases[] = {
        {"UpperLeft", 40, 24}, {"MiddleCenter", 40, 24}, {"LowerRight", 40, 24}, {"MiddleLeft", 10, 0}, {"UpperLeft", 200, 51},
    };
    for (const Case& c : cases) {
        load(canvas(R"({"name": "Note", "components": [{"type": "RectTransform", "sizeDelta": [200, )" + std::to_string(c.height) +
                    R"(]}, {"type": "Text", "fontSize": 14, "alignment": ")" + c.alignment + R"(", "text": ")" + text + R"("}]})") +
             "," + kHandlers);
        Batch2D b;
        ui.drawCanvases(b);
        const Rect r = rectOf("Note");
        const auto glyphs = glyphQuads(b);
        EXPECT_EQ(glyphs.size(), c.glyphs) << c.alignment << " " << c.height;
        for (const Vertex2D* q : glyphs)
            for (int i = 0; i < 4; ++i) {
                EXPECT_GE(q[i].y, r.y) << c.alignment << " " << c.height;
                EXPECT_LE(q[i].y, r.y + r.height) << c.alignment << " " << c.height;
                // Sideways the lines wrap; ink may stick out by a glyph's bearing ("Ч" starts 1 px left).
                EXPECT_GE(q[i].x, r.x - 2) << c.alignment << " " << c.height;
                EXPECT_LE(q[i].x, r.x + r.width + 2) << c.alignment << " " << c.height;
            }
    }
}

// Keyboard and pad focus over focus groups: the topmost shown modal group alone, a parked dialog
// ignored, Return / A clicking, Escape / B pressing the group's cancel, arrows kept for driving.
class FocusProbe : public Component {
public:
    std::vector<std::string> clicks;
    void Hit(std::string who) { clicks.push_back(std::move(who)); }
};

// A button that reports its name to the probe, 100 x 40 unless told.
std::string probeButton(const std::string& name, Vec2 pos, Vec2 size = {100, 40}) {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(pos.x) + ", " + std::to_string(pos.y) +
           R"(, 0], "components": [{"type": "RectTransform", "sizeDelta": [)" + std::to_string(size.x) + ", " + std::to_string(size.y) +
           R"(]}, {"type": "Image"}, {"type": "Button", "onClick": [{"target": "Probe", "component": "FocusProbe", "handler": "Hit", "arg": ")" +
           name + R"("}]}]})";
}

void registerProbe() {
    static bool registered = [] {
        TypeRegistry::instance().add<FocusProbe>("FocusProbe").handler("Hit", &FocusProbe::Hit);
        return true;
    }();
    (void)registered;
}

TEST_F(UiFixture, FocusGroupsTakeArrowsReturnAndEscape) {
    registerProbe();
    auto b = [](const std::string& name, Vec2 pos) { return probeButton(name, pos); };
    load(canvas(R"({"name": "Menu", "components": [{"type": "FocusGroup", "cancel": "Canvas/Menu/back"}], "children": [)" + b("left", {-150, 0}) +
                "," + b("right", {150, 0}) + "," + b("back", {0, -150}) + R"(]},
       {"name": "Loose", "children": [)" +
                b("outside", {0, 150}) + R"(]},
       {"name": "Parked", "position": [0, 1850, 0], "components": [{"type": "FocusGroup", "modal": true}], "children": [)" +
                b("parked", {0, 0}) + R"(]},
       {"name": "Dialog", "active": false, "components": [{"type": "FocusGroup", "modal": true, "first": "Canvas/Dialog/no", "cancel": "Canvas/Dialog/no"}], "children": [)" +
                b("yes", {-60, 0}) + "," + b("no", {60, 0}) + "]}") +
         R"(, {"name": "Probe", "components": [{"type": "FocusProbe"}]})");
    Input& in = engine.engine->input();
    auto press = [&](Key k) { tap(k); };
    auto focused = [&] { return ui.focusedButton() ? ui.focusedButton()->gameObject().name() : std::string("none"); };
    FocusProbe& probe = *engine.engine->scene().find("Probe")->getComponent<FocusProbe>();
    engine.frames(1);
    EXPECT_EQ(focused(), "left"); // the parked modal dialog does not count; the loose button is never focused
    press(Key::Right);            // the first move only shows the focus
    EXPECT_EQ(focused(), "left");
    EXPECT_TRUE(engine.engine->gui().focusVisible());
    press(Key::Right);
    EXPECT_EQ(focused(), "right");
    press(Key::Down);
    EXPECT_EQ(focused(), "back");
    press(Key::Down); // nothing further that way
    EXPECT_EQ(focused(), "back");
    press(Key::Up);
    press(Key::Return);
    EXPECT_EQ(probe.clicks, (std::vector<std::string>{"left"}));
    EXPECT_TRUE(engine.engine->gui().cancelAvailable());
    press(Key::Escape);
    EXPECT_EQ(probe.clicks.back(), "back");

    // A modal dialog takes the focus alone, starting on its `first` button; B presses its cancel.
    engine.engine->scene().findPath("Canvas/Dialog")->setActive(true);
    engine.frames(1);
    EXPECT_EQ(focused(), "no");
    press(Key::Left);
    EXPECT_EQ(focused(), "yes");
    press(Key::Down); // the menu below is out of reach
    EXPECT_EQ(focused(), "yes");
    in.setPadButton(PadButton::East, true);
    engine.frames(1);
    in.setPadButton(PadButton::East, false);
    engine.frames(1);
    EXPECT_EQ(probe.clicks.back(), "no");
    engine.engine->scene().findPath("Canvas/Dialog")->setActive(false);
    engine.frames(1);
    EXPECT_EQ(focused(), "left");

    // Where the arrow keys drive, only the d-pad (and Tab) moves the focus.
    engine.engine->scene().findPath("Canvas/Menu")->getComponent<FocusGroup>()->arrowKeys = false;
    press(Key::Right);
    EXPECT_EQ(focused(), "left");
    in.setPadButton(PadButton::DpadRight, true);
    engine.frames(1);
    in.setPadButton(PadButton::DpadRight, false);
    engine.frames(1);
    EXPECT_EQ(focused(), "right");

    // A mouse press hides the focus ring.
    mouse({1, 1}, true);
    mouse({1, 1}, false);
    EXPECT_FALSE(engine.engine->gui().focusVisible());
}

// A secondary group (a corner button on a canvas kept across panels) never takes the focus from the
// panel, is passed over while the panel has something that way, is reached when it has not, and
// gives the focus back to a panel that appears.
TEST_F(UiFixture, ASecondaryGroupIsReachedOnlyPastThePanelsEdge) {
    registerProbe();
    auto b = [](const std::string& name, Vec2 pos) { return probeButton(name, pos, {120, 40}); };
    // The showroom's shape: back bottom left, drive and paint above the bottom edge, the carousel's
    // arrow on the right, and the corner button bottom right, drawn last (topmost).
    load(canvas(R"({"name": "Panel", "components": [{"type": "FocusGroup", "cancel": "Canvas/Panel/back"}], "children": [)" +
                b("back", {-300, -190}) + "," + b("drive", {-50, -130}) + "," + b("paint", {150, -130}) + "," + b("right", {300, 40}) + R"(]},
       {"name": "Other", "active": false, "components": [{"type": "FocusGroup", "first": "Canvas/Other/other"}], "children": [)" +
                b("other", {0, 0}) + R"(]},
       {"name": "Corner", "components": [{"type": "FocusGroup", "secondary": true}], "children": [)" +
                b("noads", {300, -190}) + "]}") +
         R"(, {"name": "Probe", "components": [{"type": "FocusProbe"}]})");
    auto press = [&](Key k) { tap(k); };
    auto focused = [&] { return ui.focusedButton() ? ui.focusedButton()->gameObject().name() : std::string("none"); };
    engine.frames(1);
    EXPECT_EQ(focused(), "back"); // the panel's first shown button, not the topmost corner one
    press(Key::Up);               // shows the focus
    struct Step {
        Key key;
        const char* to;
    } steps[] = {
        {Key::Right, "drive"}, {Key::Right, "paint"}, {Key::Up, "right"},    {Key::Down, "paint"}, // the panel's button, though the corner one is nearer that way
        {Key::Right, "noads"}, // nothing of the panel within 45 degrees: the corner
        {Key::Up, "right"},    {Key::Down, "paint"},  {Key::Right, "noads"}, {Key::Left, "paint"}, {Key::Tab, "right"}, {Key::Tab, "noads"},
    };
    for (const Step& s : steps) {
        press(s.key);
        EXPECT_EQ(focused(), s.to);
    }
    // Escape on the corner button is the panel's way back.
    FocusProbe& probe = *engine.engine->scene().find("Probe")->getComponent<FocusProbe>();
    press(Key::Escape);
    EXPECT_EQ(probe.clicks, (std::vector<std::string>{"back"}));
    press(Key::Tab);
    EXPECT_EQ(focused(), "back");
    press(Key::Right);
    press(Key::Right);
    press(Key::Right);
    EXPECT_EQ(focused(), "noads");
    // A panel that appears takes the focus from the corner.
    engine.engine->scene().findPath("Canvas/Panel")->setActive(false);
    engine.engine->scene().findPath("Canvas/Other")->setActive(true);
    engine.frames(1);
    EXPECT_EQ(focused(), "other");
}
