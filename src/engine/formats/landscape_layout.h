// The landscape's placement file (Terrain/landscape_layout.json): where everything in the driving
// scene goes, in world metres with y on the terrain. Written by the terrain generator, read by scenes.
#pragma once

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/formats/result.h"

namespace rb::formats {

// yaw in degrees: 0 faces +Z, positive turns towards +X.
struct LayoutPlacement {
    glm::vec3 position{0.0f};
    float yaw = 0.0f;
};

// A timed-track gate; its trigger is a box `width` across the road, `depth` along it, `height` tall,
// standing on `position` and turned by `yaw`.
struct LayoutGate {
    std::string tag; // "Start" or "Finish"
    glm::vec3 position{0.0f};
    float yaw = 0.0f;
    float width = 0.0f;
    float depth = 0.0f;
    float height = 0.0f;
};

struct LayoutGasStation {
    glm::vec3 position{0.0f}; // centre of the flat pad, on the terrain
    float yaw = 0.0f;         // the pumps face the road along this heading
    float padRadius = 0.0f;   // terrain is flat within this radius
    glm::vec3 triggerCentre{0.0f};
    glm::vec3 triggerSize{0.0f}; // axis-aligned after turning by yaw, tagged "GasStation"
};

struct LayoutLake {
    glm::vec3 centre{0.0f}; // y is the water level
    float radiusX = 0.0f;   // ellipse half-extents of the water surface
    float radiusZ = 0.0f;
    glm::vec2 min{0.0f}; // x/z box around every terrain cell below the water level of this lake
    glm::vec2 max{0.0f};
};

struct LayoutCircle {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
};

struct LayoutBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

struct LayoutProp {
    glm::vec3 position{0.0f};
    float yaw = 0.0f;
    float scale = 1.0f;
    int kind = 0; // trees: 0 pine, 1 broadleaf, 2 birch; rocks: 0..2 mesh variant
};

struct LayoutRoad {
    std::string name;
    float width = 0.0f;
    bool closed = false;
    std::vector<glm::vec3> points;
};

struct LayoutTrack {
    LayoutGate start;
    LayoutGate finish;
    float length = 0.0f;    // metres of road between the gates
    float timeToWin = 0.0f; // a suggested time limit in seconds
    std::vector<glm::vec3> path;
};

struct LayoutMission {
    glm::vec3 start{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 end{0.0f};
};

struct LandscapeLayout {
    int version = 1;
    float sizeX = 0.0f;        // metres covered by the heightfield along X
    float sizeZ = 0.0f;        // ... and along Z
    glm::vec2 minCorner{0.0f}; // world x/z of the heightfield's first sample
    float cellSize = 0.0f;
    std::string heightfield; // paths relative to the generated-content folder
    std::string splatMap;
    std::vector<LayoutPlacement> spawns; // the first is the player's
    std::vector<LayoutGasStation> gasStations;
    LayoutTrack track;
    float waterLevel = 0.0f;
    std::vector<LayoutLake> lakes;
    std::vector<LayoutCircle> mud;
    LayoutBox snow;
    float snowLine = 0.0f; // terrain above this height is snow-covered
    std::vector<LayoutProp> trees;
    std::vector<LayoutProp> rocks;
    std::vector<LayoutRoad> roads;
    std::vector<LayoutMission> missions;
    std::vector<glm::vec3> trafficRoute; // closed loop of waypoints along the main road
};

constexpr int kLandscapeLayoutVersion = 1;

std::string layoutToJson(const LandscapeLayout& layout);
Result<LandscapeLayout> parseLandscapeLayout(const std::string& text);

Status saveLandscapeLayout(const std::string& path, const LandscapeLayout& layout);
Result<LandscapeLayout> loadLandscapeLayout(const std::string& path);

} // namespace rb::formats
