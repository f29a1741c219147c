// Paint and glow blends, the reflection cube map's face cycle and capability checks, and the stick
// figure's walk.
#include "support/game_engine.h"

#include "effects/ChangeColors.h"
#include "effects/CubemapController.h"
#include "platform/animator.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "samples/StickManController.h"

#include <gtest/gtest.h>

using namespace rb;
using rb::test::GameEngine;
using rb::test::TempAssets;

namespace {

// Reflect starts disabled so that a test can set the engine's capabilities before the component
// first checks them. The presets and glow colours all differ, so an equality check identifies
// exactly one of them. Stick names itself as both Physic and Animation, and the top of Ground lies
// at y = 0.
const char* kScene = R"({"objects": [
  {"name": "Orbit", "components": [{"type": "Camera"}, {"type": "MouseOrbitImproved"}]},
  {"name": "Shop", "components": [{"type": "ChangeColors", "orbitCam": "Orbit", "illumMat": "Materials/glow1", "illumMat2": "Materials/glow2",
     "carpaint": "Materials/paint", "paint1": "Materials/dark",
     "defColor": [1, 1, 1, 1], "color1": [1, 0, 0, 1], "color2": [0, 1, 0, 1], "color3": [0, 0, 1, 1],
     "color4": [1, 1, 0, 1], "color5": [0, 1, 1, 1], "color6": [1, 0, 1, 1],
     "front1": [0.8, 0.1, 0.1, 1], "back1": [0.3, 0, 0, 1], "front2": [0.1, 0.5, 0.9, 1], "back2": [0, 0.1, 0.3, 1],
     "front3": [0.9, 0.9, 0.9, 1], "back3": [0.5, 0.5, 0.5, 1], "front4": [0.1, 0.1, 0.1, 1], "back4": [0, 0, 0, 1],
     "front5": [0.9, 0.6, 0.1, 1], "back5": [0.4, 0.2, 0, 1], "front6": [0.2, 0.6, 0.2, 1], "back6": [0, 0.2, 0, 1]}]},
  {"name": "Reflect", "components": [{"type": "CubemapController", "enabled": false, "encodeShader": "Hidden/RGBM Encode",
     "cubeShader": "Hidden/Cube Sample", "quadShader": "Hidden/Face Quad", "blurShader": "Hidden/Blur"}]},
  {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [100, 1, 100]}]},
  {"name": "Stick", "position": [0, 1, 0], "components": [{"type": "Rigidbody", "mass": 60}, {"type": "CapsuleCollider", "radius": 0.3, "height": 1.8},
     {"type": "Animator"}, {"type": "StickManController", "Physic": "Stick", "Animation": "Stick"}]}
]})";

// Builds a fresh engine and its own asset files for each test, so materials changed by one test
// don't carry over into the next.
struct EffectsTest : ::testing::Test {
    EffectsTest() {
        assets.write("scenes/build.json", R"({"scenes": ["fx"]})");
        assets.write("scenes/fx.json", kScene);
        // Both glow materials start at amount 1 and white, which is also defColor; a test that
        // wants to see a blend has to move them away first.
        for (const char* m : {"glow1", "glow2"})
            assets.write(std::string("Materials/") + m + ".mat",
                         R"({"shader": "Illumin", "properties": {"_IllumAmount": 1, "_IllumColor": [1, 1, 1, 1]}})");
        assets.write("Materials/paint.mat", R"({"shader": "Car Paint", "properties": {"_Color": [0.5, 0.5, 0.5, 1]}})");
        assets.write("Materials/dark.mat", R"({"shader": "Standard"})");
        // The files have to be written before this point, because loadNow reads the scene and the
        // materials it refers to.
        t = std::make_unique<GameEngine>(assets);
        t->engine->loadNow("fx");
    }
    ChangeColors& paint() { return t->component<ChangeColors>("Shop"); }
    Input& input() { return t->engine->input(); }
    TempAssets assets;
    // Declared after assets so that it is destroyed first: the engine goes away while its asset
    // files still exist.
    std::unique_ptr<GameEngine> t;
};

} // namespace

