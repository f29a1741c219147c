// Generated meshes, vehicle sidecars, textures and sounds: every file loads and is well formed,
// the five jeeps differ, bodies are dense enough to dent, loops and music are long enough.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/formats/image_file.h"
#include "engine/formats/mesh_file.h"
#include "engine/formats/vehicle_sidecar.h"
#include "engine/formats/wav_file.h"

using namespace rb::formats;
namespace fs = std::filesystem;

namespace {

// Tests read the generated files under this directory through the format loaders and then check
// the decoded data rather than the raw bytes. Directory scans apply the general rules to whatever
// files they find, while fixed names pick out the assets that need closer checks. The two mustLoad
// helpers record a failed load and hand back an empty object, so a test runs on until one of its
// own assertions stops it. This path is the only state the tests share, so they can run in any
// order.
const std::string kDir = RB_GENERATED_DIR;

// Searches the folder and its subfolders. The extension must include its dot, as in ".png", and is
// compared exactly. A missing folder throws from the iterator, which ends the calling test as a
// failure.
std::vector<std::string> filesWithExtension(const std::string& sub, const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(kDir + "/" + sub)) {
        if (e.path().extension() == ext) {
            out.push_back(e.path().string());
        }
    }
    // Directory iteration has no fixed order, so sorting makes failures appear in the same
    // sequence on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// Uses EXPECT because ASSERT only compiles in functions returning void. The caller therefore
// carries on with an empty mesh after a failure and must check sizes before indexing into it.
MeshData mustLoadMesh(const std::string& path) {
    auto m = loadMesh(path);
    EXPECT_TRUE(m.ok()) << m.error();
    return m.ok() ? m.take() : MeshData{};
}

// Takes the bare name: "truck" becomes Meshes/truck.json under kDir. A failed load is recorded and
// gives a default sidecar, in which wheels and anchors still have to be looked up with care.
VehicleSidecar mustLoadCar(const std::string& name) {
    auto v = loadVehicleSidecar(kDir + "/Meshes/" + name + ".json");
    EXPECT_TRUE(v.ok()) << v.error();
    return v.ok() ? v.take() : VehicleSidecar{};
}

// Signed volume by the divergence theorem: positive when triangles face outwards.
double signedVolume(const MeshData& m) {
    double v = 0.0;
    for (size_t i = 0; i < m.indices.size(); i += 3) {
        const glm::dvec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], c = m.positions[m.indices[i + 2]];
        // Each triangle and the origin span a tetrahedron of volume a . (b x c) / 6, signed by the
        // winding. For (1,0,0), (0,1,0), (0,0,1) that is 1/6; swapping two corners gives -1/6.
        // Over a closed mesh the parts outside the body cancel, so the origin's position doesn't
        // matter.
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return v;
}

} // namespace

TEST(GeneratedMeshes, EveryMeshIsWellFormed) {
    const auto files = filesWithExtension("Meshes", ".rbmesh");
    // Without a minimum, an empty folder would skip the loop and pass.
    ASSERT_GE(files.size(), 30u);
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const MeshData m = mustLoadMesh(f);
        // These size checks are fatal because the loops below index normals by vertex number.
        ASSERT_GT(m.triangleCount(), 0u);
        ASSERT_EQ(m.normals.size(), m.vertexCount());
        ASSERT_EQ(m.colors.size(), m.vertexCount());
        ASSERT_FALSE(m.subMeshes.empty());
        size_t covered = 0;
        for (const SubMesh& s : m.subMeshes) {
            EXPECT_FALSE(s.material.empty());
            covered += s.indexCount;
        }
        EXPECT_EQ(covered, m.indices.size()) << "every triangle belongs to a material";
        for (size_t i = 0; i < m.vertexCount(); ++i) {
            ASSERT_NEAR(glm::length(m.normals[i]), 1.0f, 1e-3f) << "vertex " << i;
            for (int a = 0; a < 3; ++a) {
                ASSERT_GE(m.positions[i][a], m.bounds.min[a]);
                ASSERT_LE(m.positions[i][a], m.bounds.max[a]);
            }
        }
        // Triangles face the way their vertex normals say (catches reversed winding).
        size_t agree = 0;
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            const glm::vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], c = m.positions[m.indices[i + 2]];
            // The length of this cross product is twice the triangle's area, and zero when two
            // corners coincide or all three lie on a line. It stays unnormalised since only the
            // sign of the dot product below is used.
            const glm::vec3 face = glm::cross(b - a, c - a);
            ASSERT_GT(glm::length(face), 1e-9f) << "degenerate triangle " << i / 3;
            const glm::vec3 n = m.normals[m.indices[i]] + m.normals[m.indices[i + 1]] + m.normals[m.indices[i + 2]];
            agree += glm::dot(face, n) > 0.0f;
        }
        // Up to about 3 % of the triangles may disagree with their summed vertex normals: of 1000,
        // more than 970 must agree.
        EXPECT_GT(double(agree), 0.97 * double(m.triangleCount()));
    }
}

