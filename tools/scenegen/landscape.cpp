// The driving scene (scenes/landscape.json): the hand-written base (controller, cameras, sun, HUD,
// music) merged with what the layout places: terrain, spawns, gates, gas stations, lakes, mud,
// snow and grass effects, and the trees and rocks, drawn as merged tiles with one collider each.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

using formats::LandscapeLayout;

constexpr float kTileSize = 64; // metres of scenery merged into one mesh
// Where each tile changes to its simpler stand-ins: metres from the camera to the tile's bounds, as
// seen by a 60-degree camera 720 pixels tall (the renderer scales them to the camera at hand).
constexpr float kLodDistances[] = {45, 140};
constexpr int kLodCount = 3;
constexpr float kSpawnLift = 0.1f;         // the jeep settles onto its wheels from just above the ground
constexpr float kWaterTriggerDepth = 0.3f; // the water volume starts this far below the surface
constexpr float kGrassHalf = 20;           // half the side of a meadow square
const char* const kTreeMeshes[] = {"Meshes/tree_pine", "Meshes/tree_broadleaf", "Meshes/tree_birch"};

std::string fmt(const char* pattern, int a, int b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a, b);
    return buf;
}

Json meshParts(Materials& materials, Content& content, const std::string& mesh) {
    Json parts = Json::array();
    Json f = component("MeshFilter");
    f["mesh"] = mesh;
    parts.push_back(f);
    Json r = component("MeshRenderer");
    r["materials"] = materials.forMesh(mesh, content.mesh(mesh));
    parts.push_back(r);
    return parts;
}

Json triggerBox(const std::string& name, const std::string& tag, glm::vec3 position, float yaw, glm::vec3 size) {
    Json n = node(name);
    n["tag"] = tag;
    n["layer"] = "Trigger";
    n["position"] = vec(position);
    if (yaw != 0) {
        n["euler"] = vec(glm::vec3(0, wrapDegrees(yaw), 0));
    }
    Json b = component("BoxCollider");
    b["isTrigger"] = true;
    b["size"] = vec(size);
    addComponent(n, b);
    return n;
}

// A prop standing on the ground: mesh, renderer and a static collider of its own triangles.
Json staticProp(const std::string& name, const std::string& mesh, glm::vec3 position, float yaw, Content& content, Materials& materials) {
    Json n = node(name);
    n["layer"] = "Props";
    n["position"] = vec(position);
    n["euler"] = vec(glm::vec3(0, wrapDegrees(yaw), 0));
    for (Json& c : meshParts(materials, content, mesh)) {
        addComponent(n, c);
    }
    Json mc = component("MeshCollider");
    mc["sharedMesh"] = mesh;
    addComponent(n, mc);
    return n;
}

// ---------------------------------------------------------------------------------------------
// [Ground]
// ---------------------------------------------------------------------------------------------

Json terrainNode(const LandscapeLayout& l) {
    Json n = node("Terrain");
    n["layer"] = "Terrain";
    // The grid's first sample sits on the object's origin; heights are world heights.
    n["position"] = vec(glm::vec3(l.minCorner.x, 0, l.minCorner.y));
    const std::string data = assetPath(l.heightfield);
    Json t = component("Terrain");
    t["terrainData"] = data;
    // One layer per channel of the ground map: grass, dirt and road, mud, snow.
    t["layers"] = Json::array({"Textures/grass", "Textures/dirt", "Textures/mud", "Textures/snow"});
    t["layerTiling"] = Json::array({7, 5, 4, 9});
    // Drawing a square kilometre of ground into the sun's shadow map costs more than the rest of
    // the frame; the slopes are already shaded by their angle to the sun.
    t["castShadows"] = false;
    addComponent(n, t);
    Json c = component("TerrainCollider");
    c["terrainData"] = data;
    c["friction"] = 0.8;
    addComponent(n, c);
    return n;
}

// ---------------------------------------------------------------------------------------------
// [Water] a surface mesh per lake with UVs in metres, and a volume just below it
// ---------------------------------------------------------------------------------------------

