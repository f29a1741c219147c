// The generated landscape: size, drivable roads, flat gas-station pads, lakes below the water
// level, snow up high, and every placement in the layout standing on the terrain.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/formats/heightfield_file.h"
#include "engine/formats/image_file.h"
#include "engine/formats/landscape_layout.h"

using namespace rb::formats;

namespace {

// The height field and the layout are loaded once for the suite, and the tests then only read
// them, holding what the layout claims against what the terrain says. The accessors dereference
// shared pointers, so the suite setup has to succeed first. Most checks go through two helpers:
// one ties a 3D point to the surface, the other measures how far a ground point is from the roads.
// Heights are y and the ground plane is x/z, so the second component of a 2D vector holds world z.
// The ground layer image is loaded separately by the last test.
constexpr float kDrivableGrade = 0.2f; // 20 %: any of the jeeps climbs this in low range with ease

// The data is static because the framework builds a new fixture object for each test; members
// would mean loading both files again every time.
class Landscape : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string dir = RB_GENERATED_DIR;
        auto f = loadHeightfield(dir + "/Terrain/landscape.rbheight");
        ASSERT_TRUE(f.ok()) << f.error();
        // The load result ends with this function, so its value moves to the heap and lives until
        // TearDownTestSuite.
        field_ = new Heightfield(f.take());
        auto l = loadLandscapeLayout(dir + "/Terrain/landscape_layout.json");
        ASSERT_TRUE(l.ok()) << l.error();
        layout_ = new LandscapeLayout(l.take());
    }
    static void TearDownTestSuite() {
        // Deleting null is harmless, so this also works when setup stopped between the two loads.
        // Resetting the pointers lets a repeated run start from null.
        delete field_;
        delete layout_;
        field_ = nullptr;
        layout_ = nullptr;
    }

    static const Heightfield& field() { return *field_; }
    static const LandscapeLayout& layout() { return *layout_; }

    // The checks are non-fatal, so a loop over placements reports every one that is off. Heights
    // may differ from the surface by 5 cm; `what` only labels the message.
    static void expectOnTerrain(const glm::vec3& p, const std::string& what) {
        EXPECT_TRUE(field().contains(p.x, p.z)) << what << " lies outside the terrain";
        EXPECT_NEAR(p.y, field().heightAt(p.x, p.z), 0.05f) << what << " at (" << p.x << ", " << p.z << ")";
    }

    // Distance in x/z from p to the nearest segment of any road polyline.
    static float distanceToRoad(glm::vec2 p) {
        // Also the result when there are no segments at all, which reads as very far from a road.
        float best = 1e9f;
        for (const LayoutRoad& r : layout().roads) {
            const size_t n = r.points.size();
            // An open road of 4 points has 3 segments (i = 0 to 2); a closed one has a fourth,
            // where the modulo joins point 3 back to point 0. Adding to i instead of subtracting
            // from n keeps the unsigned arithmetic from wrapping on an empty road.
            for (size_t i = 0; i + 1 < n + (r.closed ? 1 : 0); ++i) {
                const glm::vec2 a(r.points[i].x, r.points[i].z), b(r.points[(i + 1) % n].x, r.points[(i + 1) % n].z);
                const glm::vec2 ab = b - a;
                // t is how far along the segment p projects, clamped to its ends. From (0,0) to
                // (10,0), p = (4,3) gives t = 0.4 and distance 3, while p = (14,3) is clamped to t
                // = 1 and gives distance 5. The lower bound on the divisor prevents 0/0 when two
                // points coincide; the distance is then taken to that point.
                const float t = std::clamp(glm::dot(p - a, ab) / std::max(glm::dot(ab, ab), 1e-6f), 0.0f, 1.0f);
                best = std::min(best, glm::length(p - (a + ab * t)));
            }
        }
        return best;
    }

private:
    static Heightfield* field_;
    static LandscapeLayout* layout_;
};

Heightfield* Landscape::field_ = nullptr;
LandscapeLayout* Landscape::layout_ = nullptr;

} // namespace

