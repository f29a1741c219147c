// Canvas: a float RGBA drawing surface for generated textures and UI sprites.
// Text goes through the compiled stb_truetype in libstb, with a system font when present.
#include "toolkit/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <stb_easy_font.h>
#include <stb_truetype.h>

#include "engine/formats/bytes.h"

namespace rb::tools {

namespace {

// Rasterises shapes and text into float RGBA pixels and converts the result to an 8-bit image.
// Shape drawing turns a signed distance into a coverage between 0 and 1, text takes its coverage
// from glyph bitmaps, and both end in one blend step that works on straight alpha. The font is
// loaded on the first text call and shared by later ones. The drop shadow is built from the alpha
// already on the canvas, so it has to come after the drawing it belongs to and before the
// conversion to an image.
const char* const kFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
};

struct Font {
    std::vector<uint8_t> data;
    stbtt_fontinfo info{};
    bool ok = false;
};

// The static is filled on the first call and then reused, including when no path gave a usable
// font: in that case ok stays false and text() takes its fallback.
const Font& font() {
    static const std::unique_ptr<Font> f = [] {
        auto out = std::make_unique<Font>();
        for (const char* path : kFontPaths) {
            auto bytes = formats::readFile(path);
            if (bytes && stbtt_InitFont(&out->info, bytes.value().data(), 0)) {
                out->data = bytes.take();
                // InitFont kept a pointer into the old buffer: initialise again on the kept one.
                out->ok = stbtt_InitFont(&out->info, out->data.data(), 0) != 0;
                if (out->ok) {
                    break;
                }
            }
        }
        return out;
    }();
    return *f;
}

} // namespace

Color rgb(int r, int g, int b, float a) { return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, a}; }
Color mix(const Color& a, const Color& b, float t) { return a + (b - a) * t; }

// q is the offset from the corner of the box shrunk by r. The length term measures outside that
// inner box, the min term inside it, and subtracting r rounds the corners. With c = 0, h = (8, 4),
// r = 2 and p = (10, 0), q is (4, -2) and the result is 4 + 0 - 2 = 2, the gap to the edge at x =
// 8.
float sdRoundedBox(glm::vec2 p, glm::vec2 c, glm::vec2 h, float r) {
    const glm::vec2 q = glm::abs(p - c) - h + glm::vec2(r);
    return glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}

float sdCircle(glm::vec2 p, glm::vec2 c, float r) { return glm::length(p - c) - r; }

float sdSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b, float hw) {
    const glm::vec2 pa = p - a, ba = b - a;
    // Clamping t to the two ends gives round caps. The 1e-8 floor avoids dividing by zero when a
    // equals b, which then draws as a circle of radius hw.
    const float t = std::clamp(glm::dot(pa, ba) / std::max(glm::dot(ba, ba), 1e-8f), 0.0f, 1.0f);
    return glm::length(pa - ba * t) - hw;
}

// Keeps the smallest squared distance to an edge and takes one root at the end. The sign starts
// positive (outside) and flips at each edge crossed by a horizontal ray from p, so either winding
// works. Needs at least one point, since v[0] is read unconditionally.
float sdPolygon(glm::vec2 p, const std::vector<glm::vec2>& v) {
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1.0f;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const glm::vec2 e = v[j] - v[i], w = p - v[i];
        const glm::vec2 b = w - e * std::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
        d = std::min(d, glm::dot(b, b));
        const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) {
            s = -s;
        }
    }
    return s * std::sqrt(d);
}

Canvas::Canvas(int width, int height, Color fillColor) : w_(width), h_(height), px_(size_t(width) * height, fillColor) {}

void Canvas::shade(const std::function<Color(float, float)>& f) {
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            at(x, y) = f(float(x) + 0.5f, float(y) + 0.5f);
        }
    }
}

// Does no bounds check, so x and y must already be on the canvas.
void Canvas::over(int x, int y, const Color& c, float coverage) {
    Color& d = at(x, y);
    const float a = std::clamp(c.w * coverage, 0.0f, 1.0f);
    const float outA = a + d.w * (1.0f - a);
    if (outA <= 1e-6f) {
        d = {0, 0, 0, 0};
        return;
    }
    // Colours are weighted by alpha and divided by the result's alpha, which keeps them straight.
    // An opaque colour at coverage 0.5 over an empty pixel gives alpha 0.5 with its RGB unchanged,
    // so soft edges don't darken.
    const glm::vec3 rgbOut = (glm::vec3(c) * a + glm::vec3(d) * d.w * (1.0f - a)) / outA;
    d = Color(rgbOut, outA);
}

void Canvas::fill(const std::function<float(glm::vec2)>& sdf, const Color& color) {
    fill(sdf, [&](glm::vec2) { return color; });
}

void Canvas::fill(const std::function<float(glm::vec2)>& sdf, const std::function<Color(glm::vec2)>& colorAt) {
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
            // Distance -0.5 or less gives full coverage, 0 gives half and +0.5 or more gives none,
            // which makes the edge ramp one pixel wide.
            const float cov = std::clamp(0.5f - sdf(p), 0.0f, 1.0f);
            if (cov > 0.0f) {
                over(x, y, colorAt(p), cov);
            }
        }
    }
}