formats::MeshData lakeSurface(glm::vec2 min, glm::vec2 max, glm::vec2 centre) {
    constexpr int kCells = 24;
    constexpr float kMetresPerRepeat = 12;
    formats::MeshData m;
    for (int j = 0; j <= kCells; ++j) {
        for (int i = 0; i <= kCells; ++i) {
            const float x = min.x + (max.x - min.x) * float(i) / kCells;
            const float z = min.y + (max.y - min.y) * float(j) / kCells;
            m.positions.push_back({x - centre.x, 0, z - centre.y});
            m.normals.push_back({0, 1, 0});
            m.uvs.push_back({x / kMetresPerRepeat, z / kMetresPerRepeat});
            m.colors.push_back(0xffffffffu);
        }
    }
    const auto at = [](int i, int j) { return uint32_t(j * (kCells + 1) + i); };
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            // Wound so cross(v1 - v0, v2 - v0) points up, out of the water.
            m.indices.insert(m.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
            m.indices.insert(m.indices.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    }
    m.subMeshes.push_back({"water", 0, uint32_t(m.indices.size())});
    m.updateBounds();
    return m;
}

float lowestGround(const formats::Heightfield& h, glm::vec2 min, glm::vec2 max) {
    float low = 1e9f;
    for (uint32_t z = 0; z < h.depth; ++z) {
        for (uint32_t x = 0; x < h.width; ++x) {
            const glm::vec3 p = h.samplePosition(x, z);
            if (p.x >= min.x && p.x <= max.x && p.z >= min.y && p.z <= max.y) {
                low = std::min(low, p.y);
            }
        }
    }
    return low < 1e8f ? low : h.minHeight;
}

Json lakes(Content& content, Materials& materials, tools::ToolContext& out) {
    const LandscapeLayout& l = content.layout();
    Json group = node("Water");
    int n = 0;
    for (const formats::LayoutLake& lake : l.lakes) {
        ++n;
        const glm::vec2 min = lake.min - glm::vec2(6), max = lake.max + glm::vec2(6);
        const glm::vec2 centre = (min + max) * 0.5f;
        const std::string mesh = fmt("Meshes/Scenery/landscape_lake_%d", n);
        out.write(mesh + ".rbmesh", lakeSurface(min, max, centre));
        content.mesh(mesh); // read back: the materials and the checks see what was written

        Json lakeNode = node(fmt("Lake%d", n));
        lakeNode["position"] = vec(glm::vec3(centre.x, l.waterLevel, centre.y));
        Json surface = node("Surface");
        surface["layer"] = "Water";
        for (Json& c : meshParts(materials, content, mesh)) {
            if (c["type"] == "MeshRenderer") {
                c["castShadows"] = false;
            }
            addComponent(surface, c);
        }
        addChild(lakeNode, surface);
        // From just under the surface down past the deepest point of the basin.
        const float top = l.waterLevel - kWaterTriggerDepth;
        const float bottom = lowestGround(content.heightfield(), lake.min, lake.max) - 3;
        const glm::vec2 size = lake.max - lake.min;
        Json volume =
            triggerBox("WaterVolume", "water", glm::vec3(0, (top + bottom) * 0.5f - l.waterLevel, 0), 0, glm::vec3(size.x, top - bottom, size.y));
        addChild(lakeNode, volume);
        addChild(group, lakeNode);
    }
    return group;
}

// ---------------------------------------------------------------------------------------------
// [Effects] snow falling over the snowfield, grass tufts on flat meadows beside the roads
// ---------------------------------------------------------------------------------------------

Json snow(const LandscapeLayout& l) {
    Json group = node("Snow");
    const glm::vec3 lo = l.snow.min, hi = l.snow.max;
    int n = 0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const float x0 = lo.x + (hi.x - lo.x) * float(i) / 2, x1 = lo.x + (hi.x - lo.x) * float(i + 1) / 2;
            const float z0 = lo.z + (hi.z - lo.z) * float(j) / 2, z1 = lo.z + (hi.z - lo.z) * float(j + 1) / 2;
            Json s = node("SnowParticles");
            s["position"] = vec(glm::vec3((x0 + x1) * 0.5f, hi.y + 12, (z0 + z1) * 0.5f));
            s["euler"] = vec(glm::vec3(90, 0, 0)); // emits along forward: straight down
            Json p = component("ParticleSystem");
            p["shape"] = "Box";
            p["boxSize"] = vec(glm::vec3(x1 - x0, z1 - z0, 2)); // turned: x across, y along +Z, z vertical
            p["simulationSpace"] = "World";
            p["emissionRate"] = 150;
            p["maxParticles"] = 2500;
            p["startLifetime"] = vec(glm::vec2(14, 20));
            p["startSpeed"] = vec(glm::vec2(1.2f, 2.0f));
            p["startSize"] = vec(glm::vec2(0.08f, 0.18f));
            p["endSize"] = 1;
            p["startColor"] = vec(glm::vec4(1, 1, 1, 0.9f));
            p["endColor"] = vec(glm::vec4(1, 1, 1, 0.6f));
            p["texture"] = "Textures/particle_snow";
            p["randomSeed"] = 7100 + n;
            addComponent(s, p);
            addChild(group, s);
            ++n;
        }
    }
    // The snowfield's drag volume: ground above the snow line inside the layout's box.
    const float bottom = l.snowLine - 0.5f, top = hi.y + 4;
    addChild(group, triggerBox("SnowField", "snow", glm::vec3((lo.x + hi.x) * 0.5f, (bottom + top) * 0.5f, (lo.z + hi.z) * 0.5f), 0,
                               glm::vec3(hi.x - lo.x, top - bottom, hi.z - lo.z)));
    return group;
}

