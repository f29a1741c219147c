// TrueType text through stb_truetype: on-demand glyph baking into a shelf-packed atlas, kerning,
// UTF-8 decoding, and line layout (wrapping, alignment, stretched GUIs).
#include "engine/ui/font.h"

#include "platform/log.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [UTF-8]
// ---------------------------------------------------------------------------------------------

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    // Each pass consumes at least one byte and adds one code point, so the byte count is an upper
    // bound.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length. A length of 0 marks a byte that
        // cannot start a sequence, such as a stray continuation byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
            out.push_back(0xFFFD);
            // Only one byte is skipped after an error, so the following bytes get their own
            // chance: E2 82 41 gives two replacement characters and then 'A'.
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits; each continuation byte then adds six more. E2 82 AC
        // goes from 0x2 through 0x82 to 0x20AC, the euro sign.
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool bad = false;
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc >> 6) != 2) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // The pair C0 AF would decode to 0x2F, which is below the two-byte minimum of 0x80, so it
        // is rejected.
        if (bad || cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// [Finding fonts]
// ---------------------------------------------------------------------------------------------

std::string findSystemFont(bool bold) {
    const char* name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    // The environment variable wins over the system folders, but a path that is not a regular file
    // is passed over and the search goes on.
    if (const char* env = std::getenv("RIDGEBACK_FONT"); env && *env) {
        std::filesystem::path p(env);
        if (!bold && std::filesystem::is_regular_file(p)) return p.string();
        if (bold) {
            // For Foo.ttf this looks for Foo-Bold.ttf in the same folder; without one, bold text
            // uses the named file itself.
            auto b = p.parent_path() / (p.stem().string() + "-Bold" + p.extension().string());
            if (std::filesystem::is_regular_file(b)) return b.string();
            if (std::filesystem::is_regular_file(p)) return p.string();
        }
    }
    const char* dirs[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF", "/usr/local/share/fonts",
                          "/usr/share/fonts"};
    for (const char* d : dirs) {
        std::filesystem::path p = std::filesystem::path(d) / name;
        if (std::filesystem::is_regular_file(p)) return p.string();
    }
    // Anywhere below the font folders.
    std::error_code ec;
    for (const char* root : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
        // With the error code passed in, a missing root gives an error instead of an exception and
        // the loop body does not run. An error midway ends the walk of that root, and the next
        // root is still tried.
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == name) return it->path().string();
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// [Font]
// ---------------------------------------------------------------------------------------------

namespace {
// The atlas starts at a quarter of its largest size (most screens' glyphs fit in it) and grows once
// when full; only then does it start again with the glyphs asked for from then on.
constexpr int kFirstAtlasSize = 512, kAtlasSize = 1024;
stbtt_fontinfo* fi(void* p) { return static_cast<stbtt_fontinfo*>(p); }
} // namespace

// The atlas is set up before the file is opened, so a Font whose file is missing or unusable still
// has a texture. In that case info_ is not set, which is what hasGlyph(), lineHeight(), kern() and
// layout() test.
Font::Font(const std::string& file) : file_(file) {
    atlas_ = std::make_shared<Texture>();
    atlasSize_ = kFirstAtlasSize;
    atlas_->repeat = false;
    atlas_->path = "(font atlas)";
    atlas_->channels = 1;
    resetAtlas();
    if (file.empty()) return;
    if (!data_.open(file)) {
        log::warn("font {} cannot be read: text will not be drawn", file);
        return;
    }
    // stb_truetype keeps a pointer into these bytes rather than a copy, so data_ must stay open
    // and unchanged for as long as info_ is in use.
    const unsigned char* bytes = data_.bytes().data();
    auto* info = new stbtt_fontinfo;
    // The library is not told the length of the data, so a file shorter than the 12-byte font
    // header is refused before it is read.
    const int offset = data_.bytes().size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || !stbtt_InitFont(info, bytes, offset)) {
        delete info;
        log::warn("font {} is not a TrueType font: text will not be drawn", file);
        return;
    }
    info_ = info;
    int a, d, g;
    stbtt_GetFontVMetrics(info, &a, &d, &g);
    ascent_ = static_cast<float>(a);
    descent_ = static_cast<float>(d);
    lineGap_ = static_cast<float>(g);
    // The scale that maps one em to one pixel is 1 / unitsPerEm, so its reciprocal gives the em
    // size in font units. The vertical metrics are kept in those units and divided by this value
    // when used.
    const float s = stbtt_ScaleForMappingEmToPixels(info, 1.0f);
    unitsPerEm_ = s > 0 ? 1.0f / s : 2048.0f;
}

// The cast gives delete the real type; deleting a null pointer does nothing.
Font::~Font() { delete fi(info_); }

// Takes its size from atlasSize_, so a caller that wants a larger atlas sets that first.
void Font::resetAtlas() {
    atlas_->width = atlas_->height = atlasSize_;
    // Coverage only: the texels are white, their alpha is the glyph.
    atlas_->rgba.assign(static_cast<size_t>(atlasSize_) * static_cast<size_t>(atlasSize_), 0);
    // A solid texel in the corner: untextured quads can share the atlas.
    atlas_->rgba[0] = 255;
    // Starting at 2 leaves an empty texel between the solid corner and the first glyph.
    shelfX_ = 2;
    shelfY_ = 2;
    shelfH_ = 0;
    // The entries stay in the map and only lose their place, so the reference glyph() holds while
    // it calls this remains valid. Their uv values are stale until they are baked again.
    for (auto& [k, g] : glyphs_) g.inAtlas = false;
    ++atlas_->revision;
}

bool Font::hasGlyph(char32_t cp) const { return info_ && stbtt_FindGlyphIndex(fi(info_), static_cast<int>(cp)) != 0; }

float Font::lineHeight(float px) const {
    if (!info_) return px * 1.2f;
    // stb_truetype reports the descent as a negative number, so subtracting it adds the part below
    // the baseline. An ascent of 1900, descent of -480 and no gap on a 2048 em give about 23.2 at
    // 20 pixels.
    return (ascent_ - descent_ + lineGap_) / unitsPerEm_ * px;
}

// Glyphs fill a shelf from left to right, and a new shelf starts below the tallest glyph of the
// last one. The extra texel keeps neighbours apart, so filtered sampling at a glyph's edge does
// not pick up the next glyph. After a false result the shelf position may already have moved;
// glyph() resets the atlas in that case.
bool Font::place(int w, int h, int& x, int& y) {
    if (shelfX_ + w + 1 > atlasSize_) {
        shelfX_ = 2;
        shelfY_ += shelfH_ + 1;
        shelfH_ = 0;
    }
    if (shelfY_ + h + 1 > atlasSize_) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

// Returns the glyph's metrics and atlas place, baking it on first use or after a reset. The font
// must be loaded, as info_ is used untested. Any call may reset the atlas and so make uv values
// handed out earlier stale, which layout() checks for at its end.
const Font::Glyph& Font::glyph(char32_t cp, int size) {
    // The size fills the upper 32 bits and the code point the lower, so the same character at two
    // sizes has two entries.
    const uint64_t key = (static_cast<uint64_t>(size) << 32) | cp;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end() && it->second.inAtlas) return it->second;
    Glyph& g = glyphs_[key];
    const float scale = stbtt_ScaleForMappingEmToPixels(fi(info_), static_cast<float>(size));
    int adv, lsb;
    stbtt_GetCodepointHMetrics(fi(info_), static_cast<int>(cp), &adv, &lsb);
    g.advance = static_cast<float>(adv) * scale;
    int x0, y0, x1, y1;
    stbtt_GetCodepointBitmapBox(fi(info_), static_cast<int>(cp), scale, scale, &x0, &y0, &x1, &y1);
    g.w = std::max(0, x1 - x0);
    g.h = std::max(0, y1 - y0);
    g.bearingX = static_cast<float>(x0);
    // The box is measured from the baseline with y pointing down, so this is negative for a glyph
    // rising above the baseline, and layout() simply adds it.
    g.bearingY = static_cast<float>(y0);
    g.inAtlas = true;
    // A space has an advance but no bitmap. It counts as being in the atlas, so the next call
    // returns it from the map without measuring it again.
    if (g.w == 0 || g.h == 0) return g;
    int ax, ay;
    if (!place(g.w, g.h, ax, ay)) {
        // Full: a larger atlas, or at the largest, start again with only the glyphs asked for
        // from now on (either way the glyphs already placed are baked again when asked for).
        if (atlasSize_ < kAtlasSize) log::debug("font atlas of {} full: grown to {} texels a side", file_, atlasSize_ * 2);
        atlasSize_ = std::min(atlasSize_ * 2, kAtlasSize);
        resetAtlas();
        // The reset cleared this flag on every entry, including the one being baked.
        g.inAtlas = true;
        if (!place(g.w, g.h, ax, ay)) {
            // It does not fit even an emptied atlas. With no size, layout() emits no quad for it
            // but still moves on by its advance.
            g.w = g.h = 0;
            return g;
        }
    }
    std::vector<unsigned char> bmp(static_cast<size_t>(g.w) * static_cast<size_t>(g.h));
    stbtt_MakeCodepointBitmap(fi(info_), bmp.data(), g.w, g.h, g.w, scale, scale, static_cast<int>(cp));
    // The bitmap's rows are g.w apart and the atlas's are atlasSize_ apart, so the copy goes texel
    // by texel. In a 512 atlas, a glyph placed at (10, 3) starts at texel 3 * 512 + 10 = 1546.
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            atlas_->rgba[static_cast<size_t>(ay + y) * static_cast<size_t>(atlasSize_) + static_cast<size_t>(ax + x)] =
                bmp[static_cast<size_t>(y * g.w + x)];
    // Texture coordinates are fractions of the current atlas side, so growing the atlas changes
    // them even for a glyph that lands on the same texel.
    const float inv = 1.0f / static_cast<float>(atlasSize_);
    g.uv = {ax * inv, ay * inv, g.w * inv, g.h * inv};
    ++atlas_->revision;
    return g;
}

float Font::kern(char32_t a, char32_t b, int size) const {
    // A zero code point stands for no neighbour; layout() passes it for the first character of a
    // line.
    if (!info_ || !a || !b) return 0;
    const int k = stbtt_GetCodepointKernAdvance(fi(info_), static_cast<int>(a), static_cast<int>(b));
    return k ? static_cast<float>(k) * stbtt_ScaleForMappingEmToPixels(fi(info_), static_cast<float>(size)) : 0.0f;
}

Vec2 Font::measure(std::string_view text, float pixelSize) {
    // The box is too large to matter and wrapping is off, so only newlines break lines. The width
    // is that of the widest line without its trailing spaces. Measuring bakes the glyphs as a side
    // effect.
    TextLayout l = layout(text, pixelSize, {0, 0, 1e9f, 1e9f}, TextAnchor::UpperLeft, false);
    return l.size;
}

// Returns pixelSize unchanged when the text already fits. With perWord only the widest single word
// has to fit, which suits text that will wrap at its spaces. A widest part of 250 at size 40 in a
// width of 200 gives 40 * 200 / 250 * 0.97, about 31.
float Font::sizeToFit(std::string_view text, float pixelSize, float width, bool perWord, float xScale) {
    if (!info_ || text.empty() || pixelSize <= 0 || width <= 0) return pixelSize;
    float widest = 0;
    if (perWord) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of(" \n", start);
            if (end == std::string_view::npos) end = text.size();
            // Two separators in a row enclose an empty word, which is skipped.
            if (end > start) widest = std::max(widest, measure(text.substr(start, end - start), pixelSize).x);
            start = end + 1;
        }
    } else {
        widest = measure(text, pixelSize).x;
    }
    widest *= xScale;
    if (widest <= width) return pixelSize;
    // A little under the exact ratio: the baked sizes are whole pixels and kerning rounds.
    return std::max(1.0f, pixelSize * width / widest * 0.97f);
}

