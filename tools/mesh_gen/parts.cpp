// Shared mesh parts: wheels, textured quads, extruded outlines, camera angles and colour helpers.
// Used by the vehicle and prop builders alike.
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/formats/mesh_file.h"
#include "mesh_gen/meshes.h"

namespace rb::tools {

uint32_t grey(float v) {
    const uint8_t g = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    return formats::packRgba(g, g, g);
}

uint32_t colorOf(glm::vec3 c) {
    auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return formats::packRgba(q(c.x), q(c.y), q(c.z));
}

MeshBuilder buildWheel(float R, float w, uint32_t rimColor, int spokes, int lod) {
    const bool detailed = lod == 0;
    MeshBuilder b;
    if (lod >= 2) {
        // A wheel a few pixels across: tyre and rim as plain rings, no spokes.
        const float hw = w * 0.5f, rimR = R * 0.62f, s = std::min(0.05f, R * 0.12f), face = hw * 0.55f;
        b.setMaterial("tyre");
        b.setColor(grey(0.85f));
        b.latheX({{-hw * 0.92f, rimR * 0.96f}, {-hw, R - s}, {hw, R - s}, {hw * 0.92f, rimR * 0.96f}}, 10, glm::mat4(1.0f));
        b.setMaterial("rim");
        b.setColor(rimColor);
        b.latheX({{-hw * 0.9f, 0.0f}, {-hw * 0.9f, rimR * 0.97f}, {face, rimR * 0.97f}, {face + 0.035f, 0.0f}}, 10, glm::mat4(1.0f));
        return b;
    }
    const float hw = w * 0.5f;
    const float rimR = R * 0.62f;
    const float s = std::min(0.05f, R * 0.12f);
    b.setMaterial("tyre");
    b.setColor(grey(0.85f));
    // Inner sidewall up, over the tread, down the outer sidewall.
    std::vector<glm::vec2> tyre = {{-hw * 0.92f, rimR * 0.96f},
                                   {-hw, rimR + (R - rimR) * 0.5f},
                                   {-hw, R - s},
                                   {-hw + s * 0.6f, R - s * 0.25f},
                                   {-hw + s, R},
                                   {-hw * 0.35f, R},
                                   {0.0f, R},
                                   {hw * 0.35f, R},
                                   {hw - s, R},
                                   {hw - s * 0.6f, R - s * 0.25f},
                                   {hw, R - s},
                                   {hw, rimR + (R - rimR) * 0.5f},
                                   {hw * 0.92f, rimR * 0.96f}};
    if (!detailed) {
        // The far wheel: a rounded shoulder and a smooth tread.
        tyre = {{-hw * 0.92f, rimR * 0.96f},    {-hw, rimR + (R - rimR) * 0.5f}, {-hw, R - s}, {-hw + s, R}, {hw - s, R}, {hw, R - s},
                {hw, rimR + (R - rimR) * 0.5f}, {hw * 0.92f, rimR * 0.96f}};
    }
    const float tread = hw - s * 0.9f;
    const int lugs = 20;
    b.latheX(tyre, detailed ? 120 : 32, glm::mat4(1.0f), [=](float x, float angle) {
        if (!detailed || std::fabs(x) > tread) {
            return 0.0f;
        }
        // Staggered lugs: the two halves of the tread are offset by half a lug.
        const float phase = angle / 6.2831853f * float(lugs) + (x > 0.0f ? 0.5f : 0.0f);
        const float f = phase - std::floor(phase);
        return f < 0.62f ? 0.0f : -R * 0.045f;
    });
    b.setMaterial("rim");
    b.setColor(rimColor);
    // Barrel inside the tyre, the dished face, and the hub.
    const float face = hw * 0.55f;
    std::vector<glm::vec2> rim = {{-hw * 0.9f, 0.0f},           {-hw * 0.9f, rimR * 0.97f},   {face, rimR * 0.97f},         {face + 0.02f, rimR},
                                  {face + 0.02f, rimR * 0.9f},  {face - 0.03f, rimR * 0.75f}, {face - 0.03f, rimR * 0.35f}, {face, rimR * 0.25f},
                                  {face + 0.03f, rimR * 0.12f}, {face + 0.035f, 0.0f}};
    b.latheX(rim, detailed ? 48 : 16, glm::mat4(1.0f));
    // Spokes standing proud of the dish, and the lug nuts.
    for (int i = 0; i < spokes; ++i) {
        const float a = 6.2831853f * float(i) / float(spokes);
        const glm::vec3 dir(0.0f, std::cos(a), std::sin(a));
        b.cylinder(glm::vec3(face - 0.005f, 0, 0) + dir * rimR * 0.3f, glm::vec3(face - 0.005f, 0, 0) + dir * rimR * 0.8f, rimR * 0.08f,
                   detailed ? 6 : 3, detailed);
    }
    if (!detailed) {
        return b;
    }
    b.setColor(grey(0.7f));
    for (int i = 0; i < 5; ++i) {
        const float a = 6.2831853f * (float(i) + 0.5f) / 5.0f;
        const glm::vec3 c(face + 0.02f, std::cos(a) * rimR * 0.2f, std::sin(a) * rimR * 0.2f);
        b.cylinder(c, c + glm::vec3(0.02f, 0, 0), rimR * 0.035f, 6, true);
    }
    return b;
}

void texturedQuad(MeshBuilder& b, glm::vec3 bl, glm::vec3 br, glm::vec3 tr, glm::vec3 tl, bool flipU) {
    const glm::vec3 n = glm::normalize(glm::cross(br - bl, tl - bl));
    const float u0 = flipU ? 1.0f : 0.0f, u1 = flipU ? 0.0f : 1.0f;
    // Image row 0 is the top of the picture, so v = 0 at the top edge.
    const uint32_t a = b.vertex(bl, n, {u0, 1});
    const uint32_t c = b.vertex(br, n, {u1, 1});
    const uint32_t d = b.vertex(tr, n, {u1, 0});
    const uint32_t e = b.vertex(tl, n, {u0, 0});
    b.quad(a, c, d, e);
}

void extrudeConvex(MeshBuilder& b, const std::vector<glm::vec2>& p, float y0, float y1) {
    // Top and bottom as fans (the outline must be convex and counter-clockwise from above).
    const size_t n = p.size();
    std::vector<uint32_t> top, bottom;
    for (const glm::vec2& q : p) {
        top.push_back(b.vertex({q.x, y1, q.y}, {0, 1, 0}, {q.x, q.y}));
        bottom.push_back(b.vertex({q.x, y0, q.y}, {0, -1, 0}, {q.x, q.y}));
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        b.triangle(top[0], top[i + 1], top[i]);
        b.triangle(bottom[0], bottom[i], bottom[i + 1]);
    }
    // Sides: the outline runs counter-clockwise seen from above (x right, z up the page).
    for (size_t i = 0; i < n; ++i) {
        const glm::vec2 a = p[i], c = p[(i + 1) % n];
        const glm::vec2 e = c - a;
        glm::vec3 out(e.y, 0.0f, -e.x);
        const uint32_t v0 = b.vertex({a.x, y0, a.y}, out, {0, y0});
        const uint32_t v1 = b.vertex({c.x, y0, c.y}, out, {glm::length(e), y0});
        const uint32_t v2 = b.vertex({c.x, y1, c.y}, out, {glm::length(e), y1});
        const uint32_t v3 = b.vertex({a.x, y1, a.y}, out, {0, y1});
        b.quad(v0, v3, v2, v1);
    }
}

glm::vec3 lookEuler(glm::vec3 from, glm::vec3 to) {
    const glm::vec3 d = to - from;
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    float yaw = std::atan2(d.x, d.z) * 57.2957795f;
    if (yaw < 0.0f) {
        yaw += 360.0f;
    }
    float pitch = std::atan2(-d.y, horizontal) * 57.2957795f; // positive tilts the view down
    if (pitch < 0.0f) {
        pitch += 360.0f;
    }
    return {pitch, yaw, 0.0f};
}

} // namespace rb::tools