struct GrassSpot {
    glm::vec3 centre;
    glm::vec3 normal; // of the ground plane fitted through the square
};

float grassWeight(const formats::Image& splat, const LandscapeLayout& l, float x, float z) {
    const int i = int(std::floor(x - l.minCorner.x)), j = int(std::floor(z - l.minCorner.y));
    if (i < 0 || j < 0 || i >= int(splat.width) || j >= int(splat.height)) {
        return 0;
    }
    return float(splat.pixel(uint32_t(i), uint32_t(j))[0]);
}

// Grass-covered squares a little off the roads on gentle ground, well apart, in road order; the
// ground's best-fit plane tilts the drifting seeds' volume to follow the slope.
std::vector<GrassSpot> grassSpots(Content& content) {
    constexpr float kApart = 110;   // between chosen spots
    constexpr float kBumps = 2.5f;  // ground within this of the fitted plane
    constexpr float kMinUp = 0.87f; // slopes up to about 30 degrees
    constexpr int kWanted = 8;
    const LandscapeLayout& l = content.layout();
    const formats::Heightfield& h = content.heightfield();
    const formats::Image& splat = content.splat();
    std::vector<glm::vec3> avoid;
    for (const auto& road : l.roads) {
        avoid.insert(avoid.end(), road.points.begin(), road.points.end());
    }
    for (const auto& g : l.gasStations) {
        avoid.push_back(g.position);
    }
    avoid.push_back(l.track.start.position);
    avoid.push_back(l.track.finish.position);

    std::vector<GrassSpot> spots;
    for (const auto& road : l.roads) {
        for (size_t k = 2; k + 2 < road.points.size() && int(spots.size()) < kWanted; k += 3) {
            const glm::vec3 along = road.points[k + 1] - road.points[k - 1];
            const glm::vec2 side = glm::normalize(glm::vec2(along.z, -along.x));
            for (float sign : {1.0f, -1.0f}) {
                const glm::vec2 c = glm::vec2(road.points[k].x, road.points[k].z) + side * sign * (road.width * 0.5f + kGrassHalf + 4);
                if (std::fabs(c.x) > 480 || std::fabs(c.y) > 480) {
                    continue;
                }
                // Least-squares plane h = a + b dx + c dz through a 5 x 5 grid of samples.
                float ys[5][5];
                bool ok = true;
                float sum = 0, sx = 0, sz = 0, s2 = 0;
                for (int a = 0; a < 5 && ok; ++a) {
                    for (int b = 0; b < 5 && ok; ++b) {
                        const float dx = kGrassHalf * float(a - 2) / 2, dz = kGrassHalf * float(b - 2) / 2;
                        const float y = h.heightAt(c.x + dx, c.y + dz);
                        ys[a][b] = y;
                        sum += y;
                        sx += y * dx;
                        sz += y * dz;
                        s2 += dx * dx;
                        ok = grassWeight(splat, l, c.x + dx, c.y + dz) >= 200 && y > l.waterLevel + 1 && y < l.snowLine - 2;
                    }
                }
                if (!ok) {
                    continue;
                }
                const float mean = sum / 25, gx = sx / s2, gz = sz / s2;
                for (int a = 0; a < 5 && ok; ++a) {
                    for (int b = 0; b < 5 && ok; ++b) {
                        const float dx = kGrassHalf * float(a - 2) / 2, dz = kGrassHalf * float(b - 2) / 2;
                        ok = std::fabs(ys[a][b] - (mean + gx * dx + gz * dz)) <= kBumps;
                    }
                }
                const glm::vec3 normal = glm::normalize(glm::vec3(-gx, 1, -gz));
                if (!ok || normal.y < kMinUp) {
                    continue;
                }
                for (const glm::vec3& p : avoid) {
                    if (glm::length(glm::vec2(p.x, p.z) - c) < kGrassHalf + 6) {
                        ok = false;
                        break;
                    }
                }
                for (const GrassSpot& s : spots) {
                    if (glm::length(glm::vec2(s.centre.x, s.centre.z) - c) < kApart) {
                        ok = false;
                        break;
                    }
                }
                if (ok) {
                    spots.push_back({glm::vec3(c.x, mean, c.y), normal});
                    break;
                }
            }
        }
    }
    return spots;
}

