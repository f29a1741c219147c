// The UI sprite set: buttons, panels, progress bar, lever pictures, compass arrow, coin, icons,
// option backgrounds, and the sign and gate banners. RGBA with soft, anti-aliased edges.
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "texture_gen/textures.h"
#include "toolkit/canvas.h"
#include "toolkit/noise.h"

namespace rb::tools {

namespace {

using glm::vec2;

const Color kInk = rgb(250, 250, 250);
const Color kDark = rgb(28, 32, 38, 0.86f);
const Color kAccent = rgb(242, 158, 28);
const Color kOutline = rgb(16, 18, 22);

// Keeps the alpha channel and writes to the UI folder. The sign and banners bypass it because they
// are opaque and live one folder up.
void save(ToolContext& ctx, const std::string& name, Canvas& c) { ctx.write("Textures/UI/" + name + ".png", c.toImage(4)); }

// Vertical gradient inside a rounded box.
void gradientBox(Canvas& c, vec2 centre, vec2 half, float radius, Color top, Color bottom) {
    // The gradient spans exactly the box height, so half.y must not be zero. For a button face
    // centred at 48 with half-height 37 it runs from y = 11 to 85, and the clamp holds the end
    // colours for edge pixels just outside.
    const float y0 = centre.y - half.y, y1 = centre.y + half.y;
    c.fill([=](vec2 p) { return sdRoundedBox(p, centre, half, radius); },
           [=](vec2 p) { return mix(top, bottom, std::clamp((p.y - y0) / (y1 - y0), 0.0f, 1.0f)); });
}

// Lays down the disc that the icons are painted on, so it has to be called before any symbol. The
// radius comes from the width alone, which suits a square canvas.
void roundIcon(Canvas& c, Color face) {
    const vec2 m(c.width() * 0.5f, c.height() * 0.5f);
    const float r = c.width() * 0.46f;
    c.fill([=](vec2 p) { return sdCircle(p, m, r); }, kOutline);
    // A rounded box whose radius equals its half size is a circle. Being 4 px smaller than the
    // disc beneath, it leaves that much outline showing.
    gradientBox(c, m, vec2(r - 4.0f), r - 4.0f, mix(face, Color(1.0f), 0.25f), face);
}

// Layers are painted back to front: shadow, outline, face, highlight. Reordering the fills would
// hide the lower ones.
void button(ToolContext& ctx, const char* name, bool pressed) {
    Canvas c(256, 96);
    const vec2 m(128, 48);
    // The shadow drops 3 px at rest and 1 px when pressed, so the pressed button seems closer to
    // the surface. At its lowest it reaches y = 93, inside the 96 px canvas.
    c.fill([=](vec2 p) { return sdRoundedBox(p, m + vec2(0, pressed ? 1 : 3), vec2(122, 42), 22); }, rgb(0, 0, 0, 0.45f));
    c.fill([=](vec2 p) { return sdRoundedBox(p, m, vec2(122, 42), 22); }, kOutline);
    if (pressed) {
        // The pressed face sits 2 px lower, leaving 7 px of outline above and 3 px below instead
        // of 5 px on both sides. Its gradient is also reversed, dark at the top.
        gradientBox(c, m + vec2(0, 2), vec2(117, 37), 18, rgb(200, 112, 14), rgb(236, 150, 30));
    } else {
        gradientBox(c, m, vec2(117, 37), 18, rgb(255, 200, 90), rgb(226, 130, 20));
        // Glossy top highlight.
        c.fill([=](vec2 p) { return sdRoundedBox(p, m - vec2(0, 18), vec2(108, 14), 12); }, rgb(255, 255, 255, 0.22f));
    }
    save(ctx, name, c);
}

// Both states share the outline and face size, so swapping the images causes no visible jump; only
// the colours and the mark differ.
void option(ToolContext& ctx, const char* name, bool active) {
    Canvas c(256, 96);
    const vec2 m(128, 48);
    c.fill([=](vec2 p) { return sdRoundedBox(p, m, vec2(122, 42), 20); }, kOutline);
    if (active) {
        gradientBox(c, m, vec2(117, 37), 16, rgb(120, 220, 110), rgb(40, 150, 50));
        // Tick on the right.
        c.fill([=](vec2 p) { return std::min(sdSegment(p, {196, 50}, {210, 64}, 5), sdSegment(p, {210, 64}, {232, 30}, 5)); }, kInk);
    } else {
        gradientBox(c, m, vec2(117, 37), 16, rgb(130, 134, 140), rgb(80, 84, 90));
        // Taking the absolute distance and subtracting 3.5 turns the circle into a ring, here from
        // radius 10.5 to 17.5.
        c.fill([=](vec2 p) { return std::fabs(sdCircle(p, {214, 48}, 14)) - 3.5f; }, rgb(210, 210, 210));
    }
    save(ctx, name, c);
}

void lever(ToolContext& ctx, const char* name, const char* label, bool low) {
    // A transfer-case gate seen from above: the knob sits at the top (normal range) or bottom (low).
    Canvas c(192, 192);
    const vec2 m(96, 96);
    c.fill([=](vec2 p) { return sdRoundedBox(p, m, vec2(90, 90), 26); }, kOutline);
    gradientBox(c, m, vec2(85, 85), 22, rgb(70, 76, 86), rgb(34, 38, 44));
    // The slot.
    c.fill([=](vec2 p) { return sdSegment(p, {60, 52}, {60, 140}, 9); }, rgb(10, 10, 12));
    // A thinner, lighter line over the same segment leaves a 5 px dark border that reads as the
    // depth of the slot.
    c.fill([=](vec2 p) { return sdSegment(p, {60, 52}, {60, 140}, 4); }, rgb(60, 60, 64));
    // The two knob heights are the end points of the slot segment, so they must move with it.
    const vec2 knob(60, low ? 140.0f : 52.0f);
    c.fill([=](vec2 p) { return sdCircle(p, knob + vec2(2, 4), 20); }, rgb(0, 0, 0, 0.5f));
    c.fill([=](vec2 p) { return sdCircle(p, knob, 20); }, kOutline);
    // Radius 17 over the 20 px outline disc leaves a 3 px rim. Orange marks low range and blue the
    // normal one, as in the label below.
    gradientBox(c, knob, vec2(17), 17, low ? rgb(255, 140, 60) : rgb(140, 220, 255), low ? rgb(200, 60, 20) : rgb(40, 120, 200));
    // Range marks beside the slot, the engaged one lit.
    c.text("H", {100, 54}, 28, low ? rgb(150, 150, 150) : kInk);
    c.text("L", {100, 140}, 28, low ? kInk : rgb(150, 150, 150));
    c.text(label, {140, 96}, 36, low ? kAccent : rgb(140, 220, 255));
    save(ctx, name, c);
}

} // namespace

// Each image gets its own canvas, so the blocks do not depend on one another; within a block the
// fills are layered in the order written.
void writeSprites(ToolContext& ctx) {
    button(ctx, "button_normal", false);
    button(ctx, "button_pressed", true);
    option(ctx, "option_active", true);
    option(ctx, "option_inactive", false);

    {
        Canvas c(512, 384);
        const vec2 m(256, 192);
        // Shifted down 6 px, the shadow ends at y = 378 and still fits the 384 px canvas.
        c.fill([=](vec2 p) { return sdRoundedBox(p, m + vec2(0, 6), vec2(246, 180), 30); }, rgb(0, 0, 0, 0.35f));
        c.fill([=](vec2 p) { return sdRoundedBox(p, m, vec2(246, 180), 30); }, rgb(200, 205, 215, 0.9f));
        // Six pixels smaller on each side than the pale box before it, which leaves that box
        // visible as a border.
        gradientBox(c, m, vec2(240, 174), 26, rgb(52, 58, 70, 0.92f), rgb(24, 27, 33, 0.92f));
        c.fill([=](vec2 p) { return sdRoundedBox(p, m - vec2(0, 150), vec2(226, 14), 12); }, rgb(255, 255, 255, 0.06f));
        save(ctx, "panel", c);
    }
    {
        // Frame and fill have the same canvas size and centre, so the two images line up when one
        // is laid over the other.
        Canvas frame(512, 48), fill(512, 48);
        const vec2 m(256, 24);
        // A band 3 px to either side of the box edge: its inner half-height is 17, which leaves
        // room for the 16 px backing and the 14 px fill.
        frame.fill([=](vec2 p) { return std::fabs(sdRoundedBox(p, m, vec2(250, 20), 18)) - 3.0f; }, rgb(235, 235, 235));
        frame.fill([=](vec2 p) { return sdRoundedBox(p, m, vec2(246, 16), 15); }, rgb(0, 0, 0, 0.45f));
        save(ctx, "progress_frame", frame);
        gradientBox(fill, m, vec2(244, 14), 13, rgb(255, 214, 90), rgb(232, 120, 20));
        fill.fill([=](vec2 p) { return sdRoundedBox(p, m - vec2(0, 6), vec2(238, 4), 4); }, rgb(255, 255, 255, 0.3f));
        save(ctx, "progress_fill", fill);
    }
    lever(ctx, "lever_4wd", "4WD", false);
    lever(ctx, "lever_4l", "4L", true);
    {
        // Compass arrow: points up (forward), red tip, white tail, dark outline.
        Canvas c(128, 128);
        // Tip and tail share the points (28, 70), (64, 56) and (100, 70), so the two halves meet
        // without a gap.
        const std::vector<vec2> tip = {{64, 6}, {100, 70}, {64, 56}, {28, 70}};
        const std::vector<vec2> tail = {{28, 70}, {64, 56}, {100, 70}, {64, 122}};
        // The minimum of two distances is the union of the shapes, and subtracting 3 grows it by 3
        // px. It goes first, so that the coloured halves cover all but that border.
        c.fill([&](vec2 p) { return std::min(sdPolygon(p, tip), sdPolygon(p, tail)) - 3.0f; }, kOutline);
        c.fill([&](vec2 p) { return sdPolygon(p, tip); }, rgb(226, 48, 40));
        c.fill([&](vec2 p) { return sdPolygon(p, tail); }, rgb(240, 240, 240));
        c.fill([&](vec2 p) { return sdCircle(p, {64, 64}, 6); }, kOutline);
        save(ctx, "compass_arrow", c);
    }
    {
        Canvas c(128, 128);
        const vec2 m(64, 64);
        c.fill([=](vec2 p) { return sdCircle(p, m, 60); }, rgb(150, 96, 10));
        gradientBox(c, m, vec2(55), 55, rgb(255, 226, 110), rgb(220, 150, 20));
        // An engraved ring from radius 41.5 to 46.5, inside the 55 px face.
        c.fill([=](vec2 p) { return std::fabs(sdCircle(p, m, 44)) - 2.5f; }, rgb(180, 118, 12));
        c.text("$", m, 64, rgb(150, 92, 8));
        c.fill([=](vec2 p) { return sdRoundedBox(p, m + vec2(-20, -28), vec2(10, 5), 5); }, rgb(255, 255, 255, 0.5f));
        save(ctx, "coin", c);
    }
    {
        Canvas c(128, 128);
        roundIcon(c, rgb(60, 66, 78));
        // The bars cover x = 41 to 59 and 69 to 87, leaving a 10 px gap centred on the icon.
        c.fill([](vec2 p) { return std::min(sdRoundedBox(p, {50, 64}, {9, 28}, 4), sdRoundedBox(p, {78, 64}, {9, 28}, 4)); }, kInk);
        save(ctx, "icon_pause", c);
    }
    {
        Canvas c(128, 128);
        roundIcon(c, rgb(60, 66, 78));
        // The viewfinder hump reaches down to y = 50 while the body starts at 48; the overlap
        // joins them into one shape.
        c.fill([](vec2 p) { return std::min(sdRoundedBox(p, {64, 70}, {34, 22}, 6), sdRoundedBox(p, {52, 44}, {12, 6}, 3)); }, kInk);
        // The lens gap is painted in the icon's face colour rather than cut out. The smaller disc
        // on top then leaves a 6 px ring.
        c.fill([](vec2 p) { return sdCircle(p, {64, 70}, 15); }, rgb(60, 66, 78));
        c.fill([](vec2 p) { return sdCircle(p, {64, 70}, 9); }, kInk);
        save(ctx, "icon_camera", c);
    }
    for (int zoomIn = 0; zoomIn < 2; ++zoomIn) {
        Canvas c(128, 128);
        roundIcon(c, rgb(60, 66, 78));
        c.fill([](vec2 p) { return std::fabs(sdCircle(p, {56, 56}, 22)) - 5.0f; }, kInk);
        // The handle begins about 22.6 px from the lens centre, right on the ring, so the two
        // join.
        c.fill([](vec2 p) { return sdSegment(p, {72, 72}, {94, 94}, 7); }, kInk);
        c.fill(
            [=](vec2 p) {
                // The horizontal bar alone is the minus sign; zooming in adds the vertical bar
                // through the same centre to make a plus.
                float d = sdSegment(p, {46, 56}, {66, 56}, 3.5f);
                if (zoomIn) {
                    d = std::min(d, sdSegment(p, {56, 46}, {56, 66}, 3.5f));
                }
                return d;
            },
            kInk);
        save(ctx, zoomIn ? "icon_zoom_in" : "icon_zoom_out", c);
    }
    for (int right = 0; right < 2; ++right) {
        Canvas c(128, 128);
        roundIcon(c, rgb(226, 130, 20));
        const float s = right ? 1.0f : -1.0f;
        c.fill(
            [=](vec2 p) {
                // For the left arrow this becomes 128 - p.x, so a pixel at x = 48 is tested as x =
                // 80, where the chevron has its point.
                const vec2 q(64.0f + s * (p.x - 64.0f), p.y); // mirror for the left arrow
                return std::min(sdSegment(q, {52, 36}, {80, 64}, 9), sdSegment(q, {80, 64}, {52, 92}, 9));
            },
            kInk);
        save(ctx, right ? "arrow_right" : "arrow_left", c);
    }
    {
        Canvas c(128, 128);
        roundIcon(c, rgb(60, 66, 78));
        // Fuel pump: body, window, hose and nozzle.
        c.fill([](vec2 p) { return sdRoundedBox(p, {56, 68}, {20, 30}, 4); }, kInk);
        c.fill([](vec2 p) { return sdRoundedBox(p, {56, 54}, {12, 8}, 2); }, rgb(60, 66, 78));
        c.fill(
            [](vec2 p) {
                // The hose is three segments that share end points, starting at x = 76 on the
                // right side of the pump body.
                return std::min(std::min(sdSegment(p, {76, 50}, {90, 58}, 3), sdSegment(p, {90, 58}, {90, 88}, 3)),
                                sdSegment(p, {90, 88}, {80, 94}, 3));
            },
            kInk);
        save(ctx, "icon_fuel", c);
    }
    {
        Canvas c(128, 128);
        roundIcon(c, rgb(60, 66, 78));
        // Wrench.
        c.fill([](vec2 p) { return sdSegment(p, {48, 80}, {80, 48}, 8); }, kInk);
        c.fill([](vec2 p) { return sdCircle(p, {84, 44}, 16); }, kInk);
        // Paints the jaw opening in the face colour. The box runs past the edge of the round head
        // at the upper right, so the jaw is open there, and it must follow the head.
        c.fill([](vec2 p) { return sdRoundedBox(p, {92, 36}, {8, 8}, 2); }, rgb(60, 66, 78));
        c.fill([](vec2 p) { return sdCircle(p, {44, 84}, 12); }, kInk);
        save(ctx, "icon_repair", c);
    }

    // Sign and banners, mapped onto the gas-station sign and the track gates.
    {
        Canvas c(256, 128, rgb(200, 30, 30));
        // The frame line is 8 px thick and stops 6 px short of the edges, leaving a red margin.
        c.fill([](vec2 p) { return std::fabs(sdRoundedBox(p, {128, 64}, {118, 54}, 14)) - 4.0f; }, kInk);
        c.text("GAS", {128, 64}, 72, kInk);
        ctx.write("Textures/sign_gas.png", c.toImage(3));
    }
    {
        Canvas c(512, 128, rgb(30, 140, 60));
        c.fill([](vec2 p) { return std::fabs(sdRoundedBox(p, {256, 64}, {244, 52}, 10)) - 4.0f; }, kInk);
        c.text("Start", {256, 64}, 80, kInk);
        ctx.write("Textures/banner_start.png", c.toImage(3));
    }
    {
        Canvas c(512, 128);
        c.shade([](float x, float y) {
            // Squares of 32 px give 16 columns and 4 rows, starting with white at the top left.
            const bool white = ((int(x / 32.0f) + int(y / 32.0f)) & 1) == 0;
            return white ? rgb(245, 245, 245) : rgb(20, 20, 20);
        });
        // The red plate goes over the chequer and under the word, giving the text a plain
        // background.
        c.fill([](vec2 p) { return sdRoundedBox(p, {256, 64}, {150, 44}, 12); }, rgb(200, 30, 30));
        c.text("Finish", {256, 64}, 72, kInk);
        ctx.write("Textures/banner_finish.png", c.toImage(3));
    }
}

} // namespace rb::tools