TEST_F(Landscape, CoversAtLeastASquareKilometreAndMatchesTheLayout) {
    EXPECT_GE(field().sizeX() * field().sizeZ(), 1.0e6f);
    EXPECT_FLOAT_EQ(layout().sizeX, field().sizeX());
    EXPECT_FLOAT_EQ(layout().cellSize, field().cellSize);
    EXPECT_FLOAT_EQ(layout().minCorner.x, field().originX);
    // minCorner is a ground-plane vector, so its y is matched with the z origin.
    EXPECT_FLOAT_EQ(layout().minCorner.y, field().originZ);
    // The world's origin is the middle of the map.
    EXPECT_NEAR(field().originX + field().sizeX() * 0.5f, 0.0f, 1e-3f);
    EXPECT_NEAR(field().originZ + field().sizeZ() * 0.5f, 0.0f, 1e-3f);
    // Real relief: hills and valleys, not a plain.
    EXPECT_GT(field().maxHeight - field().minHeight, 50.0f);
}

TEST_F(Landscape, RoadsAreDrivableAlongAndFlatAcross) {
    ASSERT_GE(layout().roads.size(), 2u);
    // Counts samples so that roads with hardly any points can't pass by skipping the loops.
    int checked = 0;
    for (const LayoutRoad& road : layout().roads) {
        ASSERT_GT(road.width, 4.0f) << road.name;
        const size_t n = road.points.size();
        for (size_t i = 0; i + 1 < n + (road.closed ? 1 : 0); ++i) {
            const glm::vec3 a = road.points[i], b = road.points[(i + 1) % n];
            // Neighbouring road points must differ in x/z, since normalising a zero vector gives
            // NaN.
            const glm::vec2 dir = glm::normalize(glm::vec2(b.x - a.x, b.z - a.z));
            // The direction turned a quarter turn in the ground plane: (0, 1) becomes (1, 0).
            const glm::vec2 across(dir.y, -dir.x);
            const float len = glm::length(glm::vec2(b.x - a.x, b.z - a.z));
            for (float s = 0.0f; s < len; s += 2.0f) {
                const glm::vec2 c = glm::vec2(a.x, a.z) + dir * s;
                // The slope is measured over a full 2 m even at the end of a segment, where the
                // second point may lie past the corner. A rise of 0.3 gives 0.15 and passes; 0.5
                // gives 0.25 and fails.
                const glm::vec2 ahead = c + dir * 2.0f;
                const float along = std::fabs(field().heightAt(ahead.x, ahead.y) - field().heightAt(c.x, c.y)) / 2.0f;
                ASSERT_LE(along, kDrivableGrade) << road.name << " too steep at (" << c.x << ", " << c.y << ")";
                // Measures one metre inside each edge. The width check above keeps this over 1, so
                // the division below is never by zero. A road 8 wide is probed 6 apart and may
                // differ by 0.72 in height.
                const float halfInner = road.width * 0.5f - 1.0f;
                const glm::vec2 l = c - across * halfInner, r = c + across * halfInner;
                const float cross = std::fabs(field().heightAt(l.x, l.y) - field().heightAt(r.x, r.y)) / (2.0f * halfInner);
                ASSERT_LE(cross, 0.12f) << road.name << " tilts across at (" << c.x << ", " << c.y << ")";
                ASSERT_GT(field().heightAt(c.x, c.y), layout().waterLevel + 1.0f) << road.name << " under water";
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST_F(Landscape, GasStationPadsAreFlatAndBesideARoad) {
    ASSERT_GE(layout().gasStations.size(), 2u);
    for (const LayoutGasStation& g : layout().gasStations) {
        expectOnTerrain(g.position, "gas station");
        // The outermost metre of the pad is left out of the flatness check. For a pad radius of 10
        // the offsets run from -9 to 9, and the circle test drops corners such as (9, 9).
        const float r = g.padRadius - 1.0f;
        for (float dz = -r; dz <= r; dz += 1.0f) {
            for (float dx = -r; dx <= r; dx += 1.0f) {
                if (dx * dx + dz * dz <= r * r) {
                    ASSERT_NEAR(field().heightAt(g.position.x + dx, g.position.z + dz), g.position.y, 0.05f)
                        << "pad not flat at offset (" << dx << ", " << dz << ")";
                }
            }
        }
        // Distance is measured from the pad's centre to the road's centre line, so a pad of radius
        // 10 must lie within 16 of it.
        EXPECT_LT(distanceToRoad({g.position.x, g.position.z}), g.padRadius + 6.0f);
        // The trigger volume sits on the pad.
        EXPECT_NEAR(g.triggerCentre.x, g.position.x, 0.01f);
        EXPECT_GT(g.triggerSize.x * g.triggerSize.z, 50.0f);
    }
}

TEST_F(Landscape, LakesLieBelowTheWaterLevelAndNothingElseDoes) {
    ASSERT_GE(layout().lakes.size(), 1u);
    const float w = layout().waterLevel;
    for (const LayoutLake& lake : layout().lakes) {
        // A lake's centre is given at the surface, not at the bottom.
        EXPECT_FLOAT_EQ(lake.centre.y, w);
        // The middle of every lake is water, at least a metre deep.
        EXPECT_LT(field().heightAt(lake.centre.x, lake.centre.z), w - 1.0f);
        // Probes both axes of the ellipse out to about 80 % of its radii, leaving out the shore
        // where the ground comes up to the water.
        for (float t = -0.8f; t <= 0.8f; t += 0.1f) {
            EXPECT_LT(field().heightAt(lake.centre.x + t * lake.radiusX, lake.centre.z), w);
            EXPECT_LT(field().heightAt(lake.centre.x, lake.centre.z + t * lake.radiusZ), w);
        }
    }
    // Every sample below the water level belongs to a lake's box: no stray puddles.
    for (uint32_t z = 0; z < field().depth; ++z) {
        for (uint32_t x = 0; x < field().width; ++x) {
            const glm::vec3 p = field().samplePosition(x, z);
            // A sample exactly at the water level counts as dry.
            if (p.y >= w) {
                continue;
            }
            // The lake box is two-dimensional, so min.y and max.y are compared with world z.
            const bool inLake = std::any_of(layout().lakes.begin(), layout().lakes.end(), [&](const LayoutLake& k) {
                return p.x >= k.min.x && p.x <= k.max.x && p.z >= k.min.y && p.z <= k.max.y;
            });
            ASSERT_TRUE(inLake) << "water outside every lake at (" << p.x << ", " << p.z << ")";
        }
    }
}

TEST_F(Landscape, SnowCoversAHighAreaTheMountainRoadReaches) {
    const LayoutBox& s = layout().snow;
    EXPECT_GT(s.max.x - s.min.x, 60.0f);
    EXPECT_GT(s.max.z - s.min.z, 60.0f);
    // Unlike a lake's box, this one is three-dimensional and its min.y is a height. The 0.01
    // leaves room for rounding.
    EXPECT_GE(s.min.y, layout().snowLine - 0.01f);
    EXPECT_GT(layout().snowLine, layout().waterLevel + 40.0f);
    // Some road ends inside the snow area.
    bool reached = false;
    for (const LayoutRoad& r : layout().roads) {
        for (const glm::vec3& p : r.points) {
            // One point is enough, and it need not be the road's last. It must lie strictly inside
            // the box in x/z but may be up to 2 below the snow line.
            reached |= p.x > s.min.x && p.x < s.max.x && p.z > s.min.z && p.z < s.max.z && p.y >= layout().snowLine - 2.0f;
        }
    }
    EXPECT_TRUE(reached);
}

TEST_F(Landscape, PlacementsStandOnTheTerrain) {
    ASSERT_FALSE(layout().spawns.empty());
    for (const LayoutPlacement& s : layout().spawns) {
        expectOnTerrain(s.position, "spawn");
        EXPECT_LT(distanceToRoad({s.position.x, s.position.z}), 4.0f) << "spawn off the road";
        EXPECT_GE(s.yaw, 0.0f);
        EXPECT_LT(s.yaw, 360.0f);
    }
    expectOnTerrain(layout().track.start.position, "start gate");
    expectOnTerrain(layout().track.finish.position, "finish gate");
    for (const LayoutCircle& m : layout().mud) {
        expectOnTerrain(m.centre, "mud patch");
        EXPECT_GT(m.radius, 2.0f);
    }
    for (const LayoutMission& m : layout().missions) {
        expectOnTerrain(m.start, "mission start");
        expectOnTerrain(m.target, "mission target");
        expectOnTerrain(m.end, "mission end");
    }
    for (const glm::vec3& p : layout().trafficRoute) {
        expectOnTerrain(p, "traffic waypoint");
    }
    ASSERT_GE(layout().trees.size(), 300u);
    ASSERT_GE(layout().rocks.size(), 30u);
    // Trees and rocks have the same element type, so pointers to both lists let one loop apply the
    // same rules without copying them.
    for (const auto* props : {&layout().trees, &layout().rocks}) {
        for (const LayoutProp& t : *props) {
            expectOnTerrain(t.position, "prop");
            ASSERT_GT(t.position.y, layout().waterLevel) << "prop in the water";
            // Measured from the road's centre line, not its edge.
            ASSERT_GT(distanceToRoad({t.position.x, t.position.z}), 4.5f) << "prop on a road at " << t.position.x << ", " << t.position.z;
            ASSERT_GE(t.kind, 0);
            ASSERT_LE(t.kind, 2);
        }
    }
}

TEST_F(Landscape, TimedTrackRunsAlongARoadBetweenDistinctGates) {
    const LayoutTrack& t = layout().track;
    EXPECT_EQ(t.start.tag, "Start");
    EXPECT_EQ(t.finish.tag, "Finish");
    // This is the straight line between the gates; the length below is the driven distance.
    EXPECT_GT(glm::length(t.finish.position - t.start.position), 100.0f);
    EXPECT_GT(t.length, 300.0f);
    EXPECT_GT(t.timeToWin, t.length / 25.0f); // not faster than 90 km/h on average
    // Together with the line above this bounds the average speed between 4 and 25 m/s: a track of
    // 1000 m needs a limit between 40 and 250 seconds.
    EXPECT_LT(t.timeToWin, t.length / 4.0f);
    EXPECT_LT(distanceToRoad({t.start.position.x, t.start.position.z}), 1.0f);
    EXPECT_LT(distanceToRoad({t.finish.position.x, t.finish.position.z}), 1.0f);
    ASSERT_GE(t.path.size(), 10u);
    for (const glm::vec3& p : t.path) {
        EXPECT_LT(distanceToRoad({p.x, p.z}), 1.0f);
    }
    // Gates span the road.
    for (const LayoutRoad& r : layout().roads) {
        // The start gate is held against every road, so it must be at least as wide as the widest
        // one.
        EXPECT_GE(t.start.width, r.width);
    }
}

TEST_F(Landscape, GroundLayerMapWeightsAddUpAndFollowTheFeatures) {
    auto img = loadPng(std::string(RB_GENERATED_DIR) + "/Terrain/landscape_splat.png");
    ASSERT_TRUE(img.ok()) << img.error();
    const Image& m = img.value();
    ASSERT_EQ(m.channels, 4u);
    ASSERT_GE(m.width, 512u);
    for (uint32_t y = 0; y < m.height; ++y) {
        for (uint32_t x = 0; x < m.width; ++x) {
            const uint8_t* p = m.pixel(x, y);
            // The four channels are shares of one whole, so (200, 55, 0, 0) is valid and (200, 60,
            // 0, 0) is not.
            ASSERT_EQ(int(p[0]) + p[1] + p[2] + p[3], 255) << "at texel " << x << ", " << y;
        }
    }
    // Row y covers world z from minCorner.y; column x covers world x from minCorner.x.
    auto texel = [&](float wx, float wz) {
        const uint32_t x = uint32_t((wx - layout().minCorner.x) / layout().sizeX * float(m.width));
        const uint32_t y = uint32_t((wz - layout().minCorner.y) / layout().sizeZ * float(m.height));
        return m.pixel(std::min(x, m.width - 1), std::min(y, m.height - 1));
    };
    const glm::vec3 spawn = layout().spawns[0].position;
    // Channel 1 holds dirt, 2 mud and 3 snow. Over 200 of 255 means the layer clearly dominates.
    EXPECT_GT(texel(spawn.x, spawn.z)[1], 200) << "road is not dirt";
    for (const LayoutCircle& mud : layout().mud) {
        EXPECT_GT(texel(mud.centre.x, mud.centre.z)[2], 150) << "mud patch not muddy";
    }
    const LayoutBox& s = layout().snow;
    int snowy = 0, total = 0;
    for (float z = s.min.z; z <= s.max.z; z += 4.0f) {
        for (float x = s.min.x; x <= s.max.x; x += 4.0f) {
            // Ground less than 6 above the snow line is not counted, so a gradual transition there
            // doesn't lower the share.
            if (field().heightAt(x, z) > layout().snowLine + 6.0f) {
                ++total;
                snowy += texel(x, z)[3] > 128;
            }
        }
    }
    ASSERT_GT(total, 50);
    // Integer arithmetic: of 100 samples, at least 81 must be mostly snow. The minimum above keeps
    // the share from resting on a handful of them.
    EXPECT_GT(snowy, total * 8 / 10);
}