Json grass(Content& content) {
    const std::vector<GrassSpot> spots = grassSpots(content);
    if (spots.size() < 3) {
        throw InputError(content.generated("Terrain/landscape_layout.json") + ": roads: only " + std::to_string(spots.size()) +
                         " grassy places found beside the roads for grass, at least 3 wanted");
    }
    Json group = node("Grass");
    int n = 0;
    for (const GrassSpot& s : spots) {
        Json g = node("GrassParticles");
        g["position"] = vec(s.centre + s.normal * 2.2f);
        // Turned so the object's up is the ground's normal: yaw about the fall line, pitch by the slope.
        const float tilt = glm::degrees(std::acos(std::clamp(s.normal.y, -1.0f, 1.0f)));
        const float heading = glm::degrees(std::atan2(s.normal.x, s.normal.z));
        g["euler"] = vec(glm::vec3(wrapDegrees(tilt), wrapDegrees(tilt > 0.01f ? heading : 0), 0));
        Json p = component("ParticleSystem");
        // Seeds and pollen drifting over the meadow on a light breeze (along the volume's +Z).
        p["shape"] = "Box";
        p["boxSize"] = vec(glm::vec3(2 * kGrassHalf, 3, 2 * kGrassHalf));
        p["simulationSpace"] = "World";
        p["emissionRate"] = 70;
        p["maxParticles"] = 700;
        p["startLifetime"] = vec(glm::vec2(6, 10));
        p["startSpeed"] = vec(glm::vec2(0.3f, 0.9f));
        p["startSize"] = vec(glm::vec2(0.05f, 0.12f));
        p["angularVelocity"] = vec(glm::vec2(-90, 90));
        p["endSize"] = 0.8;
        p["startColor"] = vec(glm::vec4(1, 0.97f, 0.82f, 0.9f));
        p["endColor"] = vec(glm::vec4(1, 0.97f, 0.82f, 0));
        p["gravityModifier"] = -0.01;
        p["drag"] = 0.1;
        p["texture"] = "Textures/particle_dust";
        p["randomSeed"] = 5300 + n++;
        addComponent(g, p);
        addChild(group, g);
    }
    return group;
}

// ---------------------------------------------------------------------------------------------
// [Scenery] trees and rocks: merged into one mesh per tile (a few draws per tile), each with its
// own static collider (a capsule round the trunk, a box round the rock)
// ---------------------------------------------------------------------------------------------

struct PropShape {
    std::string mesh;
    float trunkRadius = 0, trunkHeight = 0; // trees
    glm::vec3 boxCentre{0}, boxSize{0};     // rocks
};

PropShape treeShape(Content& content, const std::string& mesh) {
    const formats::MeshData& m = content.mesh(mesh);
    PropShape s;
    s.mesh = mesh;
    for (const formats::SubMesh& sub : m.subMeshes) {
        if (sub.material != "bark" && sub.material != "birch_bark") {
            continue;
        }
        for (uint32_t i = sub.firstIndex; i < sub.firstIndex + sub.indexCount; ++i) {
            const glm::vec3 p = m.positions[m.indices[i]];
            s.trunkHeight = std::max(s.trunkHeight, p.y);
            if (p.y < 1.0f) {
                s.trunkRadius = std::max(s.trunkRadius, std::sqrt(p.x * p.x + p.z * p.z));
            }
        }
    }
    if (s.trunkHeight <= 0) {
        throw InputError(mesh + ".rbmesh: no bark submesh to fit a trunk collider round");
    }
    s.trunkRadius = std::clamp(s.trunkRadius, 0.12f, 0.6f);
    return s;
}

