// MeshBuilder: accumulates triangles grouped by material and emits formats::MeshData.
// Smooth parts share vertices so a dent moves one vertex, not a seam of duplicates.
#include "toolkit/mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace rb::tools {

namespace {

// Builds meshes by appending vertices and indexed triangles to shared arrays, each triangle tagged
// with the material current at that time. The shape methods work in the same way: they note the
// first new vertex index, add vertices, join them counter-clockwise as seen from outside, and
// where the surface is curved or displaced recompute normals from that index on. Since earlier
// vertices lie below it, finished parts keep their normals. Builders can be merged under a
// transform, and the final step sorts triangles by material into one index buffer and drops unused
// vertices.
constexpr float kPi = 3.14159265358979f;

glm::vec3 transformPoint(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Uses the inverse transpose so normals stay perpendicular under uneven scaling: with scale (2, 1,
// 1) the direction (1, 1, 0) becomes (0.5, 1, 0) before normalising. The matrix must be
// invertible.
glm::vec3 transformNormal(const glm::mat4& m, glm::vec3 n) {
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    const glm::vec3 r = nm * n;
    const float len = glm::length(r);
    return len > 1e-8f ? r / len : glm::vec3(0, 1, 0);
}

// Expects a unit vector. Near-vertical directions switch the helper axis to X, because the cross
// product with Y would shrink towards zero and could not be normalised.
glm::vec3 anyPerpendicular(glm::vec3 d) {
    const glm::vec3 up = std::fabs(d.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    return glm::normalize(glm::cross(up, d));
}

} // namespace

glm::mat4 translation(glm::vec3 t) { return glm::translate(glm::mat4(1.0f), t); }
// This and the two rotations below take degrees.
glm::mat4 rotationY(float d) { return glm::rotate(glm::mat4(1.0f), glm::radians(d), glm::vec3(0, 1, 0)); }
glm::mat4 rotationX(float d) { return glm::rotate(glm::mat4(1.0f), glm::radians(d), glm::vec3(1, 0, 0)); }
glm::mat4 rotationZ(float d) { return glm::rotate(glm::mat4(1.0f), glm::radians(d), glm::vec3(0, 0, 1)); }
glm::mat4 scaling(glm::vec3 s) { return glm::scale(glm::mat4(1.0f), s); }

// Reuses the index of a known name, so a material picked again later adds to the same group. The
// order of first use here becomes the submesh order in build().
void MeshBuilder::setMaterial(const std::string& name) {
    auto it = std::find(materials_.begin(), materials_.end(), name);
    if (it == materials_.end()) {
        materials_.push_back(name);
        material_ = uint32_t(materials_.size() - 1);
    } else {
        material_ = uint32_t(it - materials_.begin());
    }
}

// Appends without looking for duplicates; sharing a vertex means reusing the returned index. The
// colour is whatever color_ holds at this moment, and a near-zero normal is replaced by +Y.
uint32_t MeshBuilder::vertex(glm::vec3 p, glm::vec3 n, glm::vec2 uv) {
    positions_.push_back(p);
    const float len = glm::length(n);
    normals_.push_back(len > 1e-8f ? n / len : glm::vec3(0, 1, 0));
    uvs_.push_back(uv);
    colors_.push_back(color_);
    return uint32_t(positions_.size() - 1);
}

void MeshBuilder::triangle(uint32_t a, uint32_t b, uint32_t c) {
    const glm::vec3 e = glm::cross(positions_[b] - positions_[a], positions_[c] - positions_[a]);
    // e is twice the area in length, so this drops triangles whose cross product is shorter than
    // 1e-7. Their vertices stay in the arrays until build() leaves them out.
    if (glm::dot(e, e) < 1e-14f) {
        return; // degenerate: skip rather than emit a triangle with no facing
    }
    tris_.push_back({a, b, c, material_});
}

// Splits along the a-c diagonal. When two neighbouring corners coincide, one half is dropped and
// the other survives, which the lathe relies on where its profile touches the axis.
void MeshBuilder::quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    triangle(a, b, c);
    triangle(a, c, d);
}

void MeshBuilder::box(glm::vec3 c, glm::vec3 h, const glm::mat4& m) {
    // For each face: outward normal n and two in-plane axes u, v with cross(u, v) == n.
    const glm::vec3 axes[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& f : axes) {
        const glm::vec3 n = f[0], u = f[1], v = f[2];
        const glm::vec3 fc = c + n * h;
        const glm::vec3 du = u * h, dv = v * h;
        const glm::vec3 wn = transformNormal(m, n);
        // UVs span the full face size before m is applied, so a half extent of 0.5 gives a range
        // of 0..1 and larger boxes repeat the texture. Each face has its own four vertices, which
        // keeps the edges hard.
        const float su = glm::length(du) * 2.0f, sv = glm::length(dv) * 2.0f;
        const uint32_t i0 = vertex(transformPoint(m, fc - du - dv), wn, {0, 0});
        const uint32_t i1 = vertex(transformPoint(m, fc + du - dv), wn, {su, 0});
        const uint32_t i2 = vertex(transformPoint(m, fc + du + dv), wn, {su, sv});
        const uint32_t i3 = vertex(transformPoint(m, fc - du + dv), wn, {0, sv});
        quad(i0, i1, i2, i3);
    }
}

// Walks a grid over each face of the sharp box, pulls each point to the inner box (h shrunk by
// radius) and pushes it back out by radius. With h = 1 and radius 0.25 on all axes, the corner (1,
// 1, 1) goes to (0.75, 0.75, 0.75) and then out to about 0.894 on each axis. shape bends the
// result relative to the centre, before c and m; classify runs last, on the finished surface.
void MeshBuilder::roundedBlock(glm::vec3 c, glm::vec3 h, float radius, float spacing, const std::function<glm::vec3(glm::vec3)>& shape,
                               const glm::mat4& m, const std::function<std::string(glm::vec3, glm::vec3)>& classify) {
    const uint32_t first = uint32_t(positions_.size());
    const glm::vec3 inner = glm::max(h - glm::vec3(radius), glm::vec3(0.0f));
    const glm::vec3 axes[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    // Positions are welded through this map so the six face grids form one closed surface.
    std::map<std::tuple<int, int, int>, uint32_t> welded;
    // Rounds to steps of 1/20000 unit, absorbing the float noise between faces that reach the same
    // edge point. Points closer than that can merge, so spacing must stay well above it.
    auto key = [](glm::vec3 p) {
        return std::make_tuple(int(std::lround(p.x * 20000.0f)), int(std::lround(p.y * 20000.0f)), int(std::lround(p.z * 20000.0f)));
    };
    const uint32_t startTris = uint32_t(tris_.size());
    for (const auto& f : axes) {
        const glm::vec3 n = f[0], u = f[1], v = f[2];
        // The axes are unit vectors, so the dot product with their absolute value picks the
        // matching component of h.
        const float hu = glm::dot(glm::abs(u), h), hv = glm::dot(glm::abs(v), h);
        // Parameterise each face over the unrolled length (flat part + quarter arcs) for even spacing.
        const float arc = radius * kPi * 0.5f;
        const float iu = glm::dot(glm::abs(u), inner), iv = glm::dot(glm::abs(v), inner);
        const float lenU = 2.0f * (iu + arc * 0.5f), lenV = 2.0f * (iv + arc * 0.5f);
        // For a half size of 1 and radius 0.25, lenU is 2 * (0.75 + 0.196) = 1.89, and a spacing
        // of 0.2 gives 10 cells. The count depends on the size along that axis alone, so two faces
        // meeting at an edge divide it at the same places and their vertices weld.
        const int nu = std::max(2, int(std::ceil(lenU / spacing)));
        const int nv = std::max(2, int(std::ceil(lenV / spacing)));
        auto unroll = [&](float t, float innerHalf, float fullHalf) {
            // t in [-1, 1] over the unrolled half length innerHalf + arc/2 -> coordinate on the box.
            const float s = t * (innerHalf + arc * 0.5f);
            // The radius test also protects the division below, since arc is zero for a sharp box.
            if (std::fabs(s) <= innerHalf || radius <= 0.0f) {
                return std::clamp(s, -fullHalf, fullHalf);
            }
            const float over = (std::fabs(s) - innerHalf) / (arc * 0.5f); // 0..1 along the half arc
            const float ang = over * kPi * 0.25f;
            // The tangent places the point on the flat face so that the later projection lands at
            // equal angles. With innerHalf 0.75 and radius 0.25, the middle of the half arc is
            // 22.5 degrees and gives 0.854; its end is 45 degrees and gives exactly the box edge,
            // 1.0.
            const float val = innerHalf + radius * std::tan(ang);
            return std::copysign(std::min(val, fullHalf), s);
        };
        std::vector<uint32_t> ids(size_t(nu + 1) * (nv + 1));
        for (int j = 0; j <= nv; ++j) {
            for (int i = 0; i <= nu; ++i) {
                const float a = unroll(-1.0f + 2.0f * float(i) / nu, iu, hu);
                const float b = unroll(-1.0f + 2.0f * float(j) / nv, iv, hv);
                glm::vec3 p = n * glm::dot(glm::abs(n), h) + u * a + v * b; // on the sharp box
                const glm::vec3 q = glm::clamp(p, -inner, inner);
                glm::vec3 dir = p - q;
                const float dl = glm::length(dir);
                // On a box with radius 0 the point is its own projection, so the face normal
                // stands in for the missing direction.
                dir = dl > 1e-7f ? dir / dl : n;
                glm::vec3 local = q + dir * radius;
                if (shape) {
                    local = shape(local);
                }
                const glm::vec3 world = transformPoint(m, c + local);
                // The key is taken after shape and m, so points that shape moves together are
                // welded as well.
                auto k = key(world);
                auto it = welded.find(k);
                if (it == welded.end()) {
                    // A welded vertex holds one UV, the one from the first face in axes order that
                    // reached it.
                    const glm::vec2 uv(glm::dot(u, p) + glm::dot(n, p), glm::dot(v, p) + glm::dot(n, p));
                    const uint32_t id = vertex(world, transformNormal(m, dir), uv);
                    welded.emplace(k, id);
                    ids[size_t(j) * (nu + 1) + i] = id;
                } else {
                    ids[size_t(j) * (nu + 1) + i] = it->second;
                }
            }
        }
        for (int j = 0; j < nv; ++j) {
            for (int i = 0; i < nu; ++i) {
                const uint32_t a = ids[size_t(j) * (nu + 1) + i], b = ids[size_t(j) * (nu + 1) + i + 1];
                const uint32_t cc = ids[size_t(j + 1) * (nu + 1) + i + 1], d = ids[size_t(j + 1) * (nu + 1) + i];
                quad(a, b, cc, d);
            }
        }
    }
    // The normals given above ignore what shape did, so they are recomputed from the real
    // triangles.
    smoothNormals(first);
    if (classify) {
        const uint32_t keep = material_;
        for (size_t t = startTris; t < tris_.size(); ++t) {
            Tri& tri = tris_[t];
            const glm::vec3 centroid = (positions_[tri.a] + positions_[tri.b] + positions_[tri.c]) / 3.0f;
            // Safe to normalise because triangle() has already rejected faces without area. Both
            // arguments to classify are in the space after m, not local to the block.
            const glm::vec3 fn = glm::normalize(glm::cross(positions_[tri.b] - positions_[tri.a], positions_[tri.c] - positions_[tri.a]));
            const std::string mat = classify(centroid, fn);
            // An empty name leaves the triangle in the material it was built with.
            if (!mat.empty()) {
                setMaterial(mat);
                tri.material = material_;
            }
        }
        // setMaterial() above moved the current material, so the caller's choice is put back.
        material_ = keep;
    }
}

// Sums the unnormalised cross products, so larger triangles weigh more in the average. Triangles
// touching a vertex below first are skipped. A vertex whose sum is near zero, such as one no
// triangle uses, keeps the normal it was created with.
void MeshBuilder::smoothNormals(uint32_t first) {
    std::vector<glm::vec3> acc(positions_.size() - first, glm::vec3(0.0f));
    for (const Tri& t : tris_) {
        if (t.a < first || t.b < first || t.c < first) {
            continue;
        }
        const glm::vec3 e = glm::cross(positions_[t.b] - positions_[t.a], positions_[t.c] - positions_[t.a]);
        acc[t.a - first] += e;
        acc[t.b - first] += e;
        acc[t.c - first] += e;
    }
    for (size_t i = 0; i < acc.size(); ++i) {
        const float len = glm::length(acc[i]);
        if (len > 1e-10f) {
            normals_[first + i] = acc[i] / len;
        }
    }
}

// a and b must differ, because the axis is normalised from their difference. The side keeps its
// exact radial normals, without a smoothing pass.
void MeshBuilder::cylinder(glm::vec3 a, glm::vec3 b, float r, int segments, bool caps) {
    const glm::vec3 axis = glm::normalize(b - a);
    const glm::vec3 u = anyPerpendicular(axis);
    const glm::vec3 v = glm::cross(axis, u);
    const float len = glm::length(b - a);
    std::vector<uint32_t> ring0, ring1;
    // Goes one step past the last segment: the closing column repeats the first position but
    // carries u = 1, so the texture does not run backwards across the last face.
    for (int i = 0; i <= segments; ++i) {
        const float ang = 2.0f * kPi * float(i) / segments;
        const glm::vec3 d = u * std::cos(ang) + v * std::sin(ang);
        ring0.push_back(vertex(a + d * r, d, {float(i) / segments, 0}));
        ring1.push_back(vertex(b + d * r, d, {float(i) / segments, len}));
    }
    for (int i = 0; i < segments; ++i) {
        // cross(around, along) points away from the axis.
        quad(ring0[i], ring0[i + 1], ring1[i + 1], ring1[i]);
    }
    if (caps) {
        // The caps need vertices of their own, as their normals point along the axis while those
        // of the side point outwards.
        const uint32_t ca = vertex(a, -axis, {0.5f, 0.5f});
        const uint32_t cb = vertex(b, axis, {0.5f, 0.5f});
        std::vector<uint32_t> capA, capB;
        for (int i = 0; i <= segments; ++i) {
            const float ang = 2.0f * kPi * float(i) / segments;
            const glm::vec3 d = u * std::cos(ang) + v * std::sin(ang);
            const glm::vec2 uv(0.5f + 0.5f * std::cos(ang), 0.5f + 0.5f * std::sin(ang));
            capA.push_back(vertex(a + d * r, -axis, uv));
            capB.push_back(vertex(b + d * r, axis, uv));
        }
        for (int i = 0; i < segments; ++i) {
            // The two caps wind in opposite directions so that each faces away from the cylinder.
            triangle(ca, capA[i + 1], capA[i]);
            triangle(cb, capB[i], capB[i + 1]);
        }
    }
}

// Each stretch is a closed cylinder, and neighbouring ones simply meet at the shared point without
// a mitred joint. Consecutive points must differ, and fewer than two points add nothing.
void MeshBuilder::tube(const std::vector<glm::vec3>& pts, float r, int segments) {
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        cylinder(pts[i], pts[i + 1], r, segments, true);
    }
}

void MeshBuilder::latheX(const std::vector<glm::vec2>& profile, int segments, const glm::mat4& m,
                         const std::function<float(float, float)>& radiusOffset) {
    // Profile (x, r) walked from one side to the other; each ring is swept about +X. The triangles
    // are emitted so the side where r grows along the walk's left-hand normal faces out; callers pass
    // profiles from -x to +x over the outside of the shape (then back along the inside, if any).
    const uint32_t first = uint32_t(positions_.size());
    std::vector<std::vector<uint32_t>> rings;
    for (size_t k = 0; k < profile.size(); ++k) {
        std::vector<uint32_t> ring;
        for (int i = 0; i <= segments; ++i) {
            const float ang = 2.0f * kPi * float(i) / segments;
            float r = profile[k].y;
            if (radiusOffset && r > 0.0f) { // points on the axis stay there
                // The last column is given angle 0 rather than 2 pi, so it gets the same offset as
                // the first and the surface closes even if the callback is not exactly periodic.
                r += radiusOffset(profile[k].x, i < segments ? ang : 0.0f);
            }
            const glm::vec3 p(profile[k].x, r * std::cos(ang), r * std::sin(ang));
            // This radial normal is a placeholder that m does not rotate; smoothNormals() replaces
            // it wherever the vertex belongs to a triangle.
            ring.push_back(vertex(transformPoint(m, p), glm::vec3(0, std::cos(ang), std::sin(ang)),
                                  {float(i) / segments, float(k) / float(profile.size() - 1)}));
        }
        rings.push_back(std::move(ring));
    }
    for (size_t k = 0; k + 1 < rings.size(); ++k) {
        for (int i = 0; i < segments; ++i) {
            quad(rings[k][i], rings[k][i + 1], rings[k + 1][i + 1], rings[k + 1][i]);
        }
    }
    smoothNormals(first);
}

// Uses one vertex per pole and wraps the columns with a modulo, so no position is duplicated along
// a seam. rings must be at least 2, or there is no row for the poles to connect to. displace
// receives a unit direction and returns a fraction of the radius: 0.1 pushes that point out by 10
// percent.
void MeshBuilder::ellipsoid(glm::vec3 c, glm::vec3 radii, int rings, int segments, const std::function<float(glm::vec3)>& displace) {
    const uint32_t first = uint32_t(positions_.size());
    std::vector<std::vector<uint32_t>> grid;
    const uint32_t top = vertex(c + glm::vec3(0, radii.y * (1.0f + (displace ? displace({0, 1, 0}) : 0.0f)), 0), {0, 1, 0}, {0.5f, 0});
    const uint32_t bottom = vertex(c - glm::vec3(0, radii.y * (1.0f + (displace ? displace({0, -1, 0}) : 0.0f)), 0), {0, -1, 0}, {0.5f, 1});
    for (int j = 1; j < rings; ++j) {
        const float phi = kPi * float(j) / rings;
        std::vector<uint32_t> row;
        for (int i = 0; i < segments; ++i) {
            const float th = 2.0f * kPi * float(i) / segments;
            // phi runs down from +Y, so with 4 rings the rows sit at 45, 90 and 135 degrees; the
            // poles are added separately.
            const glm::vec3 d(std::sin(phi) * std::sin(th), std::cos(phi), std::sin(phi) * std::cos(th));
            const float k = 1.0f + (displace ? displace(d) : 0.0f);
            // Dividing by the radii gives the normal of the plain ellipsoid, which the smoothing
            // pass then adapts to the displacement.
            row.push_back(vertex(c + d * radii * k, d / radii, {float(i) / segments, float(j) / rings}));
        }
        grid.push_back(std::move(row));
    }
    for (int i = 0; i < segments; ++i) {
        const int i1 = (i + 1) % segments;
        triangle(top, grid[0][i], grid[0][i1]);
        triangle(bottom, grid.back()[i1], grid.back()[i]);
    }
    for (size_t j = 0; j + 1 < grid.size(); ++j) {
        for (int i = 0; i < segments; ++i) {
            const int i1 = (i + 1) % segments;
            quad(grid[j][i], grid[j + 1][i], grid[j + 1][i1], grid[j][i1]);
        }
    }
    smoothNormals(first);
}

// lo and hi hold x and z, so their y component is the z bound. UVs come from position rather than
// cell index, so adjoining grids with the same uvScale line up: x = -5 at scale 0.25 gives u =
// -1.25. cx and cz must be at least 1.
void MeshBuilder::grid(glm::vec2 lo, glm::vec2 hi, float y, int cx, int cz, float uvScale) {
    std::vector<uint32_t> ids;
    for (int j = 0; j <= cz; ++j) {
        for (int i = 0; i <= cx; ++i) {
            const float x = lo.x + (hi.x - lo.x) * float(i) / cx;
            const float z = lo.y + (hi.y - lo.y) * float(j) / cz;
            ids.push_back(vertex({x, y, z}, {0, 1, 0}, {x * uvScale, z * uvScale}));
        }
    }
    for (int j = 0; j < cz; ++j) {
        for (int i = 0; i < cx; ++i) {
            const uint32_t a = ids[size_t(j) * (cx + 1) + i];
            const uint32_t b = ids[size_t(j + 1) * (cx + 1) + i];
            const uint32_t c = ids[size_t(j + 1) * (cx + 1) + i + 1];
            const uint32_t d = ids[size_t(j) * (cx + 1) + i + 1];
            // Going along +z first and then +x makes the faces point up.
            quad(a, b, c, d);
        }
    }
}

// Indices of the other builder are shifted by base, the vertex count before the merge. o must be a
// different builder, since the copy loop runs up to o's own vertex count.
void MeshBuilder::append(const MeshBuilder& o, const glm::mat4& m) {
    const uint32_t base = uint32_t(positions_.size());
    for (size_t i = 0; i < o.positions_.size(); ++i) {
        positions_.push_back(transformPoint(m, o.positions_[i]));
        normals_.push_back(transformNormal(m, o.normals_[i]));
        uvs_.push_back(o.uvs_[i]);
        colors_.push_back(o.colors_[i]);
    }
    // A mirroring transform flips the facing; swap two corners to keep fronts outward.
    const bool mirrored = glm::determinant(glm::mat3(m)) < 0.0f;
    const uint32_t keep = material_;
    for (const Tri& t : o.tris_) {
        // Material indices differ between builders, so they are matched by name; index 0 there may
        // be index 3 here.
        setMaterial(o.materials_[t.material]);
        if (mirrored) {
            tris_.push_back({base + t.a, base + t.c, base + t.b, material_});
        } else {
            tris_.push_back({base + t.a, base + t.b, base + t.c, material_});
        }
    }
    material_ = keep;
}

// Runs over the triangles once per material, so each material's indices form one contiguous range:
// after 12 triangles of the first, the second starts at index 36. The builder is left unchanged.
formats::MeshData MeshBuilder::build() const {
    formats::MeshData mesh;
    // Keep only vertices some triangle uses, in first-use order per material for locality.
    std::vector<uint32_t> remap(positions_.size(), UINT32_MAX);
    for (uint32_t mat = 0; mat < materials_.size(); ++mat) {
        const uint32_t firstIndex = uint32_t(mesh.indices.size());
        for (const Tri& t : tris_) {
            if (t.material != mat) {
                continue;
            }
            for (uint32_t v : {t.a, t.b, t.c}) {
                // remap lasts across materials, so a vertex used by two of them is stored once and
                // referenced from both ranges.
                if (remap[v] == UINT32_MAX) {
                    remap[v] = uint32_t(mesh.positions.size());
                    mesh.positions.push_back(positions_[v]);
                    mesh.normals.push_back(normals_[v]);
                    mesh.uvs.push_back(uvs_[v]);
                    mesh.colors.push_back(colors_[v]);
                }
                mesh.indices.push_back(remap[v]);
            }
        }
        const uint32_t count = uint32_t(mesh.indices.size()) - firstIndex;
        // A material that was set but received no triangles gets no submesh.
        if (count > 0) {
            mesh.subMeshes.push_back({materials_[mat], firstIndex, count});
        }
    }
    mesh.updateBounds();
    return mesh;
}

} // namespace rb::tools