TEST(GeneratedMeshes, FiveDistinctJeepsWithCompleteSidecars) {
    // Filled once per jeep and compared pairwise after the loop, where index 0 is carJeep1. A
    // fatal assertion inside the loop leaves the whole test, so the comparison is reached only
    // with five entries in both.
    std::vector<glm::vec3> sizes, paints;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "carJeep" + std::to_string(i);
        SCOPED_TRACE(name);
        const VehicleSidecar car = mustLoadCar(name);
        EXPECT_EQ(car.name, name);
        const MeshData body = mustLoadMesh(kDir + "/" + car.bodyMesh);
        const MeshData wheel = mustLoadMesh(kDir + "/" + car.wheelMesh);
        sizes.push_back(body.bounds.max - body.bounds.min);
        paints.push_back(car.paintColor);

        // Four wheels, mirrored left/right, resting at their radius above the ground plane.
        for (const char* w : {"FL", "FR", "RL", "RR"}) {
            // Fatal, because the lines below dereference the wheels without looking again.
            ASSERT_NE(car.wheel(w), nullptr) << w;
            EXPECT_NEAR(car.wheel(w)->centre.y, car.wheelRadius, 1e-3f) << w;
        }
        EXPECT_NEAR(car.wheel("FL")->centre.x, -car.wheel("FR")->centre.x, 1e-3f);
        // The front of the car points along +Z, so front wheels have the larger z.
        EXPECT_GT(car.wheel("FL")->centre.z, car.wheel("RL")->centre.z);
        EXPECT_TRUE(car.wheel("FL")->steered);
        EXPECT_FALSE(car.wheel("RL")->steered);
        // The wheel mesh has the sidecar's radius and width, axle along X.
        EXPECT_NEAR(wheel.bounds.max.y, car.wheelRadius, 0.01f);
        EXPECT_NEAR(wheel.bounds.max.x - wheel.bounds.min.x, car.wheelWidth, 0.08f);

        // The collision box holds the body, give or take mirrors, bumpers and bars.
        const glm::vec3 lo = car.collisionCentre - car.collisionSize * 0.5f, hi = car.collisionCentre + car.collisionSize * 0.5f;
        for (int a = 0; a < 3; ++a) {
            EXPECT_GT(body.bounds.min[a], lo[a] - 0.45f) << "axis " << a;
            EXPECT_LT(body.bounds.max[a], hi[a] + 0.45f) << "axis " << a;
        }
        EXPECT_GT(car.mass, 800.0f);
        EXPECT_LT(car.mass, 4000.0f);
        for (const char* anchor : {"Main_Camera_OnBoard", "Main_Camera_WheelRL", "Main_Camera_Bottom_Right"}) {
            ASSERT_EQ(car.anchors.count(anchor), 1u) << anchor;
            const VehicleAnchor& a = car.anchors.at(anchor);
            for (int k = 0; k < 3; ++k) {
                // Angles are stored in [0, 360), so a turn of -10 degrees has to appear as 350.
                EXPECT_GE(a.euler[k], 0.0f);
                EXPECT_LT(a.euler[k], 360.0f);
            }
        }
        // The on-board camera sits inside the cabin, the emitters inside the body's box.
        const glm::vec3 eye = car.anchors.at("Main_Camera_OnBoard").position;
        EXPECT_TRUE(eye.x > lo.x && eye.x < hi.x && eye.y > lo.y && eye.y < hi.y && eye.z > lo.z && eye.z < hi.z);
        for (const glm::vec3& e : {car.fireEmitter, car.smokeEmitter}) {
            // Emitters may stick out 0.2 above the top of the box, but not through its other
            // sides.
            EXPECT_TRUE(e.x > lo.x && e.x < hi.x && e.y > lo.y && e.y < hi.y + 0.2f && e.z > lo.z && e.z < hi.z);
        }

        // Dense, even painted panels so dents show: a few thousand vertices, short edges.
        EXPECT_GE(body.vertexCount(), 3000u);
        // A body wound inside out would give a negative volume, so this checks the winding as well
        // as the bulk.
        EXPECT_GT(signedVolume(body), 1.0);
        std::vector<float> edges;
        for (const SubMesh& s : body.subMeshes) {
            if (s.material != "paint") {
                continue;
            }
            for (uint32_t k = s.firstIndex; k < s.firstIndex + s.indexCount; k += 3) {
                for (int e = 0; e < 3; ++e) {
                    // The modulo closes the triangle: corners 0-1, 1-2 and 2-0. An edge shared by
                    // two triangles is counted twice.
                    edges.push_back(glm::length(body.positions[body.indices[k + e]] - body.positions[body.indices[k + (e + 1) % 3]]));
                }
            }
        }
        ASSERT_FALSE(edges.empty()) << "no paint";
        std::sort(edges.begin(), edges.end());
        // The list is sorted and not empty, so both indices are valid: with 2000 edges the median
        // is entry 1000 and the 95th percentile entry 1900.
        EXPECT_LT(edges[edges.size() / 2], 0.13f) << "median paint edge";
        EXPECT_LT(edges[edges.size() * 95 / 100], 0.25f) << "95th percentile paint edge";
        // The set merges repeated names, so a material split over several submeshes still counts
        // once. Materials beyond the four required ones are allowed.
        std::set<std::string> materials;
        for (const SubMesh& s : body.subMeshes) {
            materials.insert(s.material);
        }
        for (const char* m : {"paint", "glass", "trim", "lights"}) {
            EXPECT_EQ(materials.count(m), 1u) << m;
        }
    }
    // Visibly distinct: every pair differs in proportions and in paint.
    for (size_t a = 0; a < 5; ++a) {
        for (size_t b = a + 1; b < 5; ++b) {
            const glm::vec3 d = glm::abs(sizes[a] - sizes[b]);
            // One axis is enough to tell two jeeps apart: equal width and length with a height
            // difference of 0.1 passes.
            EXPECT_GT(std::max({d.x, d.y, d.z}), 0.08f) << "jeeps " << a + 1 << " and " << b + 1 << " share a shape";
            EXPECT_GT(glm::length(paints[a] - paints[b]), 0.15f) << "jeeps " << a + 1 << " and " << b + 1 << " share a paint";
        }
    }
}