PropShape rockShape(Content& content, const std::string& mesh) {
    const formats::MeshData& m = content.mesh(mesh);
    PropShape s;
    s.mesh = mesh;
    s.boxCentre = (m.bounds.min + m.bounds.max) * 0.5f;
    // A little inside the lumpy outline, so a car does not stop against thin air.
    s.boxSize = (m.bounds.max - m.bounds.min) * glm::vec3(0.82f, 0.92f, 0.82f);
    return s;
}

struct Placed {
    const PropShape* shape;
    const formats::LayoutProp* prop;
    bool tree;
};

// Appends `src` turned by yaw, scaled and moved, keeping only the triangles of one material.
void appendPart(formats::MeshData& dst, const formats::MeshData& src, const std::string& material, const formats::LayoutProp& p) {
    std::vector<int64_t> remap(src.positions.size(), -1);
    for (const formats::SubMesh& sub : src.subMeshes) {
        if (sub.material != material) {
            continue;
        }
        for (uint32_t i = sub.firstIndex; i < sub.firstIndex + sub.indexCount; ++i) {
            const uint32_t v = src.indices[i];
            if (remap[v] < 0) {
                remap[v] = int64_t(dst.positions.size());
                dst.positions.push_back(yawRotate(src.positions[v] * p.scale, p.yaw) + p.position);
                dst.normals.push_back(src.normals.empty() ? glm::vec3(0, 1, 0) : yawRotate(src.normals[v], p.yaw));
                dst.uvs.push_back(src.uvs.empty() ? glm::vec2(0) : src.uvs[v]);
                dst.colors.push_back(src.colors.empty() ? 0xffffffffu : src.colors[v]);
            }
            dst.indices.push_back(uint32_t(remap[v]));
        }
    }
}

std::string lodMesh(const std::string& mesh, int lod) { return lod == 0 ? mesh : mesh + "_lod" + std::to_string(lod); }

// One tile's props merged at one level of detail. Every level has the submeshes of the most
// detailed one, in the same order (empty where a level leaves a part out), so the tile's one
// material list fits them all.
formats::MeshData mergeTile(Content& content, const std::vector<Placed>& props, int lod) {
    std::set<std::string> names;
    for (const Placed& p : props) {
        for (const formats::SubMesh& s : content.mesh(p.shape->mesh).subMeshes) {
            names.insert(s.material);
        }
    }
    formats::MeshData m;
    for (const std::string& material : names) { // sorted: the same file every run
        const uint32_t first = uint32_t(m.indices.size());
        for (const Placed& p : props) {
            appendPart(m, content.mesh(lodMesh(p.shape->mesh, lod)), material, *p.prop);
        }
        m.subMeshes.push_back({material, first, uint32_t(m.indices.size()) - first});
    }
    m.updateBounds();
    return m;
}

Json colliderNode(const Placed& p) {
    Json n = node(p.tree ? "Tree" : "Rock");
    n["position"] = vec(p.prop->position);
    if (p.tree) {
        const float r = p.shape->trunkRadius * p.prop->scale, hgt = std::max(p.shape->trunkHeight * p.prop->scale, 2 * r);
        Json c = component("CapsuleCollider");
        c["center"] = vec(glm::vec3(0, hgt * 0.5f, 0));
        c["radius"] = num(r);
        c["height"] = num(hgt);
        addComponent(n, c);
    } else {
        n["euler"] = vec(glm::vec3(0, wrapDegrees(p.prop->yaw), 0));
        n["scale"] = num(p.prop->scale);
        Json c = component("BoxCollider");
        c["center"] = vec(p.shape->boxCentre);
        c["size"] = vec(p.shape->boxSize);
        addComponent(n, c);
    }
    return n;
}

