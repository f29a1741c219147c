// The 2D quad batch: plain and turned quads, nine-slice and filled images, and clipped glyph runs,
// merged into one draw per run of quads with the same texture.
#include "engine/ui/batch2d.h"

#include "platform/render.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {
// Rounds to the nearest step, so 0.5 becomes 127.5 and then 128. The clamp comes first because a
// value outside 0..1 would not fit the eight bits.
uint8_t byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
} // namespace

Affine2D Affine2D::inverse(bool* ok) const {
    const float det = glm::determinant(m);
    if (ok) *ok = std::isfinite(det) && std::fabs(det) > 1e-12f;
    // A NaN determinant compares false with everything, so the size test alone would let it
    // through to glm::inverse.
    if (!std::isfinite(det) || std::fabs(det) <= 1e-12f) return {};
    const glm::mat2 inv = glm::inverse(m);
    // Solving q = m * p + o for p gives inv * q - inv * o. With a scale of 2 and an offset of 10,
    // the point 3 maps to 16, and back through 16 * 0.5 - 5 to 3.
    return {inv, -(inv * o)};
}

void Batch2D::clear() {
    vertices_.clear();
    indices_.clear();
    draws_.clear();
    resetTransform();
}

void Batch2D::setTransform(const Affine2D& t) {
    transform_ = t;
    transformed_ = true;
}

void Batch2D::resetTransform() {
    transform_ = {};
    transformed_ = false;
}

void Batch2D::quad(const std::shared_ptr<Texture>& texture, Rect px, Rect uv, Color c) {
    // Callers rely on this test to drop empty pieces, such as the cells of a squeezed nine-slice
    // or a bar filled to 0.
    if (px.width <= 0 || px.height <= 0 || c.a <= 0) return;
    float v0 = uv.y, v1 = uv.y + uv.height;
    // Render textures hold their picture bottom row first.
    if (texture && dynamic_cast<const RenderTexture*>(texture.get())) {
        // The top quarter of the image, v 0 to 0.25, becomes 1 to 0.75.
        v0 = 1 - v0;
        v1 = 1 - v1;
    }
    const uint8_t r = byte(c.r), g = byte(c.g), b = byte(c.b), a = byte(c.a);
    // Indices count from the start of the whole vertex buffer, so the base has to be read before
    // the four corners are pushed.
    const uint32_t base = static_cast<uint32_t>(vertices_.size());
    Vec2 corners[4] = {{px.x, px.y}, {px.x + px.width, px.y}, {px.x + px.width, px.y + px.height}, {px.x, px.y + px.height}};
    if (transformed_)
        for (Vec2& p : corners) p = transform_.apply(p);
    const float us[4] = {uv.x, uv.x + uv.width, uv.x + uv.width, uv.x};
    const float vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) vertices_.push_back({corners[i].x, corners[i].y, us[i], vs[i], r, g, b, a});
    // Only the last draw may be extended, since joining an earlier one would change which quad
    // lies on top: textures A, A, B, A make three draws. This runs before the indices are added,
    // so firstIndex points at this quad's own.
    if (draws_.empty() || draws_.back().texture != texture) draws_.push_back({texture, static_cast<uint32_t>(indices_.size()), 0});
    indices_.insert(indices_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    draws_.back().indexCount += 6;
}

void Batch2D::nineSlice(const std::shared_ptr<Texture>& texture, Rect px, float border, float screenBorder, Color c) {
    if (!texture || border <= 0 || texture->width <= 0 || texture->height <= 0) {
        quad(texture, px, {0, 0, 1, 1}, c);
        return;
    }
    // The border becomes a fraction of the texture, 16 texels of 64 giving 0.25, and stops at half
    // so that opposite corners cannot overlap.
    const float bx = std::min(border / static_cast<float>(texture->width), 0.5f), by = std::min(border / static_cast<float>(texture->height), 0.5f);
    // In a rectangle 30 wide at x 0, a screen border of 20 shrinks to 15; the middle column is
    // then 0 wide and quad() drops it.
    const float sx = std::min(screenBorder, px.width * 0.5f), sy = std::min(screenBorder, px.height * 0.5f);
    const float xs[4] = {px.x, px.x + sx, px.x + px.width - sx, px.x + px.width};
    const float ys[4] = {px.y, px.y + sy, px.y + px.height - sy, px.y + px.height};
    const float us[4] = {0, bx, 1 - bx, 1};
    const float vs[4] = {0, by, 1 - by, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            quad(texture, {xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]}, {us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]}, c);
}

