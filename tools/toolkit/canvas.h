// Canvas: a float RGBA drawing surface for generated textures and UI sprites.
// Shapes are signed-distance functions, so every edge is anti-aliased the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/formats/image_file.h"

namespace rb::tools {

using Color = glm::vec4; // straight (not premultiplied) RGBA, 0..1

Color rgb(int r, int g, int b, float a = 1.0f);
Color mix(const Color& a, const Color& b, float t);

// Signed distances in pixels: negative inside.
float sdRoundedBox(glm::vec2 p, glm::vec2 centre, glm::vec2 halfSize, float radius);
float sdCircle(glm::vec2 p, glm::vec2 centre, float radius);
float sdSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b, float halfWidth);
float sdPolygon(glm::vec2 p, const std::vector<glm::vec2>& poly);

class Canvas {
public:
    Canvas(int width, int height, Color fill = {0, 0, 0, 0});

    int width() const { return w_; }
    int height() const { return h_; }
    Color& at(int x, int y) { return px_[size_t(y) * w_ + x]; }
    const Color& at(int x, int y) const { return px_[size_t(y) * w_ + x]; }

    // Sets every pixel from f(x, y) (pixel centres at +0.5).
    void shade(const std::function<Color(float x, float y)>& f);
    // Composites `color` (or colorAt) over the canvas where sdf < 0, with a one-pixel soft edge.
    void fill(const std::function<float(glm::vec2)>& sdf, const Color& color);
    void fill(const std::function<float(glm::vec2)>& sdf, const std::function<Color(glm::vec2)>& colorAt);
    // Text centred on `centre`, glyphs `pixelHeight` tall (DejaVu Sans Bold; blocky fallback without it).
    void text(const std::string& s, glm::vec2 centre, float pixelHeight, const Color& color);
    // Soft drop shadow: blurred copy of alpha offset by (dx, dy) composited under the current image.
    void dropShadow(float dx, float dy, int blur, float opacity);

    formats::Image toImage(uint32_t channels = 4) const;

private:
    void over(int x, int y, const Color& c, float coverage);
    int w_, h_;
    std::vector<Color> px_;
};

} // namespace rb::tools