void Canvas::text(const std::string& s, glm::vec2 centre, float pixelHeight, const Color& color) {
    const Font& f = font();
    if (!f.ok) {
        // Blocky fallback: stb_easy_font quads, scaled up.
        static char buffer[99999];
        const int quads = stb_easy_font_print(0, 0, const_cast<char*>(s.c_str()), nullptr, buffer, sizeof buffer);
        // The fallback glyphs are laid out on a 7-unit height, so a pixelHeight of 21 scales them
        // by 3.
        const float scale = pixelHeight / 7.0f;
        const float wText = float(stb_easy_font_width(const_cast<char*>(s.c_str()))) * scale;
        const glm::vec2 origin = centre - glm::vec2(wText * 0.5f, pixelHeight * 0.5f);
        const float* v = reinterpret_cast<const float*>(buffer);
        for (int q = 0; q < quads; ++q) {
            const float* qv = v + q * 16; // 4 vertices of x, y, z, colour
            const glm::vec2 lo = origin + glm::vec2(qv[0], qv[1]) * scale;
            // Floats 8 and 9 are x and y of the third vertex, the corner opposite the first, so
            // two vertices are enough to rebuild the rectangle.
            const glm::vec2 hi = origin + glm::vec2(qv[8], qv[9]) * scale;
            fill([&](glm::vec2 p) { return sdRoundedBox(p, (lo + hi) * 0.5f, (hi - lo) * 0.5f, 0.0f); }, color);
        }
        return;
    }
    const float scale = stbtt_ScaleForPixelHeight(&f.info, pixelHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&f.info, &ascent, &descent, &gap);
    // Measure.
    float width = 0.0f;
    // Adds up the same advances and kerning as the drawing loop below. The two must stay in step
    // or the text drifts off centre.
    for (size_t i = 0; i < s.size(); ++i) {
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&f.info, s[i], &adv, &lsb);
        width += float(adv) * scale;
        if (i + 1 < s.size()) {
            width += float(stbtt_GetCodepointKernAdvance(&f.info, s[i], s[i + 1])) * scale;
        }
    }
    // Cap height of the font is about 0.73 of its pixel height: centre caps on the line.
    const float baseline = centre.y + pixelHeight * 0.36f;
    float penX = centre.x - width * 0.5f;
    for (size_t i = 0; i < s.size(); ++i) {
        int gw = 0, gh = 0, xoff = 0, yoff = 0;
        // The fraction of the pen position goes into the glyph's rasterisation and the floor into
        // its placement. At penX 12.3 the glyph is rendered shifted by 0.3 and placed from column
        // 12, so spacing isn't rounded to whole pixels.
        const float sub = penX - std::floor(penX);
        unsigned char* bmp = stbtt_GetCodepointBitmapSubpixel(&f.info, scale, scale, sub, 0.0f, s[i], &gw, &gh, &xoff, &yoff);
        const int ox = int(std::floor(penX)) + xoff;
        const int oy = int(std::floor(baseline)) + yoff;
        for (int y = 0; y < gh; ++y) {
            for (int x = 0; x < gw; ++x) {
                const int px = ox + x, py = oy + y;
                if (px >= 0 && py >= 0 && px < w_ && py < h_ && bmp[y * gw + x]) {
                    over(px, py, color, float(bmp[y * gw + x]) / 255.0f);
                }
            }
        }
        stbtt_FreeBitmap(bmp, nullptr);
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&f.info, s[i], &adv, &lsb);
        penX += float(adv) * scale;
        if (i + 1 < s.size()) {
            penX += float(stbtt_GetCodepointKernAdvance(&f.info, s[i], s[i + 1])) * scale;
        }
    }
}

void Canvas::dropShadow(float dx, float dy, int blur, float opacity) {
    std::vector<float> a(px_.size(), 0.0f), tmp(px_.size(), 0.0f);
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            // The offset is truncated to whole pixels (2.7 becomes 2). Reading from x - dx moves
            // the shadow right for a positive dx.
            const int sx = x - int(dx), sy = y - int(dy);
            a[size_t(y) * w_ + x] = (sx >= 0 && sy >= 0 && sx < w_ && sy < h_) ? at(sx, sy).w : 0.0f;
        }
    }
    for (int pass = 0; pass < 2; ++pass) { // box blur, horizontal then vertical
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                float sum = 0.0f;
                int n = 0;
                for (int k = -blur; k <= blur; ++k) {
                    const int xx = pass == 0 ? x + k : x, yy = pass == 0 ? y : y + k;
                    if (xx >= 0 && yy >= 0 && xx < w_ && yy < h_) {
                        sum += a[size_t(yy) * w_ + xx];
                    }
                    // Counts samples beyond the border too, as transparent ones, so the divisor
                    // stays 2 * blur + 1 and the shadow fades towards the canvas edge.
                    ++n;
                }
                tmp[size_t(y) * w_ + x] = sum / float(n);
            }
        }
        a.swap(tmp);
    }
    for (size_t i = 0; i < px_.size(); ++i) {
        const Color top = px_[i];
        const float sa = a[i] * opacity;
        const float outA = top.w + sa * (1.0f - top.w);
        // The shadow is black and adds alpha but no colour, hence the single colour term. With top
        // alpha 0.5 and shadow alpha 0.5, outA is 0.75 and the RGB is scaled by 2/3.
        px_[i] = outA > 1e-6f ? Color(glm::vec3(top) * top.w / outA, outA) : Color(0.0f);
    }
}

formats::Image Canvas::toImage(uint32_t channels) const {
    formats::Image img(uint32_t(w_), uint32_t(h_), channels);
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            // Shading may leave values outside 0..1, which would not fit a byte after scaling.
            // channels must be at most 4, the size of v; with 3 the alpha is dropped without being
            // blended in.
            const Color c = glm::clamp(at(x, y), Color(0.0f), Color(1.0f));
            uint8_t* p = img.pixel(uint32_t(x), uint32_t(y));
            const float v[4] = {c.x, c.y, c.z, c.w};
            for (uint32_t k = 0; k < channels; ++k) {
                p[k] = uint8_t(std::lround(v[k] * 255.0f));
            }
        }
    }
    return img;
}

} // namespace rb::tools
