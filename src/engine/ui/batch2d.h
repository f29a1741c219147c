// A list of 2D textured, coloured quads in screen pixels (origin top left) that both GUIs fill and
// the renderer draws in order; consecutive quads with the same texture share one draw.
#pragma once

#include "engine/ui/font.h"
#include "platform/assets.h"
#include "platform/math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rb {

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
    // textures: for tests of what would be drawn where. Alpha 0 when nothing covers it.
    Color colorAt(float x, float y) const;

private:
    std::vector<Vertex2D> vertices_;
    std::vector<uint32_t> indices_;
    std::vector<Draw> draws_;
};

} // namespace rb