TEST_F(EffectsTest, PaintSettlesOnPresetsAndTheButtonWaitsForIt) {
    ChangeColors& c = paint();
    t->frames(1);
    EXPECT_FLOAT_EQ(c.curIllum, 1.8f);
    // Still blending towards front1: a press changes nothing.
    c.OnPaintClick();
    EXPECT_EQ(c.colorPaint, c.front1);
    // Once settled: each press moves to the next preset, 6 wrapping to 1.
    const int sequence[] = {2, 3, 4, 5, 6, 1};
    // The first press leaves preset 1, so the round starts at 2, and the sixth press shows the
    // wrap from 6 to 1.
    for (int want : sequence) {
        t->frames(240);
        // A press is ignored until the paint matches a preset, and 0 means that it matches none.
        // Stopping here separates a blend that is too slow from a button that fails.
        ASSERT_NE(c.presetOf(c.carpaint->getColor("_Color")), 0) << "the paint reaches its preset";
        c.OnPaintClick();
        // The press sets the target colours itself, so no frame is needed before checking them;
        // the material follows over the next frames.
        EXPECT_EQ(c.colorPaint, c.front(want));
        EXPECT_EQ(c.backcolorPaint, c.back(want));
    }
    // The loop's last press chose preset 1 and has not been blended yet, hence another wait before
    // the material is compared with back1.
    t->frames(240);
    EXPECT_TRUE(ChangeColors::sameColor(c.carpaint->getColor("_BackColor"), c.back1));
    // The secondary paint takes 0.3 x the paint, alpha included.
    const Color dark = c.paint1->getColor("_Color");
    // With front1.r = 0.8 the expected red is 0.24.
    EXPECT_NEAR(dark.r, 0.3f * c.front1.r, 1e-4f);
    EXPECT_NEAR(dark.a, 0.3f, 1e-4f);
}

TEST_F(EffectsTest, GlowLevelsAndColourCycle) {
    ChangeColors& c = paint();
    t->frames(1);
    c.OnIllumClick();
    // The starting level 1.8 is not part of the cycle: the presses alternate between 1.2 and 2.
    EXPECT_FLOAT_EQ(c.curIllum, 1.2f);
    c.OnIllumClick();
    EXPECT_FLOAT_EQ(c.curIllum, 2);
    c.OnIllumClick();
    EXPECT_FLOAT_EQ(c.curIllum, 1.2f);
    // A frame of 1/5 s: the 6 x dt colour blends jump to their targets, the amount closes 2 x dt
    // (the first material) and dt (the second) of its gap.
    c.illumMat->setFloat("_IllumAmount", 0);
    // From zero the gap is the whole level of 1.2, so a 0.2 s frame gives 1.2 x 0.4 = 0.48 on the
    // first material and 1.2 x 0.2 = 0.24 on the second.
    c.illumMat2->setFloat("_IllumAmount", 0);
    // The material already shows defColor, so without this reset the colour check would pass even
    // if nothing blended.
    c.illumMat->setColor("_IllumColor", {0, 0, 0, 0});
    t->engine->frame(0.2f);
    EXPECT_EQ(c.illumMat->getColor("_IllumColor"), c.defColor);
    EXPECT_NEAR(c.illumMat->getFloat("_IllumAmount"), 1.2f * 0.4f, 1e-5f);
    EXPECT_NEAR(c.illumMat2->getFloat("_IllumAmount"), 1.2f * 0.2f, 1e-5f);

    // Cycling from defColor: heads for color2 (the second material for color4), then on round.
    c.OnIllumColorClick();
    t->frames(1);
    EXPECT_EQ(c.color, c.color2);
    EXPECT_EQ(c.color2nd, c.color4);
    // color2 is already the target, so the round starts at color3 and ends back at color2,
    // covering all six.
    const Color* order[] = {&c.color3, &c.color4, &c.color5, &c.color6, &c.color1, &c.color2};
    for (const Color* next : order) {
        // Counts the frames until the target changes, with a limit of 600 so that a stuck cycle
        // fails instead of hanging. On a timeout the message reads 601, because the last test of
        // the limit still increments.
        int frames = 0;
        const Color before = c.color;
        while (c.color == before && frames++ < 600) t->frames(1);
        EXPECT_EQ(c.color, *next) << "after " << frames << " frames";
    }
    // Off: both head back to defColor at once.
    c.OnIllumColorClick();
    t->frames(1);
    EXPECT_EQ(c.color, c.defColor);
    EXPECT_EQ(c.color2nd, c.defColor);
}