TEST(GeneratedMeshes, TrafficTruckAndTrailerHaveSidecars) {
    const VehicleSidecar truck = mustLoadCar("truck");
    EXPECT_EQ(truck.wheels.size(), 4u);
    EXPECT_EQ(truck.anchors.count("Main_Camera_OnBoard"), 1u);
    const VehicleSidecar trailer = mustLoadCar("trailer");
    EXPECT_EQ(trailer.wheels.size(), 2u);
    ASSERT_EQ(trailer.anchors.count("Hitch"), 1u);
    // The hitch must lie in front of the collision box: with centre z 0 and length 8 that means
    // beyond z = 4.
    EXPECT_GT(trailer.anchors.at("Hitch").position.z, trailer.collisionCentre.z + trailer.collisionSize.z * 0.5f);
    for (const VehicleSidecar* v : {&truck, &trailer}) {
        mustLoadMesh(kDir + "/" + v->bodyMesh);
        mustLoadMesh(kDir + "/" + v->wheelMesh);
    }
}

TEST(GeneratedTextures, EveryPngLoadsAndGroundTexturesTile) {
    const auto files = filesWithExtension("Textures", ".png");
    ASSERT_GE(files.size(), 40u);
    for (const std::string& f : files) {
        auto img = loadPng(f);
        ASSERT_TRUE(img.ok()) << img.error();
        EXPECT_LE(img.value().width, 1024u) << f;
    }
    // Tiling: the seam between the last and the first column/row is no harsher than the inside.
    for (const char* name : {"grass", "dirt", "mud", "snow", "asphalt", "rock", "water", "concrete"}) {
        auto img = loadPng(kDir + "/Textures/" + name + ".png", 3);
        ASSERT_TRUE(img.ok()) << img.error();
        const Image& m = img.value();
        // Sums the absolute differences of three channels, matching the 3 passed to loadPng.
        // Pixels (10, 20, 30) and (13, 18, 30) differ by 5.
        auto diff = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
            double d = 0.0;
            for (int c = 0; c < 3; ++c) {
                d += std::fabs(double(m.pixel(x0, y0)[c]) - double(m.pixel(x1, y1)[c]));
            }
            return d;
        };
        double seam = 0.0, inside = 0.0;
        // i is the row for the left/right seam and the column for the top/bottom one, so the loop
        // counts on the width being no smaller than the height.
        for (uint32_t i = 0; i < m.height; ++i) {
            seam += diff(m.width - 1, i, 0, i) + diff(i, m.height - 1, i, 0);
            // The reference is the pair of neighbouring columns and rows at the middle. It covers
            // as many pixel pairs as the seam, so the two sums compare directly.
            inside += diff(m.width / 2 - 1, i, m.width / 2, i) + diff(i, m.height / 2 - 1, i, m.height / 2);
        }
        // The constant keeps nearly uniform textures from failing when the inside sum is close to
        // zero. An inside sum of 1000 allows a seam below 1700.
        EXPECT_LT(seam, inside * 1.6 + 100.0) << name << " does not tile";
    }
    for (const char* sprite : {"lever_4wd", "lever_4l", "compass_arrow", "coin", "icon_pause", "button_normal"}) {
        auto img = loadPng(kDir + "/Textures/UI/" + std::string(sprite) + ".png");
        ASSERT_TRUE(img.ok()) << img.error();
        EXPECT_EQ(img.value().channels, 4u) << sprite << " needs transparency";
    }
    // The two lever pictures must not be the same picture.
    EXPECT_NE(loadPng(kDir + "/Textures/UI/lever_4wd.png").value().pixels, loadPng(kDir + "/Textures/UI/lever_4l.png").value().pixels);
}