Json scenery(Content& content, Materials& materials, tools::ToolContext& out) {
    const LandscapeLayout& l = content.layout();
    std::vector<PropShape> trees, rocks;
    for (const char* t : kTreeMeshes) {
        trees.push_back(treeShape(content, t));
    }
    for (int k = 0; k < 3; ++k) {
        rocks.push_back(rockShape(content, fmt("Meshes/rock_%d", k)));
    }
    const int tilesX = std::max(1, int(std::ceil(l.sizeX / kTileSize))), tilesZ = std::max(1, int(std::ceil(l.sizeZ / kTileSize)));
    std::vector<std::vector<Placed>> tiles(size_t(tilesX * tilesZ));
    const auto tileOf = [&](glm::vec3 p) {
        const int i = std::clamp(int((p.x - l.minCorner.x) / kTileSize), 0, tilesX - 1);
        const int j = std::clamp(int((p.z - l.minCorner.y) / kTileSize), 0, tilesZ - 1);
        return size_t(j * tilesX + i);
    };
    const std::string file = content.generated("Terrain/landscape_layout.json");
    for (size_t i = 0; i < l.trees.size(); ++i) {
        const formats::LayoutProp& t = l.trees[i];
        if (t.kind < 0 || t.kind > 2 || !(t.scale > 0)) {
            throw InputError(file + ": trees[" + std::to_string(i) + "]: kind must be 0..2 and scale positive");
        }
        tiles[tileOf(t.position)].push_back({&trees[size_t(t.kind)], &t, true});
    }
    for (size_t i = 0; i < l.rocks.size(); ++i) {
        const formats::LayoutProp& r = l.rocks[i];
        if (r.kind < 0 || r.kind > 2 || !(r.scale > 0)) {
            throw InputError(file + ": rocks[" + std::to_string(i) + "]: kind must be 0..2 and scale positive");
        }
        tiles[tileOf(r.position)].push_back({&rocks[size_t(r.kind)], &r, false});
    }

    Json group = node("Scenery");
    for (int j = 0; j < tilesZ; ++j) {
        for (int i = 0; i < tilesX; ++i) {
            const std::vector<Placed>& props = tiles[size_t(j * tilesX + i)];
            if (props.empty()) {
                continue;
            }
            const std::string mesh = fmt("Meshes/Scenery/landscape_props_%d_%d", i, j);
            Json lods = Json::array(), distances = Json::array();
            for (int lod = 0; lod < kLodCount; ++lod) {
                out.write(lodMesh(mesh, lod) + ".rbmesh", mergeTile(content, props, lod));
                if (lod > 0) {
                    lods.push_back(lodMesh(mesh, lod));
                    distances.push_back(num(kLodDistances[lod - 1]));
                }
            }
            Json tile = node(fmt("Props_%d_%d", i, j));
            tile["layer"] = "Props";
            for (Json& c : meshParts(materials, content, mesh)) {
                if (c["type"] == "MeshFilter") {
                    c["lodMeshes"] = lods;
                    c["lodDistances"] = distances;
                }
                addComponent(tile, c);
            }
            for (const Placed& p : props) {
                addChild(tile, colliderNode(p));
            }
            addChild(group, tile);
        }
    }
    return group;
}

// ---------------------------------------------------------------------------------------------
// [Places] spawns, the timed track's gates, gas stations, mud
// ---------------------------------------------------------------------------------------------

Json gate(const formats::LayoutGate& g, const std::string& mesh, const std::string& name, Content& content, Materials& materials) {
    Json n = staticProp(name, mesh, g.position, g.yaw, content, materials);
    // Across the road between the posts, as tall as the gate's volume: any car passing touches it.
    addChild(n, triggerBox(g.tag + "Trigger", g.tag, glm::vec3(0, g.height * 0.5f, 0), 0, glm::vec3(g.width, g.height, g.depth)));
    return n;
}

void checkGate(const formats::LayoutGate& g, const std::string& tag, const std::string& file) {
    if (g.tag != tag) {
        throw InputError(file + ": track." + (tag == "Start" ? "start" : "finish") + ".tag is '" + g.tag + "', expected '" + tag + "'");
    }
    if (!(g.width > 0 && g.depth > 0 && g.height > 0)) {
        throw InputError(file + ": track gate '" + tag + "' needs a positive width, depth and height");
    }
}

} // namespace