TEST_F(EffectsTest, OrbitFollowsTheRightButton) {
    Component* orbit = t->engine->scene().findPath("Orbit")->getComponent("MouseOrbitImproved");
    // The scene does not switch the orbit off; a frame with no button held does.
    t->frames(1);
    EXPECT_FALSE(orbit->enabled());
    input().setMouseButton(1, true);
    t->frames(1);
    EXPECT_TRUE(orbit->enabled());
    input().setMouseButton(1, false);
    t->frames(1);
    EXPECT_FALSE(orbit->enabled());
}

TEST_F(EffectsTest, CubemapFaceCycle) {
    auto& caps = t->engine->mutableCapabilities();
    caps.shaderLevel = 30;
    caps.renderTextures = caps.halfFloatRenderTextures = true;
    CubemapController& cm = t->component<CubemapController>("Reflect");
    struct Case {
        CubemapController::RefreshRate rate;
        // The rate's numeric value is the number of faces per frame, so each list's length has to
        // be a multiple of it; otherwise the division drops the tail and the comparison fails.
        std::vector<int> faces; // faces refreshed over the first frames
    } cases[] = {
        {CubemapController::RefreshRate::Slow, {1, 2, 3, 4, 5, 0, 1}},
        {CubemapController::RefreshRate::Medium, {1, 2, 3, 4, 5, 0, 1, 2}},
        {CubemapController::RefreshRate::VeryFast, {1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}},
    };
    for (const Case& c : cases) {
        cm.setEnabled(false);
        // Set while disabled, so every rate starts its cycle at face 1 and face 0 comes last.
        cm.faceToRender = 1;
        cm.refreshRate = c.rate;
        cm.setEnabled(true);
        ASSERT_TRUE(cm.running());
        // A frame exposes only its last face, so the earlier ones are counted back from it. At two
        // per frame, a lastFace of 0 gives (0 - 1 + 6) % 6 = 5, then 0; the 6 keeps the remainder
        // from going negative.
        std::vector<int> seen;
        const int perFrame = static_cast<int>(c.rate);
        for (size_t f = 0; f < c.faces.size() / static_cast<size_t>(perFrame); ++f) {
            // Taken after enabling, so faces rendered by the enabling itself are not counted.
            const int before = cm.facesRendered;
            t->frames(1);
            EXPECT_EQ(cm.facesRendered - before, perFrame);
            // Reconstruct the frame's faces from where it ended.
            for (int i = perFrame - 1; i >= 0; --i) seen.push_back((cm.lastFace - i + 6) % 6);
        }
        EXPECT_EQ(seen, c.faces) << static_cast<int>(c.rate);
    }
    // stopUpdate and a rate of 0 or less refresh nothing and keep the maps.
    const auto cube = t->engine->graphics().globalTexture("_CubeBlurHDR");
    // Without a map here, the later equality checks could pass by comparing null with null.
    ASSERT_TRUE(cube);
    for (bool stop : {true, false}) {
        cm.stopUpdate = stop;
        // Each round has one cause only: stopUpdate with a working rate, then a rate of 0 with
        // stopUpdate off.
        cm.refreshRate = stop ? CubemapController::RefreshRate::Medium : static_cast<CubemapController::RefreshRate>(0);
        const int before = cm.facesRendered;
        t->frames(3);
        EXPECT_EQ(cm.facesRendered, before);
        EXPECT_EQ(t->engine->graphics().globalTexture("_CubeBlurHDR"), cube);
    }
    // Colour space picks the encode pass.
    cm.stopUpdate = false;
    // The rate is still 0 from the loop above, so the pass is chosen even in frames that refresh
    // no face. Only 1 selects pass 1.
    for (auto [space, pass] : {std::pair{1, 1}, {0, 0}, {-1, 0}}) {
        cm.colorSpace = space;
        t->frames(1);
        EXPECT_EQ(cm.encodeMatPass, pass);
    }
    // Disable and enable again: one set of helper objects, not two.
    auto helpers = [&] {
        int n = 0;
        t->engine->scene().visit([&](GameObject& o) {
            // rfind with position 0 is a starts-with test, and its result adds 0 or 1.
            n += o.name().rfind("cubemap", 0) == 0;
            return true;
        });
        return n;
    };
    EXPECT_EQ(helpers(), 3);
    cm.setEnabled(false);
    t->frames(1);
    EXPECT_EQ(helpers(), 0);
    // Disabling publishes the blank map in place of the rendered one.
    EXPECT_EQ(t->engine->graphics().globalTexture("_Cube"), cm.blankCubemap);
    cm.setEnabled(true);
    t->frames(1);
    EXPECT_EQ(helpers(), 3);
}