// Works in two passes: the first splits the text into lines by measured width, the second places
// each line in the box and emits the quads. Both measure with the same glyph advances and kerning,
// so a line takes the width it was broken at. The result is empty without a loaded font, text or a
// positive size.
TextLayout Font::layout(std::string_view text, float pixelSize, Rect box, TextAnchor anchor, bool wrap, float xScale, bool fitHeight) {
    TextLayout out;
    if (!info_ || text.empty() || pixelSize <= 0) return out;
    // Glyphs are baked at whole sizes from 4 to 256 and the quads are scaled by k to the wanted
    // size: 17.4 uses size 17 with k about 1.02, and 300 uses 256 with k about 1.17.
    const int size = std::clamp(static_cast<int>(std::lround(pixelSize)), 4, 256);
    const float k = pixelSize / static_cast<float>(size); // baked size -> wanted size
    const std::u32string cps = decodeUtf8(text);

    // Break into lines of codepoint ranges, measuring advances at the wanted size.
    auto advanceOf = [&](char32_t c, char32_t prev) { return (glyph(c, size).advance + kern(prev, c, size)) * k * xScale; };
    // A half-open range of code point indices; the width may still include trailing spaces.
    struct Line {
        size_t begin, end;
        float width;
    };
    std::vector<Line> lines;
    const float maxWidth = wrap ? box.width : 1e30f;
    size_t lineStart = 0;
    float width = 0;
    size_t lastSpace = std::string::npos;
    float widthAtSpace = 0;
    char32_t prev = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == '\n') {
            lines.push_back({lineStart, i, width});
            lineStart = i + 1;
            width = 0;
            lastSpace = std::string::npos;
            prev = 0;
            continue;
        }
        const float a = advanceOf(c, prev);
        // The test i > lineStart keeps at least one character on each line; without it a character
        // wider than the box would be retried forever. A space does not start a new line: it hangs
        // past the edge and is trimmed later.
        if (wrap && width + a > maxWidth && i > lineStart && c != ' ') {
            if (lastSpace != std::string::npos && lastSpace > lineStart) {
                lines.push_back({lineStart, lastSpace, widthAtSpace});
                // The space at the break belongs to neither line. With characters 10 wide and a
                // limit of 45, "aa bb" overflows at the last b: the first line is "aa", 20 wide,
                // and the second starts with the first b.
                lineStart = lastSpace + 1;
                // Re-measure what moved to the new line.
                width = 0;
                prev = 0;
                for (size_t j = lineStart; j < i; ++j) {
                    width += advanceOf(cps[j], prev);
                    prev = cps[j];
                }
            } else {
                // No usable space on this line, so the word itself is split before this character.
                lines.push_back({lineStart, i, width});
                lineStart = i;
                width = 0;
                prev = 0;
            }
            lastSpace = std::string::npos;
            i -= 1; // lay this character out again on the new line
            continue;
        }
        if (c == ' ') {
            lastSpace = i;
            // Taken before the space's own advance is added, so a line broken here is measured
            // without it.
            widthAtSpace = width;
        }
        width += a;
        prev = c;
    }
    // The last line is added even when empty, so "a\n" counts as two lines.
    lines.push_back({lineStart, cps.size(), width});

    const float lh = lineHeight(pixelSize);
    if (fitHeight) {
        // Half a pixel of slack: rects are often exactly one line tall up to rounding.
        const float room = std::max(0.0f, box.height) + 0.5f;
        const size_t fit = lh > 0 ? static_cast<size_t>(std::floor(room / lh)) : lines.size();
        if (fit < lines.size()) lines.resize(fit);
        if (lines.empty()) return out;
    }
    const float ascent = ascent_ / unitsPerEm_ * pixelSize;
    const float total = lh * static_cast<float>(lines.size());
    // The anchor's value is read as a 3 by 3 grid, row by row, so the enum's order matters: 5
    // gives column 2 and row 1, right-aligned and vertically centred.
    const int col = static_cast<int>(anchor) % 3, row = static_cast<int>(anchor) / 3;
    float y = row == 0 ? box.y : row == 1 ? box.y + (box.height - total) * 0.5f : box.y + box.height - total;
    for (const Line& line : lines) {
        // Trailing spaces do not count for alignment.
        float w = line.width;
        size_t end = line.end;
        while (end > line.begin && cps[end - 1] == ' ') {
            // Takes off exactly what the first pass added for this space, including its kerning
            // with the character before it.
            w -= advanceOf(' ', end - 1 > line.begin ? cps[end - 2] : 0);
            --end;
        }
        float x = col == 0 ? box.x : col == 1 ? box.x + (box.width - w) * 0.5f : box.x + box.width - w;
        const float baseline = std::round(y + ascent);
        char32_t p = 0;
        for (size_t i = line.begin; i < end; ++i) {
            const char32_t c = cps[i];
            x += kern(p, c, size) * k * xScale;
            const Glyph& g = glyph(c, size);
            if (g.w > 0 && g.h > 0) {
                GlyphQuad q;
                q.codepoint = c;
                // xScale stretches positions and widths but leaves heights alone.
                q.rect = {x + g.bearingX * k * xScale, baseline + g.bearingY * k, g.w * k * xScale, g.h * k};
                q.uv = g.uv;
                out.glyphs.push_back(q);
            }
            x += g.advance * k * xScale;
            p = c;
        }
        out.size.x = std::max(out.size.x, w);
        y += lh;
    }
    out.size.y = total;
    out.lines = static_cast<int>(lines.size());
    // A glyph baked after an atlas reset invalidates earlier uvs of this layout: redo once.
    for (const GlyphQuad& q : out.glyphs) {
        const uint64_t key = (static_cast<uint64_t>(size) << 32) | q.codepoint;
        auto it = glyphs_.find(key);
        // A differing uv means the glyph was baked again elsewhere after its quad was made, so
        // that quad would show the wrong texels.
        if (it == glyphs_.end() || !it->second.inAtlas || !(it->second.uv == q.uv)) {
            if (relayouts_ > 0) break; // more glyphs than the atlas holds: draw what fits
            // The counter is raised only around the inner call, which limits the nesting to one
            // retry and leaves the next layout free to make its own.
            ++relayouts_;
            TextLayout again = layout(text, pixelSize, box, anchor, wrap, xScale, fitHeight);
            --relayouts_;
            return again;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// [Fonts]
// ---------------------------------------------------------------------------------------------

namespace {
std::string& fontOverride() {
    static std::string p;
    return p;
}
std::unique_ptr<Font>& regularSlot() {
    // Created on first use and empty until Fonts::regular() fills it; setPath() empties it again.
    static std::unique_ptr<Font> f;
    return f;
}
std::unique_ptr<Font>& boldSlot() {
    static std::unique_ptr<Font> f;
    return f;
}
} // namespace

Font& Fonts::regular() {
    auto& f = regularSlot();
    if (!f) {
        std::string file = fontOverride().empty() ? findSystemFont(false) : fontOverride();
        if (file.empty()) log::warn("no font found (install fonts-dejavu-core or set RIDGEBACK_FONT): text will not be drawn");
        // A Font is made even when no file was found, so callers always get a valid reference and
        // their text simply stays undrawn.
        f = std::make_unique<Font>(file);
    }
    return *f;
}

Font& Fonts::bold() {
    auto& f = boldSlot();
    if (!f) {
        // An override set through setPath() serves both weights with the same file.
        std::string file = fontOverride().empty() ? findSystemFont(true) : fontOverride();
        f = std::make_unique<Font>(file);
        // Falls back to the regular font's file, but as a separate Font with its own atlas. The
        // call to regular() may load that font first.
        if (!f->ok()) f.reset(new Font(regular().file()));
    }
    return *f;
}

// Both fonts are destroyed here and loaded again on their next use, so references obtained earlier
// from regular() or bold() must not be used afterwards. An empty path brings back the system
// search.
void Fonts::setPath(const std::string& file) {
    fontOverride() = file;
    regularSlot().reset();
    boldSlot().reset();
}

} // namespace rb
