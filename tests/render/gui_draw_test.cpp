// GUI drawing as 2D quads: AutoResize puts the restart button exactly on its pixels, toggles show
// their state, text sits inside its control, images fill, tint and nine-slice.
#include "engine/ui/ui_system.h"
#include "platform/input.h"
#include "support/test_engine.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

using namespace rb;

namespace {

struct GuiFixture : ::testing::Test {
    GuiFixture() { engine.engine->setScreen({1920, 1080}); }
    // One GUI pass with the AutoResize(480, 320) scale, drawing through `body`.
    template <class F> Batch2D pass(F body, Vec2 pointer = {-1, -1}, bool down = false) {
        Input& in = engine.engine->input();
        in.beginFrame(1 / 60.0f);
        in.setMousePosition(pointer);
        in.setMouseButton(0, down);
        Gui& gui = engine.engine->gui();
        gui.beginPass(in);
        gui.setMatrix(glm::scale(Mat4(1), Vec3(1920.0f / 480.0f, 1080.0f / 320.0f, 1)));
        body(gui);
        gui.endPass();
        in.endFrame();
        Batch2D b;
        ui.drawImmediate(gui.drawList(), b);
        return b;
    }
    test::TempAssets assets;
    test::TestEngine engine{assets};
    UiSystem ui{*engine.engine};
};

bool covered(const Batch2D& b, float x, float y) { return b.colorAt(x, y).a > 0; }

} // namespace

TEST_F(GuiFixture, RestartButtonCoversItsScaledRectangleExactly) {
    // The pause menu's restart button (140, 180, 80, 30) on 1920 x 1080: pixels 560..880 by 607.5..708.75.
    Batch2D b = pass([](Gui& g) { g.button({140, 180, 80, 30}, "Restart"); });
    EXPECT_TRUE(covered(b, 560, 607)); // pixel centre (560.5, 607.5): first covered pixel
    EXPECT_TRUE(covered(b, 879, 708)); // (879.5, 708.5): last one
    EXPECT_FALSE(covered(b, 559, 650));
    EXPECT_FALSE(covered(b, 880, 650));
    EXPECT_FALSE(covered(b, 700, 606));
    EXPECT_FALSE(covered(b, 700, 709));
}

TEST_F(GuiFixture, ButtonTextIsCentredInsideTheButton) {
    Batch2D b = pass([](Gui& g) { g.button({140, 180, 80, 30}, "Заново"); });
    ASSERT_FALSE(b.draws().empty());
    // The glyph quads are the ones textured with the font atlas.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    const auto& atlas = Fonts::regular().atlas();
    for (const auto& d : b.draws()) {
        if (d.texture != atlas) continue;
        for (uint32_t i = d.firstIndex; i < d.firstIndex + d.indexCount; ++i) {
            const Vertex2D& v = b.vertices()[b.indices()[i]];
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        }
    }
    ASSERT_LT(minX, maxX) << "no text drawn";
    EXPECT_GT(minX, 560);
    EXPECT_LT(maxX, 880);
    EXPECT_GT(minY, 607.5f);
    EXPECT_LT(maxY, 708.75f);
    EXPECT_NEAR((minX + maxX) / 2, 720, 12);
    EXPECT_NEAR((minY + maxY) / 2, 658, 14);
}

TEST_F(GuiFixture, TogglesShowTheOnLookOfTheirStyle) {
    auto onTex = std::make_shared<Texture>(), offTex = std::make_shared<Texture>();
    onTex->width = onTex->height = offTex->width = offTex->height = 4;
    GuiStyle style;
    style.normal.background = offTex;
    style.onNormal.background = onTex;
    style.normal.textColor = {1, 1, 1, 1};
    style.onNormal.textColor = {0, 0, 0, 1};
    auto backgroundOf = [](const Batch2D& b) { return b.draws().empty() ? nullptr : b.draws().front().texture; };
    bool low = true;
    Batch2D on = pass([&](Gui& g) { low = g.toggle({170, 10, 140, 40}, low, "Low", &style); });
    EXPECT_EQ(backgroundOf(on), onTex);
    bool medium = false;
    Batch2D off = pass([&](Gui& g) { medium = g.toggle({170, 60, 140, 40}, medium, "Medium", &style); });
    EXPECT_EQ(backgroundOf(off), offTex);
    // Tapped in this pass: it reports and shows the new state.
    const Vec2 inside(240 * 4, 80 * 3.375f);
    pass([&](Gui& g) { medium = g.toggle({170, 60, 140, 40}, medium, "Medium", &style); }, inside, true);
    Batch2D tapped = pass([&](Gui& g) { medium = g.toggle({170, 60, 140, 40}, medium, "Medium", &style); }, inside, false);
    EXPECT_TRUE(medium);
    EXPECT_EQ(backgroundOf(tapped), onTex);
    // A style without backgrounds draws a check box instead.
    bool plain = true;
    Batch2D box = pass([&](Gui& g) { plain = g.toggle({10, 10, 100, 20}, plain, "x"); });
    ASSERT_FALSE(box.draws().empty());
    EXPECT_NE(box.draws().front().texture, nullptr);
}

TEST_F(GuiFixture, ImagesFillTintAndNineSlice) {
    auto tex = std::make_shared<Texture>();
    tex->width = tex->height = 32;
    Batch2D b;
    b.filled(tex, {0, 0, 200, 10}, 0.25f, {1, 1, 1, 1});
    EXPECT_TRUE(covered(b, 49, 5));
    EXPECT_FALSE(covered(b, 50, 5));
    ASSERT_EQ(b.quadCount(), 1u);
    EXPECT_FLOAT_EQ(b.vertices()[1].u, 0.25f); // the texture is cut, not squeezed
    Batch2D clampFill;
    clampFill.filled(tex, {0, 0, 200, 10}, 1.7f, {1, 1, 1, 1});
    EXPECT_TRUE(covered(clampFill, 199, 5));

    Batch2D nine;
    nine.nineSlice(tex, {0, 0, 100, 60}, 8, 16, {1, 1, 1, 1});
    EXPECT_EQ(nine.quadCount(), 9u);
    // The top-left corner keeps its screen size and its texture corner.
    EXPECT_FLOAT_EQ(nine.vertices()[2].x, 16);
    EXPECT_FLOAT_EQ(nine.vertices()[2].u, 0.25f);
}