void Batch2D::filled(const std::shared_ptr<Texture>& texture, Rect px, float fill, Color c) {
    fill = std::clamp(fill, 0.0f, 1.0f);
    // Rectangle and texture extent shrink together, so the picture is cut off rather than
    // squeezed: 0.25 of a bar 200 wide draws 50 pixels of its left quarter.
    quad(texture, {px.x, px.y, px.width * fill, px.height}, {0, 0, fill, 1}, c);
}

void Batch2D::text(Font& font, const TextLayout& layout, Color c, Rect clip) {
    const bool clipping = clip.width > 0 && clip.height > 0;
    for (const GlyphQuad& g : layout.glyphs) {
        Rect r = g.rect, uv = g.uv;
        if (clipping) {
            const float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
            const float x1 = std::min(r.x + r.width, clip.x + clip.width), y1 = std::min(r.y + r.height, clip.y + clip.height);
            // Past this test the overlap is positive, so r.width and r.height are too and the
            // divisions below cannot be by zero.
            if (x1 <= x0 || y1 <= y0) continue;
            const float fu = uv.width / r.width, fv = uv.height / r.height;
            // Cutting 4 pixels off the left of a glyph 10 wide with a uv width of 0.1 moves uv.x
            // by 0.04 and leaves a width of 0.06.
            uv = {uv.x + (x0 - r.x) * fu, uv.y + (y0 - r.y) * fv, (x1 - x0) * fu, (y1 - y0) * fv};
            r = {x0, y0, x1 - x0, y1 - y0};
        }
        quad(font.atlas(), r, uv, c);
    }
}

namespace {
// Whether p is inside the convex quad a b c d (either winding); edges count as inside.
bool insideQuad(Vec2 p, const Vertex2D* v) {
    bool pos = false, neg = false;
    for (int i = 0; i < 4; ++i) {
        const Vertex2D& a = v[i];
        const Vertex2D& b = v[(i + 1) % 4];
        // The sign of this cross product tells on which side of the edge p lies. Inside, all four
        // signs agree; a point on the edge's line gives 0 and sets neither flag.
        const float side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        pos |= side > 0;
        neg |= side < 0;
    }
    return !(pos && neg);
}
} // namespace

Color Batch2D::colorAt(float x, float y) const {
    const float px = x + 0.5f, py = y + 0.5f;
    // Walks back from the quad added last, because later quads are drawn over earlier ones. The
    // test runs before the decrement, so the unsigned counter stops correctly at 0.
    for (size_t q = vertices_.size() / 4; q-- > 0;) {
        const Vertex2D* v = &vertices_[q * 4];
        const Vertex2D& a = v[0];
        const Vertex2D& c = v[2];
        // Upright quads cover [left, right) x [top, bottom), as the rasteriser fills pixel centres.
        const bool upright = a.y == v[1].y && v[1].x == c.x && c.y == v[3].y && v[3].x == a.x;
        // The min and max are needed because a mirroring transform can put the first corner on the
        // right or at the bottom.
        const bool hit = upright ? px >= std::min(a.x, c.x) && px < std::max(a.x, c.x) && py >= std::min(a.y, c.y) && py < std::max(a.y, c.y)
                                 : insideQuad({px, py}, v);
        // The colour comes back from its stored bytes, so 0.5 reads as 128 / 255, about 0.502;
        // compare with a tolerance.
        if (hit) return {a.r / 255.0f, a.g / 255.0f, a.b / 255.0f, a.a / 255.0f};
    }
    return {0, 0, 0, 0};
}

} // namespace rb
