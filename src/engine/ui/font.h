// Text for both GUIs: a TrueType font (DejaVu Sans by default, found at run time), glyphs baked on
// demand into an RGBA atlas texture, UTF-8 decoding and line layout with wrapping and alignment.
#pragma once

#include "engine/formats/bytes.h"
#include "platform/assets.h"
#include "platform/gui.h"
#include "platform/math.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

// Decodes UTF-8; malformed bytes become U+FFFD.
std::u32string decodeUtf8(std::string_view text);

// Where the fonts are: $RIDGEBACK_FONT (a .ttf file) if set, else DejaVu Sans from the system's
// font folders. Empty when none is found. `bold` looks for the bold face next to the regular one.
std::string findSystemFont(bool bold = false);

struct GlyphQuad {
    Rect rect; // pixels, origin top left
    Rect uv;   // atlas coordinates: x, y = top-left uv, width, height
    char32_t codepoint = 0;
};

struct TextLayout {
    std::vector<GlyphQuad> glyphs;
    Vec2 size{0}; // width of the widest line, height of all lines
    int lines = 0;
};

class Font {
public:
    // Loads a .ttf file; ok() is false (and text draws nothing) when it cannot be read.
    explicit Font(const std::string& file);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool ok() const { return info_ != nullptr; }
    const std::string& file() const { return file_; }
    // Whether the font has a real glyph (not the missing-glyph box) for the codepoint.
    bool hasGlyph(char32_t codepoint) const;

    // Lays out `text` in `box` (pixels, origin top left) at `pixelSize` (the em size in pixels).
    // Glyphs are `xScale` times wider than tall-scaled (a stretched GUI). Wraps at spaces (or inside
    // words too long for a line) when `wrap`; '\n' always breaks. With `fitHeight` only the first
    // lines whose full line height fits in the box are kept (none if not even one fits), and those
    // are aligned; `lines` and `size` then count the kept lines.
    TextLayout layout(std::string_view text, float pixelSize, Rect box, TextAnchor anchor, bool wrap, float xScale = 1, bool fitHeight = false);
    // Width and height the text needs on one line per '\n' (no wrapping).
    Vec2 measure(std::string_view text, float pixelSize);
    // `pixelSize`, or the smaller size at which the text fits `width` (glyphs `xScale` wide): each
    // line whole, or with `perWord` each word (wrapped text then breaks only between words).
    float sizeToFit(std::string_view text, float pixelSize, float width, bool perWord, float xScale = 1);
    float lineHeight(float pixelSize) const;

    // The atlas: white RGB with glyph coverage in alpha; its revision changes as glyphs are added.
    const std::shared_ptr<Texture>& atlas() const { return atlas_; }

private:
    struct Glyph {
        float advance = 0, bearingX = 0, bearingY = 0; // pixels at the baked size
        int w = 0, h = 0;
        Rect uv;
        bool inAtlas = false;
    };
    const Glyph& glyph(char32_t cp, int size);
    float kern(char32_t a, char32_t b, int size) const;
    bool place(int w, int h, int& x, int& y);
    void resetAtlas();

    std::string file_;
    // The font file mapped read-only: stb_truetype reads the tables and glyphs it needs from it,
    // and only the pages read are held.
    formats::MappedFile data_;
    void* info_ = nullptr; // stbtt_fontinfo
    std::map<uint64_t, Glyph> glyphs_;
    std::shared_ptr<Texture> atlas_;
    int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
    int atlasSize_ = 0; // texels a side: small first, larger when the glyphs asked for fill it
    int relayouts_ = 0;
    float ascent_ = 0, descent_ = 0, lineGap_ = 0, unitsPerEm_ = 2048;
};

// The fonts the GUIs draw with: regular and bold, loaded once per process on first use.
class Fonts {
public:
    static Font& regular();
    static Font& bold();
    // Uses another font file from now on (a setting pointing elsewhere); empty: the system default.
    static void setPath(const std::string& file);
};

} // namespace rb