Json buildLandscape(const Input& base, Content& content, Materials& materials, tools::ToolContext& out) {
    const LandscapeLayout& l = content.layout();
    const std::string layoutFile = content.generated("Terrain/landscape_layout.json");
    if (l.spawns.empty()) {
        throw InputError(layoutFile + ": spawns is empty: the player's jeep needs somewhere to start");
    }
    if (l.gasStations.size() < 2) {
        throw InputError(layoutFile + ": gasStations holds " + std::to_string(l.gasStations.size()) + ", the landscape needs at least 2");
    }
    checkGate(l.track.start, "Start", layoutFile);
    checkGate(l.track.finish, "Finish", layoutFile);
    if (!(l.track.timeToWin > 0)) {
        throw InputError(layoutFile + ": track.timeToWin must be positive");
    }

    (void)base["objects"].size(); // an array, or the error names the base file
    Json scene = base.json();
    scene["comment"] = "Generated by rb_scenegen from assets/scenes/landscape.base.json and the landscape layout: edit those, not this file.";
    Json* mainObject = findRoot(scene, "mainSceneObject");
    if (!mainObject) {
        base["objects"].fail("has no root object \"mainSceneObject\"");
    }
    Json* controller = findComponent(*mainObject, "mainSceneScript");
    if (!controller) {
        base["objects"].fail("\"mainSceneObject\" has no mainSceneScript component");
    }

    // Spawn points, then the controller that spawns the jeep at the first of them.
    Json& objects = scene["objects"];
    Json resps = Json::array();
    for (size_t i = 0; i < l.spawns.size(); ++i) {
        const std::string name = "PlayerResp" + std::to_string(i);
        Json s = node(name);
        s["position"] = vec(l.spawns[i].position + glm::vec3(0, kSpawnLift, 0));
        s["euler"] = vec(glm::vec3(0, wrapDegrees(l.spawns[i].yaw), 0));
        objects.push_back(s);
        resps.push_back(name);
    }
    controller = findComponent(*findRoot(scene, "mainSceneObject"), "mainSceneScript");
    (*controller)["timeToWin"] = num(l.track.timeToWin);
    (*controller)["playerResps"] = resps;

    // The cameras start where the controller will put them, so the first frame already shows the jeep.
    const glm::vec3 spawn = l.spawns[0].position;
    const glm::vec3 behind = spawn - yawRotate(glm::vec3(0, 0, 7), l.spawns[0].yaw) + glm::vec3(0, 2.6f, 0);
    if (Json* cam = findRoot(scene, "Main Camera")) {
        (*cam)["position"] = vec(behind);
        (*cam)["euler"] = vec(lookAtEuler(behind, spawn + glm::vec3(0, 1, 0)));
    }
    if (Json* map = findRoot(scene, "MiniMapCamera")) {
        (*map)["position"] = vec(glm::vec3(spawn.x, 300, spawn.z));
    }

    objects.push_back(terrainNode(l));

    Json track = node("Track");
    addChild(track, gate(l.track.start, "Meshes/gate_start", "StartGate", content, materials));
    addChild(track, gate(l.track.finish, "Meshes/gate_finish", "FinishGate", content, materials));
    objects.push_back(track);

    Json stations = node("GasStations");
    for (size_t i = 0; i < l.gasStations.size(); ++i) {
        const formats::LayoutGasStation& g = l.gasStations[i];
        Json st = staticProp("GasStation" + std::to_string(i + 1), "Meshes/gas_station", g.position, g.yaw, content, materials);
        // The volume's centre in the station's own frame; both turn by the same yaw.
        const glm::vec3 local = yawRotate(g.triggerCentre - g.position, -g.yaw);
        if (!(g.triggerSize.x > 0 && g.triggerSize.y > 0 && g.triggerSize.z > 0)) {
            throw InputError(layoutFile + ": gasStations[" + std::to_string(i) + "].triggerSize must be positive");
        }
        addChild(st, triggerBox("PumpArea", "GasStation", local, 0, g.triggerSize));
        addChild(stations, st);
    }
    objects.push_back(stations);

    objects.push_back(lakes(content, materials, out));

    Json mud = node("Mud");
    for (size_t i = 0; i < l.mud.size(); ++i) {
        // A sphere on the ground reaches a car's body over nearly the whole patch.
        Json m = node("MudPatch" + std::to_string(i + 1));
        m["tag"] = "mud";
        m["layer"] = "Trigger";
        m["position"] = vec(l.mud[i].centre);
        Json s = component("SphereCollider");
        s["isTrigger"] = true;
        s["radius"] = num(l.mud[i].radius);
        addComponent(m, s);
        addChild(mud, m);
    }
    objects.push_back(mud);

    objects.push_back(snow(l));
    objects.push_back(grass(content));
    objects.push_back(scenery(content, materials, out));
    addTrailers(scene, content, materials, out);
    return scene;
}

} // namespace rb::scenegen