TEST_F(EffectsTest, CubemapCapabilityChecks) {
    CubemapController& cm = t->component<CubemapController>("Reflect");
    auto& caps = t->engine->mutableCapabilities();
    struct Case {
        int level;
        bool rt, half, quad;
        // Level 25 is too low while 30 and 45 pass; the last three cases each take away one
        // requirement at level 30.
        bool runs;
    } cases[] = {{25, true, true, true, false},  {30, true, true, true, true},   {45, true, true, true, true},
                 {30, false, true, true, false}, {30, true, false, true, false}, {30, true, true, false, false}};
    // Kept because a case clears the component's own reference, and the others need it back.
    const auto quad = cm.quadShader;
    for (const Case& c : cases) {
        caps.shaderLevel = c.level;
        caps.renderTextures = c.rt;
        caps.halfFloatRenderTextures = c.half;
        cm.quadShader = c.quad ? quad : nullptr;
        cm.setEnabled(true);
        // No frame runs in between: the check happens inside setEnabled, and a component that
        // fails it switches itself off again.
        EXPECT_EQ(cm.enabled(), c.runs) << c.level << c.rt << c.half << c.quad;
        EXPECT_EQ(cm.running(), c.runs);
        if (!c.runs) {
            EXPECT_EQ(t->engine->graphics().globalTexture("_CubeHDR"), cm.blankCubemap);
        }
        // Back to off, so the next case's setEnabled(true) is a real change and checks again.
        cm.setEnabled(false);
    }
}

TEST_F(EffectsTest, StickFigureWalksAlongItsHeading) {
    StickManController& s = t->component<StickManController>("Stick");
    Rigidbody& body = *s.Physic;
    Animator& anim = *s.Animation;
    // Lets the figure drop from y = 1 and come to rest before its velocity is measured.
    t->frames(30);
    // Opposite keys don't cancel out: Up wins over Down, and Left over Right.
    struct Case {
        std::vector<Key> held;
        float speed;    // along the heading
        float turnSign; // -1 left, +1 right
    } cases[] = {
        {{Key::Up}, 10, 0}, {{Key::Down, Key::RightShift}, -10.0f / 3, 0}, {{Key::Up, Key::Down}, 10, 0}, {{Key::Left, Key::Right}, 0, -1},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        for (Key k : c.held) input().setKey(k, true);
        const float yaw0 = s.transform().eulerAngles().y;
        t->frames(1);
        // Maps the difference into -180 to 180, so a turn across north keeps its sign: from 0 to
        // 354 gives 354 + 180 = 534, wrapped to 174, minus 180 = -6.
        const float turned = wrap360(s.transform().eulerAngles().y - yaw0 + 180) - 180;
        EXPECT_NEAR(turned, c.turnSign * 6, 0.01f);
        // Read after the frame, so the velocity is compared with the heading that already includes
        // this frame's turn.
        const Vec3 f = s.transform().forward();
        const Vec3 v = body.velocity();
        EXPECT_FLOAT_EQ(anim.getFloat("Speed"), c.speed);
        EXPECT_NEAR(v.x, c.speed * f.x, 0.5f);
        EXPECT_NEAR(v.z, c.speed * f.z, 0.5f);
        // Keys stay down until released, and would otherwise leak into the next case.
        for (Key k : c.held) input().setKey(k, false);
    }
    // Released: no horizontal motion; gravity still acts on the vertical velocity.
    s.transform().setPosition({0, 3, 0});
    // Lifted off the ground first, since a standing figure would show no falling speed.
    t->frames(10);
    EXPECT_NEAR(body.velocity().x, 0, 1e-3f);
    EXPECT_LT(body.velocity().y, -0.5f);
}
