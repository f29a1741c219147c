// The application icon: a jeep's silhouette in front of two hills on a rounded, sky-lit tile,
// drawn at every size of the hicolor theme from the same distance fields, so small sizes stay crisp.
#include <algorithm>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "toolkit/canvas.h"
#include "toolkit/tool_main.h"

namespace rb::tools {
namespace {

using glm::vec2;

void drawIcon(Canvas& c) {
    const float s = static_cast<float>(c.width());
    auto P = [s](float x, float y) { return vec2(x * s, y * s); };
    const vec2 mid = P(0.5f, 0.5f);
    const float corner = 0.18f * s;
    // The tile: dusk sky at the top, deep green at the bottom, a thin dark rim.
    c.fill([=](vec2 p) { return sdRoundedBox(p, mid, P(0.47f, 0.47f), corner); }, rgb(20, 26, 22));
    const float top = 0.06f * s, bottom = 0.94f * s;
    c.fill([=](vec2 p) { return sdRoundedBox(p, mid, P(0.44f, 0.44f), corner * 0.85f); },
           [=](vec2 p) {
               const float t = std::clamp((p.y - top) / (bottom - top), 0.0f, 1.0f);
               return mix(rgb(246, 176, 72), rgb(120, 150, 178), std::min(1.0f, t * 1.6f));
           });
    // Hills, clipped to the tile.
    auto inTile = [=](vec2 p, float d) { return std::max(d, sdRoundedBox(p, mid, P(0.44f, 0.44f), corner * 0.85f)); };
    c.fill([=](vec2 p) { return inTile(p, sdCircle(p, P(0.22f, 1.05f), 0.52f * s)); }, rgb(58, 96, 60));
    c.fill([=](vec2 p) { return inTile(p, sdCircle(p, P(0.86f, 1.12f), 0.55f * s)); }, rgb(44, 78, 48));
    // The jeep: body, cabin, spare wheel, two wheels.
    const Color body = rgb(236, 140, 28), dark = rgb(22, 24, 28);
    c.fill([=](vec2 p) { return sdRoundedBox(p, P(0.5f, 0.62f), P(0.30f, 0.085f), 0.03f * s); }, body);
    const std::vector<vec2> cabin{P(0.30f, 0.54f), P(0.36f, 0.40f), P(0.66f, 0.40f), P(0.70f, 0.54f)};
    c.fill([=](vec2 p) { return sdPolygon(p, cabin); }, body);
    const std::vector<vec2> glass{P(0.35f, 0.53f), P(0.39f, 0.44f), P(0.49f, 0.44f), P(0.49f, 0.53f)};
    c.fill([=](vec2 p) { return sdPolygon(p, glass); }, rgb(190, 220, 236));
    const std::vector<vec2> glass2{P(0.52f, 0.53f), P(0.52f, 0.44f), P(0.63f, 0.44f), P(0.66f, 0.53f)};
    c.fill([=](vec2 p) { return sdPolygon(p, glass2); }, rgb(190, 220, 236));
    c.fill([=](vec2 p) { return sdRoundedBox(p, P(0.82f, 0.60f), P(0.025f, 0.07f), 0.02f * s); }, dark);
    for (float x : {0.33f, 0.67f}) {
        c.fill([=](vec2 p) { return sdCircle(p, P(x, 0.72f), 0.095f * s); }, dark);
        c.fill([=](vec2 p) { return sdCircle(p, P(x, 0.72f), 0.04f * s); }, rgb(150, 154, 160));
    }
}

} // namespace
} // namespace rb::tools

int main(int argc, char** argv) {
    return rb::tools::runTool(argc, argv, "rb_icon_gen", [](rb::tools::ToolContext& ctx) {
        for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
            rb::tools::Canvas c(size, size);
            rb::tools::drawIcon(c);
            const std::string dir = "hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/";
            ctx.write(dir + "ridgeback.png", c.toImage(4));
        }
    });
}
