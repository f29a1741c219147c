// The fixed reflection map the jeeps' paint and glass show at the quality levels without live
// reflections: one image for every face of the cube, sky above a hazy horizon and dark ground
// below (uv 0 at the top), its alpha the 1/6 scale of the packed bright-colour encoding so that the
// paint, which unpacks it, sees the same colours as the glass.
#include <cmath>

#include <glm/glm.hpp>

#include "texture_gen/textures.h"
#include "toolkit/canvas.h"

namespace rb::tools {

void writeReflectionTextures(ToolContext& ctx) {
    constexpr int W = 64, H = 64;
    Canvas c(W, H);
    c.shade([](float, float y) {
        const float t = y / float(H); // 0 top .. 1 bottom
        glm::vec3 rgb;
        if (t < 0.5f) {
            rgb = glm::mix(glm::vec3(0.3f, 0.5f, 0.85f), glm::vec3(0.8f, 0.87f, 0.95f), std::pow(t * 2.0f, 1.5f));
        } else {
            rgb = glm::mix(glm::vec3(0.42f, 0.45f, 0.38f), glm::vec3(0.16f, 0.17f, 0.15f), std::pow((t - 0.5f) * 2.0f, 0.6f));
        }
        return Color{rgb.r, rgb.g, rgb.b, 1.0f / 6.0f};
    });
    ctx.write("Textures/sky_reflection.png", c.toImage(4));
}

} // namespace rb::tools
