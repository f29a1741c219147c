// The 2D textured, coloured (possibly turned) quads in screen pixels, origin top left, that both GUIs
// fill and the renderer draws in order; consecutive quads with the same texture share one draw.
#pragma once

#include "engine/ui/font.h"
#include "platform/assets.h"
#include "platform/math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rb {

// An affine map of 2D points: p -> m * p + o.
struct Affine2D {
    glm::mat2 m{1};
    Vec2 o{0};

    Vec2 apply(Vec2 p) const { return m * p + o; }
    // This map followed by `next`.
    Affine2D then(const Affine2D& next) const { return {next.m * m, next.m * o + next.o}; }
    // The inverse; `ok` is false (and the identity returned) when the map squashes the plane flat.
    Affine2D inverse(bool* ok = nullptr) const;
};

struct Vertex2D {
    float x, y, u, v;
    uint8_t r, g, b, a;
};

class Batch2D {
public:
    struct Draw {
        std::shared_ptr<Texture> texture; // null: untextured (white)
        uint32_t firstIndex = 0, indexCount = 0;
    };

    void clear();
    // Quads added from now on have their corners mapped by `t` (their rectangles and clips are
    // in the frame before the map). Cleared by clear() and resetTransform().
    void setTransform(const Affine2D& t);
    void resetTransform();
    // One quad; `uv` gives the top-left texture coordinate (x, y) and the extent (width, height)
    // in image terms (render textures are flipped to match by the batch).
    void quad(const std::shared_ptr<Texture>& texture, Rect px, Rect uv, Color color);
    void rect(Rect px, Color color) { quad(nullptr, px, {0, 0, 1, 1}, color); }
    // A nine-slice image: corners of `border` texture pixels drawn `screenBorder` pixels wide.
    void nineSlice(const std::shared_ptr<Texture>& texture, Rect px, float border, float screenBorder, Color color);
    // A horizontally filled image (progress bars): the left `fill` fraction (0..1).
    void filled(const std::shared_ptr<Texture>& texture, Rect px, float fill, Color color);
    // Glyph quads of a layout, clipped to `clip` when it has a size.
    void text(Font& font, const TextLayout& layout, Color color, Rect clip = {});

    const std::vector<Vertex2D>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    const std::vector<Draw>& draws() const { return draws_; }
    size_t quadCount() const { return vertices_.size() / 4; }

    // The colour of the topmost quad covering the pixel centre (x + 0.5, y + 0.5), ignoring
    // textures: for tests of what would be drawn where. Alpha 0 when nothing covers it. Turned
    // quads count by their true (turned) outline.
    Color colorAt(float x, float y) const;

private:
    std::vector<Vertex2D> vertices_;
    std::vector<uint32_t> indices_;
    std::vector<Draw> draws_;
    Affine2D transform_;
    bool transformed_ = false;
};

} // namespace rb
