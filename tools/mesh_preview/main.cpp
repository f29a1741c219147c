// Mesh preview: software-rasterises a mesh (plus a vehicle sidecar's wheels) to a PNG.
// Usage: rb_mesh_preview OUT.png SIZE YAW PITCH FILE.rbmesh|FILE.json [more files...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/formats/image_file.h"
#include "engine/formats/mesh_file.h"
#include "engine/formats/vehicle_sidecar.h"
#include "toolkit/mesh_builder.h"

using namespace rb;
using glm::vec3;

namespace {

// A triangle ready to draw: corners and normals already placed in the scene, colours already
// tinted and in the range 0 to 1. The raster loop needs nothing else from the mesh.
struct Tri {
    vec3 p[3];
    vec3 n[3];
    vec3 c[3];
};

// The tint multiplies the vertex colour, so white leaves it as stored. Only painted parts take the
// vehicle's own colour.
vec3 materialTint(const std::string& m, vec3 paint) {
    if (m == "paint") return paint;
    if (m == "glass") return {0.15f, 0.2f, 0.27f};
    if (m == "tyre") return {0.12f, 0.12f, 0.12f};
    if (m == "foliage") return {1.0f, 1.0f, 1.0f};
    return {1.0f, 1.0f, 1.0f};
}

void addMesh(std::vector<Tri>& out, const formats::MeshData& m, const glm::mat4& xf, vec3 paint) {
    // The inverse transpose keeps normals at right angles to their surface even under uneven
    // scaling; it needs a transform that can be inverted.
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(xf)));
    for (const formats::SubMesh& sm : m.subMeshes) {
        const vec3 tint = materialTint(sm.material, paint);
        // Indices are read in threes, so each submesh must hold whole triangles, and each vertex
        // needs a normal and a colour as well as a position.
        for (uint32_t i = sm.firstIndex; i < sm.firstIndex + sm.indexCount; i += 3) {
            Tri t;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = m.indices[i + k];
                t.p[k] = vec3(xf * glm::vec4(m.positions[v], 1.0f));
                t.n[k] = glm::normalize(nm * m.normals[v]);
                const uint32_t c = m.colors[v];
                // Red is in the lowest byte, then green and blue; the top byte is ignored.
                t.c[k] = vec3(float(c & 255), float((c >> 8) & 255), float((c >> 16) & 255)) / 255.0f * tint;
            }
            out.push_back(t);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Six counts the program's name, the four fixed arguments and at least one file. Bad usage
    // returns 2, while a failed load or save returns 1.
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s OUT.png SIZE YAW PITCH FILES...\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[2]);
    const float yaw = float(std::atof(argv[3])), pitch = float(std::atof(argv[4]));
    std::vector<Tri> tris;
    for (int a = 5; a < argc; ++a) {
        const std::string f = argv[a];
        if (f.size() > 5 && f.substr(f.size() - 5) == ".json") {
            auto car = formats::loadVehicleSidecar(f);
            if (!car) {
                std::fprintf(stderr, "%s\n", car.error().c_str());
                return 1;
            }
            // Mesh paths in a sidecar start at the folder above Meshes, so "out/Meshes/a.json"
            // gives "out". The argument must contain "/Meshes/" with something before it for this
            // to work.
            const std::string dir = f.substr(0, f.rfind("/Meshes/"));
            auto body = formats::loadMesh(dir + "/" + car.value().bodyMesh);
            auto wheel = formats::loadMesh(dir + "/" + car.value().wheelMesh);
            if (!body || !wheel) {
                std::fprintf(stderr, "%s %s\n", body.error().c_str(), wheel.error().c_str());
                return 1;
            }
            addMesh(tris, body.value(), glm::mat4(1.0f), car.value().paintColor);
            for (const auto& w : car.value().wheels) {
                glm::mat4 m = tools::translation(w.centre);
                if (w.centre.x < 0.0f) {
                    // One wheel mesh serves both sides, and the half turn makes its outer face
                    // point outwards on the negative side. The rotation is applied first, about
                    // the wheel's own centre; the other order would swing the wheel across the
                    // car.
                    m = m * tools::rotationY(180.0f);
                }
                addMesh(tris, wheel.value(), m, car.value().paintColor);
            }
        } else {
            auto mesh = formats::loadMesh(f);
            if (!mesh) {
                std::fprintf(stderr, "%s\n", mesh.error().c_str());
                return 1;
            }
            addMesh(tris, mesh.value(), glm::mat4(1.0f), {0.7f, 0.7f, 0.7f});
        }
    }
    // The bounds start inside out, so the first point sets both of them.
    vec3 lo(1e9f), hi(-1e9f);
    for (const Tri& t : tris) {
        for (const vec3& p : t.p) {
            lo = glm::min(lo, p), hi = glm::max(hi, p);
        }
    }
    const vec3 centre = (lo + hi) * 0.5f;
    // Half the box's diagonal is the farthest a point can be from the centre, so the whole scene
    // fits the picture at any yaw and pitch.
    const float radius = glm::length(hi - lo) * 0.5f;
    // Orthographic view from yaw/pitch (degrees; yaw 0 looks along +Z from behind).
    const float cy = std::cos(glm::radians(yaw)), sy = std::sin(glm::radians(yaw));
    const float cp = std::cos(glm::radians(pitch)), sp = std::sin(glm::radians(pitch));
    // With both angles at 0 this is (0, 0, 1), and right becomes +X. A positive pitch tilts the
    // view downwards.
    const vec3 fwd(sy * cp, -sp, cy * cp);
    const vec3 right = glm::normalize(glm::cross(vec3(0, 1, 0), fwd));
    const vec3 up = glm::cross(fwd, right);
    // Drawing happens at twice the size each way, and the final loop averages the samples to
    // smooth the edges.
    const int S = size * 2;
    std::vector<float> depth(size_t(S) * S, 1e9f);
    std::vector<vec3> colour(size_t(S) * S, vec3(0.55f, 0.62f, 0.7f));
    const vec3 light = glm::normalize(vec3(-0.5f, 0.8f, -0.3f));
    for (const Tri& t : tris) {
        glm::vec2 s[3];
        float z[3];
        for (int k = 0; k < 3; ++k) {
            const vec3 d = t.p[k] - centre;
            // Maps -radius..radius to 0..S. The vertical term is subtracted because image rows
            // count downwards: a point one radius up lands on row 0.
            s[k] = glm::vec2((glm::dot(d, right) / radius * 0.5f + 0.5f) * S, (0.5f - glm::dot(d, up) / radius * 0.5f) * S);
            z[k] = glm::dot(d, fwd);
        }
        // Twice the signed area. Triangles seen edge-on are skipped since the weights divide by
        // it; keeping the sign makes the weights positive inside for either winding.
        const float area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
        if (std::fabs(area) < 1e-9f) continue;
        const int x0 = std::max(0, int(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
        const int x1 = std::min(S - 1, int(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
        const int y1 = std::min(S - 1, int(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
                // Each weight is the share of the area opposite its corner, so w0 is 1 at corner 0
                // and 0 along the far edge. A negative weight means the sample is outside.
                const float w0 = ((s[1].x - p.x) * (s[2].y - p.y) - (s[2].x - p.x) * (s[1].y - p.y)) / area;
                const float w1 = ((s[2].x - p.x) * (s[0].y - p.y) - (s[0].x - p.x) * (s[2].y - p.y)) / area;
                const float w2 = 1.0f - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                // Plain linear blending gives the exact depth, because the view has no
                // perspective.
                const float zz = w0 * z[0] + w1 * z[1] + w2 * z[2];
                const size_t idx = size_t(y) * S + x;
                // On equal depth the triangle drawn first stays, so the order of the files decides
                // between coinciding faces.
                if (zz >= depth[idx]) continue;
                vec3 n = glm::normalize(w0 * t.n[0] + w1 * t.n[1] + w2 * t.n[2]);
                // The blended normal decides this, not the winding, so magenta marks the nearest
                // surface wherever its normals point away from the viewer.
                const bool back = glm::dot(n, fwd) > 0.0f;
                const vec3 c = w0 * t.c[0] + w1 * t.c[1] + w2 * t.c[2];
                const float lit = 0.35f + 0.75f * std::max(0.0f, glm::dot(n, light));
                depth[idx] = zz;
                colour[idx] = back ? vec3(1.0f, 0.0f, 1.0f) : c * lit; // magenta marks back faces
            }
        }
    }
    formats::Image img{uint32_t(size), uint32_t(size), 3};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            vec3 c(0.0f);
            // k / 2 picks the row and k % 2 the column of the 2 by 2 block behind each output
            // pixel.
            for (int k = 0; k < 4; ++k) c += colour[size_t(y * 2 + k / 2) * S + x * 2 + k % 2];
            // Light can reach 0.35 + 0.75 = 1.10, so without the clamp a bright sample could
            // exceed 255 and not fit a byte.
            c = glm::clamp(c * 0.25f, vec3(0.0f), vec3(1.0f));
            uint8_t* px = img.pixel(uint32_t(x), uint32_t(y));
            px[0] = uint8_t(c.x * 255), px[1] = uint8_t(c.y * 255), px[2] = uint8_t(c.z * 255);
        }
    }
    const std::string err = formats::savePng(argv[1], img);
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}
