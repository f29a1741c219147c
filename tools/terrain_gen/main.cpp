// Landscape generator: a 1024 m square of hills and valleys with carved dirt roads, lakes, mud,
// a snowy plateau, gas-station pads and a timed track; writes Terrain/* into the generated folder.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/formats/heightfield_file.h"
#include "engine/formats/image_file.h"
#include "engine/formats/landscape_layout.h"
#include "toolkit/noise.h"
#include "toolkit/rng.h"
#include "toolkit/spline.h"
#include "toolkit/tool_main.h"

namespace {

using namespace rb;
using namespace rb::tools;
using glm::vec2;
using glm::vec3;

// ---------------------------------------------------------------------------------------------
// [SECTION] Fixed design of the map. World origin is the map's centre; +X east, +Z north.
// ---------------------------------------------------------------------------------------------
constexpr uint32_t kSeed = 0x52494447u; // terrain noise seed
// One more sample than cells, so both edges of the map carry samples and sample 256 falls exactly
// on the world origin. kHalf must stay equal to (kSamples - 1) * kCell / 2, since the conversions
// between world and grid rely on it.
constexpr int kSamples = 513;           // 512 cells of 2 m: 1024 m x 1024 m
constexpr float kCell = 2.0f;
constexpr float kHalf = 512.0f;
constexpr float kWaterLevel = 30.0f;
constexpr float kRoadHalfWidth = 4.0f;
constexpr float kShoulder = 9.0f;
constexpr float kMaxGrade = 0.11f; // rise per metre along any road
constexpr float kPadRadius = 14.0f;
// Texels are finer than height cells, and stampRoad tells the two grids apart by comparing the
// cell size with kCell.
constexpr int kSplatSize = 1024; // 1 m per ground-layer texel

struct LakeDesign {
    vec2 centre;
    vec2 radii;
    float depth;
};
// Centres and radii are in world metres. The depth is how far the bed lies under kWaterLevel at
// the middle, so the first bowl aims for 24 m there.
const LakeDesign kLakes[] = {
    {{-120.0f, -150.0f}, {85.0f, 58.0f}, 6.0f},
    {{425.0f, -150.0f}, {38.0f, 30.0f}, 3.5f},
};

const vec2 kMountainCentre{330.0f, 350.0f};
constexpr float kPlateauRadius = 58.0f;
// A target, not a promise: generate() lowers it when the mountain road is too short to climb that
// far within the grade limit.
constexpr float kPlateauWanted = 100.0f;

struct RoadDesign {
    const char* name;
    bool closed;
    std::vector<vec2> controls;
};

// The main loop, a climb to the snowy plateau and a winding stage used for the timed run.
std::vector<RoadDesign> roadDesigns() {
    // The order is fixed, because generate() and fillLayout() pick the roads by index 0, 1 and 2.
    // The mountain road starts on a control point of the loop, {60, 330}, and the stage starts and
    // ends on two others, {180, -330} and {-280, 265}. Move such a point in both lists, or the
    // junction comes apart.
    return {
        {"loop",
         true,
         {{0, -360},
          {180, -330},
          {320, -220},
          {365, -40},
          {330, 140},
          {230, 255},
          {60, 330},
          {-120, 340},
          {-280, 265},
          {-372, 100},
          {-385, -80},
          {-300, -255},
          {-160, -352}}},
        {"mountain", false, {{60, 330}, {115, 418}, {230, 462}, {375, 455}, {452, 385}, {440, 300}, {382, 318}}},
        {"stage", false, {{180, -330}, {140, -232}, {212, -132}, {130, -52}, {172, 58}, {62, 122}, {-28, 62}, {-62, 162}, {-172, 202}, {-280, 265}}},
    };
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Grid helpers
// ---------------------------------------------------------------------------------------------
struct Grid {
    std::vector<float> h = std::vector<float>(size_t(kSamples) * kSamples, 0.0f);
    // Rows run along z, so a neighbour in z is kSamples entries away. The indices are not checked;
    // callers must stay within 0 to kSamples - 1.
    float& at(int x, int z) { return h[size_t(z) * kSamples + x]; }
    float at(int x, int z) const { return h[size_t(z) * kSamples + x]; }
    static vec2 world(int x, int z) { return {-kHalf + float(x) * kCell, -kHalf + float(z) * kCell}; }
    // Bilinear height at a world position, where p.y holds world z. Positions off the map are
    // clamped to its edge. The base cell is capped at 511, so on the far edge the weight becomes 1
    // and x0 + 1 still points at the last sample.
    float sample(vec2 p) const {
        const float fx = std::clamp((p.x + kHalf) / kCell, 0.0f, float(kSamples - 1));
        const float fz = std::clamp((p.y + kHalf) / kCell, 0.0f, float(kSamples - 1));
        const int x0 = std::min(int(fx), kSamples - 2), z0 = std::min(int(fz), kSamples - 2);
        const float tx = fx - float(x0), tz = fz - float(z0);
        return (at(x0, z0) * (1 - tx) + at(x0 + 1, z0) * tx) * (1 - tz) + (at(x0, z0 + 1) * (1 - tx) + at(x0 + 1, z0 + 1) * tx) * tz;
    }
};

// Outside a band of k the result is exactly the larger input; inside it the corner is rounded
// upwards. The bulge is largest at a == b, where it adds k / 4: with k = 6, two equal heights of
// 33.5 give 35.
float smoothMax(float a, float b, float k) {
    const float hh = std::clamp(0.5f + 0.5f * (a - b) / k, 0.0f, 1.0f);
    return b + (a - b) * hh + k * hh * (1.0f - hh);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Base terrain: rolling fbm hills, a mountain in the north-east, a soft floor above water
// ---------------------------------------------------------------------------------------------
float baseHeight(vec2 p) {
    // Three layers of noise, from broad hills to small bumps, are added to a 50 m base. The
    // smoothMax at the end never returns less than 33.5 m, so all ground starts above the water
    // and lakes appear where carveLakes digs them.
    float h = 50.0f;
    h += 30.0f * fbm(p.x / 330.0f, p.y / 330.0f, kSeed, {4, 2.0f, 0.5f, 0});
    h += 15.0f * fbm(p.x / 105.0f + 17.0f, p.y / 105.0f - 3.0f, kSeed + 1, {4, 2.0f, 0.5f, 0});
    h += 1.5f * fbm(p.x / 23.0f, p.y / 23.0f, kSeed + 2, {3, 2.0f, 0.5f, 0});
    // Mountain: a broad dome with ridged shoulders.
    const float r = glm::length(p - kMountainCentre);
    // A Gaussian with a spread of 150 m: the dome keeps 61% of its strength 150 m from the centre
    // and 14% at 300 m, so the ridges multiplied by it fade out with it.
    const float dome = std::exp(-(r * r) / (2.0f * 150.0f * 150.0f));
    const float ridge = ridged(p.x / 140.0f, p.y / 140.0f, kSeed + 3, {4, 2.0f, 0.5f, 0});
    h += dome * (40.0f + 14.0f * ridge);
    // A northern ridge line that makes the top edge of the map high country.
    h += 16.0f * smoothstep(250.0f, 480.0f, p.y) * (0.6f + 0.4f * ridge);
    // Keep dry land dry: lakes are carved on purpose later.
    return smoothMax(h, kWaterLevel + 3.5f, 6.0f);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Roads: sampled centrelines with a smooth, grade-limited height profile
// ---------------------------------------------------------------------------------------------
struct Pin {
    float distance; // along the road
    float height;   // fixed height there
    float flatHalf; // the profile stays exactly flat within this distance of the pin
};

struct Road {
    std::string name;
    bool closed = false;
    std::vector<PathSample> samples; // every 1 m
    std::vector<float> profile;      // road surface height per sample
    // On a closed road the last sample is one step short of the first, so the closing metre is
    // added. This matches the 1 m spacing that generate() asks of samplePath.
    float length() const { return samples.empty() ? 0.0f : samples.back().distance + (closed ? 1.0f : 0.0f); }
    // Turns a distance into the nearest sample, using the real spacing of the samples. A closed
    // road wraps in both directions, hence the double modulo: with 2400 samples 1 m apart, -60
    // becomes index 2340. An open road stops at its ends.
    size_t indexAt(float d) const {
        const float step = samples.size() > 1 ? samples[1].distance : 1.0f;
        long i = std::lround(d / step);
        const long n = long(samples.size());
        if (closed) {
            i = ((i % n) + n) % n;
        }
        return size_t(std::clamp(i, 0l, n - 1));
    }
    // Valid once buildProfile has filled the profile. The 2D y of the path becomes world z, and
    // the height is that of the road surface, not of the terrain grid.
    vec3 point(float d) const {
        const size_t i = indexAt(d);
        return {samples[i].point.x, profile[i], samples[i].point.y};
    }
    vec2 tangent(float d) const { return samples[indexAt(d)].tangent; }
};

// Along-road distance between samples i and j (shortest way round on a loop).
float arcBetween(const Road& r, size_t i, size_t j) {
    // On a 2000 m loop, samples at 10 m and 1990 m differ by 1980 m, but the way across the seam
    // is 20 m, and that is what is returned.
    const float d = std::fabs(r.samples[i].distance - r.samples[j].distance);
    return r.closed ? std::min(d, r.length() - d) : d;
}

// Heights follow the smoothed ground, are pinned at junctions and flat spots, and never climb
// faster than kMaxGrade: the mean of the lower and upper grade envelopes keeps both bounds.
void buildProfile(Road& road, const Grid& ground, const std::vector<Pin>& pins) {
    // Works in four steps: sample the ground, average it along the road, clamp it to the pins,
    // then limit the grade. The ground must already hold the lakes and, for the mountain road, the
    // plateau, because later changes to the grid do not reach the profile.
    const size_t n = road.samples.size();
    std::vector<float> raw(n), smooth(n);
    for (size_t i = 0; i < n; ++i) {
        raw[i] = ground.sample(road.samples[i].point);
    }
    // Averages up to 91 samples, about 45 m to either side. Near the ends of an open road the
    // missing neighbours are left out and count shrinks, so the mean is not dragged towards zero.
    const int window = 45;
    for (size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        int count = 0;
        for (int k = -window; k <= window; ++k) {
            long j = long(i) + k;
            if (road.closed) {
                j = ((j % long(n)) + long(n)) % long(n);
            } else if (j < 0 || j >= long(n)) {
                continue;
            }
            sum += raw[size_t(j)];
            ++count;
        }
        smooth[i] = sum / float(count);
    }
    // Clamp into the flat-topped cones around each pin (each cone is itself grade-limited).
    for (size_t i = 0; i < n; ++i) {
        for (const Pin& p : pins) {
            const size_t pi = road.indexAt(p.distance);
            // Within flatHalf the reach is zero, which forces the pin's exact height. Farther out
            // the allowed band widens at the grade limit: with flatHalf 20, a sample 70 m away may
            // differ by 50 * 0.11 = 5.5 m. Where two pins' bands do not overlap, the later pin in
            // the list decides.
            const float reach = std::max(0.0f, arcBetween(road, i, pi) - p.flatHalf) * kMaxGrade;
            smooth[i] = std::clamp(smooth[i], p.height - reach, p.height + reach);
        }
    }
    const float step = road.samples.size() > 1 ? road.samples[1].distance : 1.0f;
    const float rise = kMaxGrade * step;
    // The lower envelope cuts peaks down until no step exceeds rise; the upper one fills dips up
    // to the same limit. Take heights 50 and 52 one metre apart: the lower gives 50 and 50.11, the
    // upper 51.89 and 52, and their mean 50.945 and 51.055, again a step of 0.11.
    auto envelope = [&](bool lower) {
        std::vector<float> e = smooth;
        // A closed road has no natural starting point, so a limit found late in a lap may have to
        // carry on past the seam. The second lap spreads it there.
        const int laps = road.closed ? 2 : 1;
        for (int lap = 0; lap < laps; ++lap) {
            // On a closed road i runs up to n, where cur wraps to 0 and prev is the last sample,
            // so the seam obeys the limit too. An open road stops at n - 1.
            for (size_t i = 1; i <= n - (road.closed ? 0 : 1); ++i) {
                const size_t cur = i % n, prev = i - 1;
                e[cur] = lower ? std::min(e[cur], e[prev] + rise) : std::max(e[cur], e[prev] - rise);
            }
            // The same sweep backwards, since the forward pass limits each sample only against the
            // one before it. On a closed road it begins with the last sample against sample 0.
            for (size_t i = n - 1 + (road.closed ? 1 : 0); i >= 1; --i) {
                const size_t cur = (i - 1) % n, next = i % n;
                e[cur] = lower ? std::min(e[cur], e[next] + rise) : std::max(e[cur], e[next] - rise);
            }
        }
        return e;
    };
    const std::vector<float> lo = envelope(true), hi = envelope(false);
    road.profile.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // The mean of two grade-limited curves is itself grade-limited, and raising it to a
        // constant floor cannot make it steeper. The floor keeps the roadway at least 2 m above
        // the water.
        road.profile[i] = std::max(0.5f * (lo[i] + hi[i]), kWaterLevel + 2.0f);
    }
}

// Nearest centreline point of one road for every grid sample within reach.
struct RoadField {
    // Stays at 1e9 where no segment came near enough; height and along are then just their zero
    // defaults and must not be used.
    std::vector<float> dist;
    std::vector<float> height;
    std::vector<float> along; // distance along the road of the nearest point
};

// Visits the grid points in a box around each segment and keeps the nearest segment's data, so the
// cost follows the road's length rather than the map's area. Distances up to reach are exact. Box
// corners may hold larger values that are not the true minimum, so callers must not test against
// more than reach.
RoadField stampRoad(const Road& road, int size, float cell, float reach) {
    RoadField f;
    f.dist.assign(size_t(size) * size, 1e9f);
    f.height.assign(size_t(size) * size, 0.0f);
    f.along.assign(size_t(size) * size, 0.0f);
    const size_t n = road.samples.size();
    // A closed road has one extra segment, from the last sample back to the first.
    const size_t segs = road.closed ? n : n - 1;
    for (size_t s = 0; s < segs; ++s) {
        const size_t s1 = (s + 1) % n;
        const vec2 a = road.samples[s].point, b = road.samples[s1].point;
        const vec2 lo = glm::min(a, b) - vec2(reach), hi = glm::max(a, b) + vec2(reach);
        const int x0 = std::max(0, int(std::floor((lo.x + kHalf) / cell)));
        const int x1 = std::min(size - 1, int(std::ceil((hi.x + kHalf) / cell)));
        const int z0 = std::max(0, int(std::floor((lo.y + kHalf) / cell)));
        const int z1 = std::min(size - 1, int(std::ceil((hi.y + kHalf) / cell)));
        const vec2 ab = b - a;
        // Two samples at the same spot would give a zero length; the floor keeps the projection
        // finite.
        const float len2 = std::max(glm::dot(ab, ab), 1e-6f);
        for (int z = z0; z <= z1; ++z) {
            for (int x = x0; x <= x1; ++x) {
                // Height samples sit on cell corners, but texels of a finer grid are measured at
                // their centres, hence the half-cell shift. splatMap uses the same centres for its
                // own positions.
                const vec2 p(-kHalf + float(x) * cell + (cell < kCell ? cell * 0.5f : 0.0f),
                             -kHalf + float(z) * cell + (cell < kCell ? cell * 0.5f : 0.0f));
                const float t = std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
                const float d = glm::length(p - (a + ab * t));
                const size_t idx = size_t(z) * size + x;
                if (d < f.dist[idx]) {
                    f.dist[idx] = d;
                    // The height is interpolated along the segment by t, so the surface does not
                    // step from sample to sample.
                    f.height[idx] = road.profile[s] + (road.profile[s1] - road.profile[s]) * t;
                    f.along[idx] = road.samples[s].distance + t * glm::length(ab);
                }
            }
        }
    }
    return f;
}

// Full weight up to 4.5 m from the centreline, half a metre past the road's edge, then a smooth
// fall to zero at 13 m.
float roadWeight(float d) { return 1.0f - smoothstep(kRoadHalfWidth + 0.5f, kRoadHalfWidth + kShoulder, d); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Generation
// ---------------------------------------------------------------------------------------------
struct Station {
    size_t road;
    float along;
    float side; // +1 right of travel, -1 left
};

// Filled in stages: generate() sets the ground, roads, fields and gas stations, and fillLayout()
// adds the rest of the layout. fields holds one entry per road, in the same order and on the
// height grid.
struct Landscape {
    Grid ground;
    std::vector<Road> roads;
    std::vector<RoadField> fields;
    formats::LandscapeLayout layout;
    float plateauHeight = 0.0f;
};

// Reads the stamped fields at the nearest grid sample, so the answer can be off by up to 1.4 m,
// half a cell's diagonal. Far from any road it returns 1e9 or some value beyond the stamped reach.
float nearestRoadDistance(const Landscape& L, vec2 p) {
    const int x = std::clamp(int(std::lround((p.x + kHalf) / kCell)), 0, kSamples - 1);
    const int z = std::clamp(int(std::lround((p.y + kHalf) / kCell)), 0, kSamples - 1);
    float best = 1e9f;
    for (const RoadField& f : L.fields) {
        best = std::min(best, f.dist[size_t(z) * kSamples + x]);
    }
    return best;
}

vec3 onGround(const Grid& g, vec2 p) { return {p.x, g.sample(p), p.y}; }

// Mirrors smoothMax, so it rounds downwards: with k = 2.5, two equal heights come out 0.625 m
// lower.
float smoothMin(float a, float b, float k) { return -smoothMax(-a, -b, k); }

// Each lake is a bowl below the water level inside a noisy elliptical shore, and outside it a
// bank that rises gently and ever steeper until it meets the hills: no cliffs round the water.
void carveLakes(Grid& g) {
    for (int z = 0; z < kSamples; ++z) {
        for (int x = 0; x < kSamples; ++x) {
            const vec2 p = Grid::world(x, z);
            for (const LakeDesign& lake : kLakes) {
                // Dividing by the radii turns the ellipse into a unit circle, so r is 1 on the
                // shore. The wobble added to r then makes the shoreline irregular.
                const vec2 q = (p - lake.centre) / lake.radii;
                const float wobble = 0.08f * fbm(p.x / 40.0f, p.y / 40.0f, kSeed + 9, {3, 2.0f, 0.5f, 0});
                const float r = glm::length(q) + wobble;
                // Scales the excess back to metres with the mean radius, 71.5 m for the first
                // lake: r = 1.2 lies about 14.3 m past the shore.
                const float beyond = std::max(0.0f, r - 1.0f) * 0.5f * (lake.radii.x + lake.radii.y); // metres past the shore
                // At 160 m the bank's target has reached 106.8 m, and ground more than 2.5 m below
                // that would not change anyway.
                if (beyond > 160.0f) {
                    continue;
                }
                // Both branches give the water level at r = 1, so bed and bank meet without a
                // step. In the first lake the middle is 6 m deep, while 14.3 m past the shore the
                // bank stands about 1.7 m above the water.
                const float target = r < 1.0f ? kWaterLevel - lake.depth * (1.0f - r * r) : kWaterLevel + 0.08f * beyond + 0.0025f * beyond * beyond;
                g.at(x, z) = smoothMin(g.at(x, z), target, 2.5f);
            }
        }
    }
}

// Inside radius the ground becomes exactly height; across blend it eases back to what was there.
// Because it overwrites earlier work, the order of calls matters: the plateau is levelled before
// the roads are carved, the pads after.
void flattenDisc(Grid& g, vec2 centre, float radius, float blend, float height) {
    for (int z = 0; z < kSamples; ++z) {
        for (int x = 0; x < kSamples; ++x) {
            const float d = glm::length(Grid::world(x, z) - centre);
            if (d < radius + blend) {
                const float w = 1.0f - smoothstep(radius, radius + blend, d);
                g.at(x, z) += (height - g.at(x, z)) * w;
            }
        }
    }
}

Landscape generate() {
    Landscape L;
    Grid& g = L.ground;
    for (int z = 0; z < kSamples; ++z) {
        for (int x = 0; x < kSamples; ++x) {
            g.at(x, z) = baseHeight(Grid::world(x, z));
        }
    }
    // Lakes come before the roads so that the profiles are built on the carved ground. Carving the
    // roads later may then raise a bank again.
    carveLakes(g);

    const auto designs = roadDesigns();
    for (const RoadDesign& d : designs) {
        Road r;
        r.name = d.name;
        r.closed = d.closed;
        r.samples = samplePath(d.controls, d.closed, 1.0f);
        L.roads.push_back(std::move(r));
    }
    // These references stay valid because no road is added after the loop above. A later push_back
    // could move the roads in memory and leave them dangling.
    Road& loop = L.roads[0];
    Road& mountain = L.roads[1];
    Road& stage = L.roads[2];

    // Compares sample points rather than segments, so the result is accurate to about half the
    // sample spacing.
    auto nearestAlong = [](const Road& r, vec2 p) {
        float best = 1e9f, along = 0.0f;
        for (const PathSample& s : r.samples) {
            const float d = glm::length(s.point - p);
            if (d < best) {
                best = d, along = s.distance;
            }
        }
        return along;
    };

    // Flat stretches of the loop: the spawn, and the two gas stations.
    const float spawnAlong = nearestAlong(loop, {0, -360});
    // The side is -1, left of travel. The loop runs anticlockwise, starting eastwards along the
    // south, so left means inside the loop: at {362, -100} the road heads north and the pad lies
    // to its west.
    const std::array<Station, 2> stations = {
        Station{0, nearestAlong(loop, {362, -100}), -1.0f},
        Station{0, nearestAlong(loop, {-372, 100}), -1.0f},
    };
    std::vector<Pin> loopPins;
    // Pins are set to the mean ground height over 61 samples, about 30 m either way, so that the
    // flat stretch needs little digging or filling. The floor equals the one in buildProfile; a
    // lower pin would be lifted there.
    auto groundAlong = [&](const Road& r, float along) {
        float sum = 0.0f;
        for (int k = -30; k <= 30; ++k) {
            sum += g.sample(r.samples[r.indexAt(along + float(k))].point);
        }
        return std::max(sum / 61.0f, kWaterLevel + 2.0f);
    };
    loopPins.push_back({spawnAlong, groundAlong(loop, spawnAlong), 20.0f});
    // The road is held flat for 32 m to either side. The pad's disc with its blend reaches 24 m
    // from the pad's centre, so levelling the pad does not bend the road beside it.
    for (const Station& s : stations) {
        loopPins.push_back({s.along, groundAlong(loop, s.along), 32.0f});
    }
    buildProfile(loop, g, loopPins);

    // The mountain road starts on the loop and ends on the plateau, as high as the grade allows.
    const float mJunction = loop.profile[loop.indexAt(nearestAlong(loop, mountain.samples.front().point))];
    // Plans with 85% of the maximum grade and 40 m less road, leaving slack for the flat ends and
    // the bends of the ground. An 800 m road could climb 0.0935 * 760, about 71 m.
    const float reachable = mJunction + 0.85f * kMaxGrade * (mountain.length() - 40.0f);
    L.plateauHeight = std::min(kPlateauWanted, reachable);
    // The offset is about 39 m long, so the road's end lies well inside the 58 m disc.
    const vec2 plateauCentre = mountain.samples.back().point + vec2(-25.0f, 30.0f);
    flattenDisc(g, plateauCentre, kPlateauRadius, 45.0f, L.plateauHeight);
    // Built after the disc is levelled, so the last part of the road samples the finished plateau.
    // The pins keep the first 6 m level with the loop and the last 25 m level with the plateau.
    buildProfile(mountain, g, {{0.0f, mJunction, 6.0f}, {mountain.length(), L.plateauHeight, 25.0f}});

    // The stage leaves the loop at one end and rejoins it at the other.
    const float s0 = loop.profile[loop.indexAt(nearestAlong(loop, stage.samples.front().point))];
    const float s1 = loop.profile[loop.indexAt(nearestAlong(loop, stage.samples.back().point))];
    buildProfile(stage, g, {{0.0f, s0, 6.0f}, {stage.length(), s1, 6.0f}});

    // Carve every road: flat across, blended into the ground over the shoulders.
    const float reach = kRoadHalfWidth + kShoulder + 2.0f;
    // All profiles must exist by now, as stampRoad copies their heights. The reach of 15 m covers
    // the 13 m where roadWeight drops to zero.
    for (const Road& r : L.roads) {
        L.fields.push_back(stampRoad(r, kSamples, kCell, reach));
    }
    for (size_t i = 0; i < g.h.size(); ++i) {
        float wMax = 0.0f, wSum = 0.0f, hSum = 0.0f;
        for (const RoadField& f : L.fields) {
            const float w = roadWeight(f.dist[i]);
            if (w > 0.0f) {
                // The fourth power lets the nearer road dominate at junctions: weights 1 and 0.5
                // become 1 and 0.0625, so the first supplies 94% of the height. The small addend
                // keeps wSum above zero when a weight is tiny.
                const float k = w * w * w * w + 1e-6f;
                wSum += k;
                hSum += k * f.height[i];
                wMax = std::max(wMax, w);
            }
        }
        if (wMax > 0.0f) {
            // wMax alone decides how far the ground moves, so where two roads overlap their
            // shoulders do not add up to more than full strength.
            g.h[i] += (hSum / wSum - g.h[i]) * wMax;
        }
    }

    // Gas-station pads beside the loop, level with the (flat) road there.
    formats::LandscapeLayout& lay = L.layout;
    for (const Station& s : stations) {
        const Road& r = L.roads[s.road];
        const vec3 rp = r.point(s.along);
        const vec2 t = r.tangent(s.along);
        // Right of travel on a map with z pointing north: heading north, t = (0, 1), gives (1, 0),
        // which is east.
        const vec2 right(t.y, -t.x);
        // The centre ends up 4 + 14 - 3 = 15 m from the centreline, so the 14 m pad overlaps the
        // near lane by 3 m and leaves no gap between road and pad.
        const vec2 centre = vec2(rp.x, rp.z) + right * s.side * (kRoadHalfWidth + kPadRadius - 3.0f);
        flattenDisc(g, centre, kPadRadius, 10.0f, rp.y);
        formats::LayoutGasStation gs;
        gs.position = {centre.x, rp.y, centre.y};
        gs.yaw = yawOf(-right * s.side); // pumps face the road
        gs.padRadius = kPadRadius;
        gs.triggerCentre = gs.position + vec3(0.0f, 2.0f, 0.0f);
        gs.triggerSize = {16.0f, 4.0f, 12.0f};
        // Stored in the order of stations; the missions in fillLayout pick them by index.
        lay.gasStations.push_back(gs);
    }
    return L;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Layout: everything else the scene places, sampled on the finished ground
// ---------------------------------------------------------------------------------------------
void fillLayout(Landscape& L) {
    formats::LandscapeLayout& lay = L.layout;
    const Grid& g = L.ground;
    lay.sizeX = lay.sizeZ = float(kSamples - 1) * kCell;
    lay.minCorner = {-kHalf, -kHalf};
    lay.cellSize = kCell;
    lay.heightfield = "Terrain/landscape.rbheight";
    lay.splatMap = "Terrain/landscape_splat.png";
    lay.waterLevel = kWaterLevel;

    const Road& loop = L.roads[0];
    const Road& mountain = L.roads[1];
    const Road& stage = L.roads[2];
    // A positive lateral offset is to the right of the facing direction, so reverse turns both the
    // yaw and the side. The height is read from the finished ground, because a point off the
    // centreline may lie on a pad or shoulder.
    auto placeOnRoad = [&](const Road& r, float along, float lateral, bool reverse) {
        const vec3 p = r.point(along);
        const vec2 t = r.tangent(along) * (reverse ? -1.0f : 1.0f);
        const vec2 right(t.y, -t.x);
        const vec2 q = vec2(p.x, p.z) + right * lateral;
        return formats::LayoutPlacement{onGround(g, q), yawOf(t)};
    };
    // Spawns: the first is the player's, on the loop's flat southern stretch, driving east.
    float spawnAlong = 0.0f;
    {
        // Repeats the search generate() did for the flat stretch. Both must use the same point, or
        // the player's spawn leaves the part that was pinned level.
        float best = 1e9f;
        for (const PathSample& s : loop.samples) {
            const float d = glm::length(s.point - vec2(0, -360));
            if (d < best) {
                best = d, spawnAlong = s.distance;
            }
        }
    }
    lay.spawns.push_back(placeOnRoad(loop, spawnAlong, 1.8f, false));
    // The added distance may run past the end of the loop; indexAt wraps it round.
    lay.spawns.push_back(placeOnRoad(loop, spawnAlong + loop.length() * 0.33f, 1.8f, false));
    lay.spawns.push_back(placeOnRoad(loop, spawnAlong + loop.length() * 0.66f, 1.8f, false));
    lay.spawns.push_back(placeOnRoad(mountain, mountain.length() - 15.0f, 0.0f, true));

    // Timed track along the stage road.
    const float startAlong = 40.0f, finishAlong = stage.length() - 45.0f;
    auto gate = [&](const char* tag, float along) {
        const formats::LayoutPlacement p = placeOnRoad(stage, along, 0.0f, false);
        // The gate is 10 m wide, leaving 1 m to spare on either side of the 8 m road.
        return formats::LayoutGate{tag, p.position, p.yaw, 2.0f * kRoadHalfWidth + 2.0f, 2.0f, 4.0f};
    };
    lay.track.start = gate("Start", startAlong);
    lay.track.finish = gate("Finish", finishAlong);
    lay.track.length = finishAlong - startAlong;
    // Allows one second per 10 m and rounds up to a multiple of 5 s: a 1237 m track needs 123.7 s
    // and gets 125.
    lay.track.timeToWin = std::ceil(lay.track.length / 10.0f / 5.0f) * 5.0f; // about 36 km/h average
    for (float d = startAlong; d < finishAlong; d += 10.0f) {
        lay.track.path.push_back(onGround(g, stage.samples[stage.indexAt(d)].point));
    }
    // The finish is added on its own, since steps of 10 m rarely land on it; the last gap is
    // therefore 10 m or shorter.
    lay.track.path.push_back(lay.track.finish.position);

    // Lakes: the box around every cell under water that belongs to each lake.
    for (const LakeDesign& d : kLakes) {
        formats::LayoutLake lake;
        lake.centre = {d.centre.x, kWaterLevel, d.centre.y};
        lake.radiusX = d.radii.x;
        lake.radiusZ = d.radii.y;
        vec2 lo(1e9f), hi(-1e9f);
        for (int z = 0; z < kSamples; ++z) {
            for (int x = 0; x < kSamples; ++x) {
                const vec2 p = Grid::world(x, z);
                // Being under water is not enough, because the other lake is too; the limit of 1.8
                // radii picks the samples of this one while allowing for its uneven shore.
                if (g.at(x, z) < kWaterLevel && glm::length((p - d.centre) / d.radii) < 1.8f) {
                    lo = glm::min(lo, p), hi = glm::max(hi, p);
                }
            }
        }
        // The true shoreline lies somewhere between a wet sample and its dry neighbour, so the box
        // grows by one cell on each side.
        lake.min = lo - vec2(kCell);
        lake.max = hi + vec2(kCell);
        lay.lakes.push_back(lake);
    }

    // Mud: on the stage and the loop (the car must push through) and in the lake meadows.
    lay.mud.push_back({placeOnRoad(stage, stage.length() * 0.30f, 0.0f, false).position, 9.0f});
    lay.mud.push_back({placeOnRoad(stage, stage.length() * 0.62f, 1.0f, false).position, 7.0f});
    lay.mud.push_back({placeOnRoad(loop, spawnAlong + loop.length() * 0.45f, 0.0f, false).position, 8.0f});
    lay.mud.push_back({placeOnRoad(mountain, mountain.length() * 0.35f, 0.0f, false).position, 6.0f});
    lay.mud.push_back({onGround(g, {-20.0f, -95.0f}), 12.0f});
    lay.mud.push_back({onGround(g, {-225.0f, -160.0f}), 10.0f});

    // Snow: everything above the snow line; the box bounds it.
    lay.snowLine = L.plateauHeight - 9.0f;
    // Starts with the corners swapped, so the first sample that qualifies sets both of them.
    vec3 lo(1e9f), hi(-1e9f);
    for (int z = 0; z < kSamples; ++z) {
        for (int x = 0; x < kSamples; ++x) {
            if (g.at(x, z) >= lay.snowLine) {
                const vec2 p = Grid::world(x, z);
                lo = glm::min(lo, vec3(p.x, g.at(x, z), p.y));
                hi = glm::max(hi, vec3(p.x, g.at(x, z), p.y));
            }
        }
    }
    lay.snow = {lo, hi + vec3(0.0f, 3.0f, 0.0f)};

    // Roads, thinned to one point every 8 m.
    for (const Road& r : L.roads) {
        formats::LayoutRoad out;
        out.name = r.name;
        out.width = 2.0f * kRoadHalfWidth;
        out.closed = r.closed;
        // Stepping by 8 samples gives 8 m because the paths are sampled every metre.
        for (size_t i = 0; i < r.samples.size(); i += 8) {
            out.points.push_back({r.samples[i].point.x, r.profile[i], r.samples[i].point.y});
        }
        // An open road must end at its true last sample, which the stride may skip. A closed one
        // leads back to its first point and needs no such extra.
        if (!r.closed) {
            out.points.push_back({r.samples.back().point.x, r.profile.back(), r.samples.back().point.y});
        }
        lay.roads.push_back(std::move(out));
    }
    // Traffic keeps right, one waypoint every 20 m round the loop.
    for (float d = 0.0f; d < loop.length() - 10.0f; d += 20.0f) {
        lay.trafficRoute.push_back(placeOnRoad(loop, d, 2.0f, false).position);
    }

    // Missions: from near the spawn to a landmark, then on to a gas station.
    const vec3 plateau = placeOnRoad(mountain, mountain.length() - 5.0f, 0.0f, false).position;
    const vec3 lakeShore = placeOnRoad(stage, stage.length() * 0.75f, 0.0f, false).position;
    lay.missions.push_back({placeOnRoad(loop, spawnAlong + 35.0f, 0.0f, false).position, plateau, lay.gasStations[1].position});
    // Starts 60 m before the spawn. The distance can be negative, which the closed loop wraps to
    // its far end.
    lay.missions.push_back({placeOnRoad(loop, spawnAlong - 60.0f, 0.0f, false).position, lakeShore, lay.gasStations[0].position});

    // Trees and rocks: jittered grid, kept off roads, pads, water, steep slopes and the gates.
    Rng rng(kSeed ^ 0x7AEEu);
    // Central differences over 2 m to each side, giving the rise per metre of the steepest
    // direction. The tree limit of 0.55 is about 29 degrees.
    auto slopeAt = [&](vec2 p) {
        const float e = kCell;
        const float dx = (g.sample(p + vec2(e, 0)) - g.sample(p - vec2(e, 0))) / (2 * e);
        const float dz = (g.sample(p + vec2(0, e)) - g.sample(p - vec2(0, e))) / (2 * e);
        return std::sqrt(dx * dx + dz * dz);
    };
    auto clearOf = [&](vec2 p, float roadGap) {
        // The fields are exact up to 15 m. Trees ask for 9 m and the largest rocks for about 9.2
        // m; a much wider gap would need a larger reach in generate().
        if (nearestRoadDistance(L, p) < kRoadHalfWidth + roadGap) {
            return false;
        }
        for (const auto& s : lay.gasStations) {
            if (glm::length(p - vec2(s.position.x, s.position.z)) < s.padRadius + 10.0f) {
                return false;
            }
        }
        for (const auto* gt : {&lay.track.start, &lay.track.finish}) {
            if (glm::length(p - vec2(gt->position.x, gt->position.z)) < 14.0f) {
                return false;
            }
        }
        return g.sample(p) > kWaterLevel + 1.0f && std::fabs(p.x) < kHalf - 6 && std::fabs(p.y) < kHalf - 6;
    };
    // The jitter is at most 0.45 * 14 = 6.3 m either way, so two trees from neighbouring cells
    // stay at least 1.4 m apart.
    constexpr float kTreeStep = 14.0f;
    for (float z = -kHalf + 8; z < kHalf - 8; z += kTreeStep) {
        for (float x = -kHalf + 8; x < kHalf - 8; x += kTreeStep) {
            const vec2 p(x + rng.range(-0.45f, 0.45f) * kTreeStep, z + rng.range(-0.45f, 0.45f) * kTreeStep);
            const float density = 0.5f + 0.5f * fbm(p.x / 130.0f, p.y / 130.0f, kSeed + 21, {3, 2.0f, 0.5f, 0});
            // The random numbers are all drawn before any test can skip the cell. A rejected tree
            // thus uses up as many as a planted one, and moving a road or pad does not reshuffle
            // the trees elsewhere.
            const float roll = rng.uniform();
            const float kindRoll = rng.uniform();
            const float yaw = rng.range(0.0f, 360.0f);
            const float scale = rng.range(0.8f, 1.25f);
            // Squaring the density sharpens the contrast between woods and clearings: a density of
            // 0.5 plants in about 27% of the cells, and 1.0 in all that pass the other tests.
            if (roll > density * density * 1.1f || !clearOf(p, 5.0f) || slopeAt(p) > 0.55f) {
                continue;
            }
            const float h = g.sample(p);
            int kind = kindRoll < 0.45f ? 1 : (kindRoll < 0.7f ? 2 : 0);
            if (h > lay.snowLine - 20.0f) {
                kind = 0; // only pines up high
                // The same roll that chose the kind now thins the high ground, dropping about half
                // of the remaining trees.
                if (kindRoll < 0.5f) {
                    continue;
                }
            }
            lay.trees.push_back({onGround(g, p), yaw, scale, kind});
        }
    }
    // 260 is the number of tries; the tests below leave fewer rocks. As with the trees, the draws
    // come before the tests.
    for (int i = 0; i < 260; ++i) {
        const vec2 p(rng.range(-kHalf + 10, kHalf - 10), rng.range(-kHalf + 10, kHalf - 10));
        const float yaw = rng.range(0.0f, 360.0f);
        const float scale = rng.range(0.5f, 2.2f);
        const int kind = rng.below(3);
        const float keep = rng.uniform();
        // Rocks gather on slopes and high ground.
        const float likelihood = 0.25f + slopeAt(p) * 1.5f + (g.sample(p) > 70.0f ? 0.3f : 0.0f);
        if (keep > likelihood || !clearOf(p, 3.0f + scale)) {
            continue;
        }
        vec3 pos = onGround(g, p);
        lay.rocks.push_back({pos, yaw, scale, kind});
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Ground-layer map: R grass, G dirt/road, B mud, A snow; weights sum to 255
// ---------------------------------------------------------------------------------------------
formats::Image splatMap(const Landscape& L) {
    const formats::LandscapeLayout& lay = L.layout;
    const float texel = 2.0f * kHalf / kSplatSize;
    std::vector<RoadField> fine;
    for (const Road& r : L.roads) {
        // Stamps the roads again at 1 m, as the 2 m fields would give ragged edges. The 8 m reach
        // is enough because the dirt fades out sooner than that.
        fine.push_back(stampRoad(r, kSplatSize, texel, kRoadHalfWidth + 4.0f));
    }
    formats::Image img(kSplatSize, kSplatSize, 4);
    for (int z = 0; z < kSplatSize; ++z) {
        for (int x = 0; x < kSplatSize; ++x) {
            const vec2 p(-kHalf + (float(x) + 0.5f) * texel, -kHalf + (float(z) + 0.5f) * texel);
            const float h = L.ground.sample(p);
            const float e = kCell;
            const float dx = (L.ground.sample(p + vec2(e, 0)) - L.ground.sample(p - vec2(e, 0))) / (2 * e);
            const float dz = (L.ground.sample(p + vec2(0, e)) - L.ground.sample(p - vec2(0, e))) / (2 * e);
            const float slope = std::sqrt(dx * dx + dz * dz);
            const float n = fbm(p.x / 9.0f, p.y / 9.0f, kSeed + 31, {3, 2.0f, 0.5f, 0});
            float roadD = 1e9f;
            for (const RoadField& f : fine) {
                roadD = std::min(roadD, f.dist[size_t(z) * kSplatSize + x]);
            }
            // The noise shifts just the outer end of the fade, which frays the verge while the
            // middle of the road stays solid dirt.
            float dirt = 1.0f - smoothstep(kRoadHalfWidth - 0.6f, kRoadHalfWidth + 1.2f + 0.8f * n, roadD);
            dirt = std::max(dirt, smoothstep(0.45f, 0.8f, slope + 0.1f * n));                    // bare steep banks
            dirt = std::max(dirt, 1.0f - smoothstep(kWaterLevel + 0.3f, kWaterLevel + 1.6f, h)); // shores
            for (const auto& s : lay.gasStations) {
                const float d = glm::length(p - vec2(s.position.x, s.position.z));
                dirt = std::max(dirt, 1.0f - smoothstep(s.padRadius - 1.0f, s.padRadius + 1.5f, d));
            }
            float mud = 0.0f;
            for (const auto& m : lay.mud) {
                const float d = glm::length(p - vec2(m.centre.x, m.centre.z)) / m.radius;
                // The distance is measured in radii, so patches of different sizes have the same
                // relative soft edge.
                mud = std::max(mud, 1.0f - smoothstep(0.75f, 1.05f, d + 0.15f * n));
            }
            float snow = smoothstep(lay.snowLine - 2.0f, lay.snowLine + 3.0f, h + 3.0f * n);
            snow *= 1.0f - 0.6f * smoothstep(0.6f, 0.9f, slope); // steep faces shed snow
            // Compose: snow over everything, mud over dirt and grass, dirt over grass.
            // Grass takes whatever weight is left.
            const float wSnow = snow;
            const float wMud = mud * (1.0f - wSnow);
            // Each layer takes a share of what the layers above it left, so the weights cannot
            // exceed 1 in total. With snow 0.5, mud 0.5 and dirt 1, mud gets 0.25, dirt gets 0.25
            // and grass nothing.
            const float wDirt = dirt * (1.0f - wSnow - wMud);
            // Quantise so the four bytes always add up to exactly 255.
            const int b = int(std::lround(wMud * 255.0f));
            // Rounding alone could overshoot: mud and dirt at 0.5 both round to 128, 256 together.
            // The cap cuts dirt to 127, and the subtraction for grass stays at zero or above.
            const int gg = std::min(int(std::lround(wDirt * 255.0f)), 255 - b);
            const int a = std::min(int(std::lround(wSnow * 255.0f)), 255 - b - gg);
            const int r = 255 - b - gg - a;
            // Row 0 is the southern edge here, the same way round as the height grid; previewMap
            // flips its rows.
            uint8_t* px = img.pixel(uint32_t(x), uint32_t(z));
            px[0] = uint8_t(r), px[1] = uint8_t(gg), px[2] = uint8_t(b), px[3] = uint8_t(a);
        }
    }
    return img;
}

// A shaded top view (also handy as a minimap picture): ground layers, water, hill shading.
formats::Image previewMap(const Landscape& L, const formats::Image& splat) {
    constexpr int kSize = 512;
    formats::Image img(kSize, kSize, 3);
    const float texel = 2.0f * kHalf / kSize;
    const vec3 light = glm::normalize(vec3(-0.6f, 0.8f, 0.4f));
    for (int z = 0; z < kSize; ++z) {
        for (int x = 0; x < kSize; ++x) {
            const vec2 p(-kHalf + (float(x) + 0.5f) * texel, -kHalf + (float(z) + 0.5f) * texel);
            const float h = L.ground.sample(p);
            const float e = kCell;
            // The height falling towards +X tilts the normal towards +X, hence left minus right.
            // The y part is the 4 m between the two samples, which keeps the slope in true
            // proportion.
            const vec3 nrm = glm::normalize(vec3(L.ground.sample(p - vec2(e, 0)) - L.ground.sample(p + vec2(e, 0)), 2.0f * e,
                                                 L.ground.sample(p - vec2(0, e)) - L.ground.sample(p + vec2(0, e))));
            // The factor 2 is kSplatSize / kSize, so one texel of every 2 by 2 block is read.
            // Change it together with either size.
            const uint8_t* w = splat.pixel(uint32_t(x * 2), uint32_t(z * 2));
            const vec3 grass(0.33f, 0.52f, 0.22f), dirt(0.58f, 0.46f, 0.32f), mud(0.33f, 0.24f, 0.16f), snow(0.93f, 0.94f, 0.97f);
            vec3 c = (grass * float(w[0]) + dirt * float(w[1]) + mud * float(w[2]) + snow * float(w[3])) / 255.0f;
            // Slopes facing away from the light keep 45% brightness, and those facing it can reach
            // 120%, which is why the bytes are clamped below.
            c *= 0.45f + 0.75f * std::max(0.0f, glm::dot(nrm, light));
            if (h < kWaterLevel) {
                // The water colour darkens with depth and stops changing at 5 m.
                const float depth = std::min(1.0f, (kWaterLevel - h) / 5.0f);
                c = glm::mix(vec3(0.25f, 0.45f, 0.55f), vec3(0.08f, 0.2f, 0.4f), depth);
            }
            // The image's top row is north (+Z), as on a map.
            uint8_t* px = img.pixel(uint32_t(x), uint32_t(kSize - 1 - z));
            for (int k = 0; k < 3; ++k) {
                px[k] = uint8_t(std::clamp(int(std::lround(c[k] * 255.0f)), 0, 255));
            }
        }
    }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    return runTool(argc, argv, "rb_terrain_gen", [](ToolContext& ctx) {
        Landscape L = generate();
        // Must run before splatMap, which reads the mud patches and the snow line it stores.
        fillLayout(L);
        formats::Heightfield field;
        field.width = field.depth = kSamples;
        field.cellSize = kCell;
        field.originX = field.originZ = -kHalf;
        // A copy, because the ground is still sampled by splatMap and previewMap below.
        field.heights = L.ground.h;
        // Follows the assignment of the heights, as the range printed at the end has to describe
        // them.
        field.updateRange();
        // This name and the splat map's are also stored in the layout by fillLayout(); change them
        // in both places, or the layout points to a file that was not written.
        ctx.write("Terrain/landscape.rbheight", field);
        const formats::Image splat = splatMap(L);
        ctx.write("Terrain/landscape_splat.png", splat);
        ctx.write("Terrain/landscape_preview.png", previewMap(L, splat));
        ctx.check(formats::saveLandscapeLayout(ctx.path("Terrain/landscape_layout.json"), L.layout));
        std::printf("rb_terrain_gen: heights %.1f..%.1f m, plateau %.1f m, %zu trees, %zu rocks, track %.0f m\n", double(field.minHeight),
                    double(field.maxHeight), double(L.plateauHeight), L.layout.trees.size(), L.layout.rocks.size(), double(L.layout.track.length));
    });
}
