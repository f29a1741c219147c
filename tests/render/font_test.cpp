// Text: the system font has Cyrillic glyphs, UTF-8 decodes (and survives bad bytes), and lines of
// Russian text wrap at spaces, align in their box and stretch with a non-uniform GUI scale.
#include "engine/ui/font.h"

#include <gtest/gtest.h>

using namespace rb;

TEST(Font, SystemFontHasLatinAndCyrillicGlyphs) {
    ASSERT_FALSE(findSystemFont().empty()) << "DejaVu Sans (fonts-dejavu-core) should be installed";
    Font& f = Fonts::regular();
    ASSERT_TRUE(f.ok());
    for (char32_t c : std::u32string(U"AZaz09$ЁЖЩЯяёйъ№")) EXPECT_TRUE(f.hasGlyph(c)) << static_cast<uint32_t>(c);
    EXPECT_FALSE(f.hasGlyph(0x10FFFD)); // private use: no glyph
}

TEST(Font, Utf8DecodingReplacesMalformedBytes) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"Жук", U"Жук"},
        {"$100", U"$100"},
        {"\xD0", U"\uFFFD"},                     // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong '/'
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"a\xFFz", U"a\uFFFDz"},
        {"\xF0\x9F\x9A\x97", U"\U0001F697"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeUtf8(c.in), c.out) << c.in;
}

TEST(Font, RussianTextWrapsAtSpacesAndAligns) {
    Font& f = Fonts::regular();
    ASSERT_TRUE(f.ok());
    const std::string text = "Недостаточно монет";
    const Vec2 one = f.measure(text, 20);
    EXPECT_GT(one.x, 100);
    EXPECT_NEAR(one.y, f.lineHeight(20), 0.01f);

    // Narrower than the whole line: two lines, each inside the box, split at the space.
    const Rect box{100, 50, one.x * 0.7f, 200};
    TextLayout l = f.layout(text, 20, box, TextAnchor::UpperLeft, true);
    EXPECT_EQ(l.lines, 2);
    for (const GlyphQuad& g : l.glyphs) {
        EXPECT_GE(g.rect.x, box.x - 2);
        EXPECT_LE(g.rect.x + g.rect.width, box.x + box.width + 2);
    }
    // "м" of the second word starts the second line at the left edge.
    auto first = std::find_if(l.glyphs.begin(), l.glyphs.end(), [](const GlyphQuad& g) { return g.codepoint == U'м'; });
    ASSERT_NE(first, l.glyphs.end());
    EXPECT_LT(first->rect.x, box.x + 4);
    EXPECT_GT(first->rect.y, box.y + f.lineHeight(20) * 0.5f);
    EXPECT_EQ(l.glyphs.size(), decodeUtf8(text).size() - 1); // every letter, no space

    // Centred in a wide box: equal margins.
    const Rect wide{0, 0, 600, 100};
    TextLayout c = f.layout(text, 20, wide, TextAnchor::MiddleCenter, true);
    float minX = 1e9f, maxX = -1e9f;
    for (const GlyphQuad& g : c.glyphs) minX = std::min(minX, g.rect.x), maxX = std::max(maxX, g.rect.x + g.rect.width);
    EXPECT_NEAR(minX, 600 - maxX, 3);
    // Right-aligned: the last glyph ends at the right edge.
    TextLayout r = f.layout(text, 20, wide, TextAnchor::LowerRight, true);
    EXPECT_NEAR(r.glyphs.back().rect.x + r.glyphs.back().rect.width, 600, 3);
    EXPECT_GT(r.glyphs.back().rect.y, 60);

    // The GUI scale (4, 3.375) stretches glyphs sideways by 4 / 3.375.
    TextLayout s = f.layout(text, 20, {0, 0, 1e6f, 100}, TextAnchor::UpperLeft, false, 4 / 3.375f);
    EXPECT_NEAR(s.size.x / one.x, 4 / 3.375f, 0.02f);
    // Newlines always break.
    EXPECT_EQ(f.layout("Пауза\nРестарт", 20, wide, TextAnchor::UpperLeft, false).lines, 2);
}

// Glyphs that fill the first, small atlas grow it: a layout made across the growth still points
// every glyph at its own baked coverage in the larger atlas.
TEST(Font, AFullAtlasGrowsAndLayoutsPointAtTheGlyphsInIt) {
    Font f(findSystemFont());
    ASSERT_TRUE(f.ok());
    const std::shared_ptr<Texture>& atlas = f.atlas();
    const int first = atlas->width;
    const std::string text =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдежзийклмнопрстуфхцчшщъыьэюя";
    const TextLayout l = f.layout(text, 90, Rect{0, 0, 100000, 100000}, TextAnchor::UpperLeft, false);
    EXPECT_GT(atlas->width, first);
    EXPECT_EQ(atlas->height, atlas->width);
    ASSERT_EQ(atlas->rgba.size(), static_cast<size_t>(atlas->width) * static_cast<size_t>(atlas->height));
    ASSERT_GT(l.glyphs.size(), 100u);
    for (const GlyphQuad& g : l.glyphs) {
        const int x0 = static_cast<int>(g.uv.x * atlas->width), y0 = static_cast<int>(g.uv.y * atlas->height);
        const int x1 = static_cast<int>((g.uv.x + g.uv.width) * atlas->width), y1 = static_cast<int>((g.uv.y + g.uv.height) * atlas->height);
        ASSERT_LE(x1, atlas->width);
        ASSERT_LE(y1, atlas->height);
        long cover = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) cover += atlas->rgba[static_cast<size_t>(y) * static_cast<size_t>(atlas->width) + static_cast<size_t>(x)];
        EXPECT_GT(cover, 0) << static_cast<uint32_t>(g.codepoint);
    }
}