TEST(GeneratedSounds, FormatLengthsAndSeamlessLoops) {
    for (const std::string& f : filesWithExtension("Sounds", ".wav")) {
        auto s = loadWav(f);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(s.value().sampleRate, 44100u) << f;
        EXPECT_GT(s.value().frameCount(), 1000u) << f;
    }
    for (int i = 1; i <= 3; ++i) {
        auto music = loadWav(kDir + "/Sounds/music_" + std::to_string(i) + ".wav");
        ASSERT_TRUE(music.ok()) << music.error();
        EXPECT_GE(music.value().durationSeconds(), 30.0) << i;
        // Samples take two bytes each, so the limit of 8,388,608 bytes allows 4,194,304 samples,
        // about 95 seconds of mono at 44100 Hz.
        EXPECT_LE(music.value().samples.size() * 2, 8u << 20) << "music file too large";
    }
    for (const char* loop : {"engine_loop", "skid_loop"}) {
        auto s = loadWav(kDir + "/Sounds/" + std::string(loop) + ".wav");
        ASSERT_TRUE(s.ok()) << s.error();
        const auto& v = s.value().samples;
        double mean = 0.0;
        // n samples have n - 1 steps between them, hence the start at 1 and the divisor below.
        for (size_t i = 1; i < v.size(); ++i) {
            mean += std::fabs(double(v[i]) - double(v[i - 1]));
        }
        mean /= double(v.size() - 1);
        // Wrapping from the last sample to the first is an ordinary step, not a click.
        EXPECT_LT(std::fabs(double(v.front()) - double(v.back())), 3.0 * mean) << loop;
    }
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(loadWav(kDir + "/Sounds/crash_" + std::to_string(i) + ".wav").ok());
    }
    EXPECT_TRUE(loadWav(kDir + "/Sounds/ui_click.wav").ok());
}
