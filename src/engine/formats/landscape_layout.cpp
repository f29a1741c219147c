// The landscape's placement file (Terrain/landscape_layout.json): reading and writing.
// A bad file gives one error naming the field, e.g. "gasStations[1].padRadius is missing".
#include "engine/formats/landscape_layout.h"

#include <span>

#include "engine/formats/bytes.h"
#include "engine/formats/json_fields.h"

namespace rb::formats {

namespace {

using json = nlohmann::json;
using namespace json_fields;

json placementJson(const LayoutPlacement& p) { return {{"position", toJson(p.position)}, {"yaw", tidy(p.yaw)}}; }

json gateJson(const LayoutGate& g) {
    return {{"tag", g.tag},           {"position", toJson(g.position)}, {"yaw", tidy(g.yaw)},
            {"width", tidy(g.width)}, {"depth", tidy(g.depth)},         {"height", tidy(g.height)}};
}

json pointsJson(const std::vector<glm::vec3>& points) {
    json a = json::array();
    for (const glm::vec3& p : points) {
        a.push_back(toJson(p));
    }
    return a;
}

json propsJson(const std::vector<LayoutProp>& props) {
    json a = json::array();
    for (const LayoutProp& p : props) {
        a.push_back({{"position", toJson(p.position)}, {"yaw", tidy(p.yaw)}, {"scale", tidy(p.scale)}, {"kind", p.kind}});
    }
    return a;
}

LayoutGate readGate(const json& j, const std::string& w) {
    LayoutGate g;
    g.tag = text(j, "tag", w);
    g.position = vec3(j, "position", w);
    g.yaw = number(j, "yaw", w);
    g.width = number(j, "width", w);
    g.depth = number(j, "depth", w);
    g.height = number(j, "height", w);
    if (g.width <= 0 || g.depth <= 0 || g.height <= 0) {
        throw FieldError(w + " must have a positive width, depth and height");
    }
    return g;
}

std::vector<glm::vec3> readPoints(const json& j, const char* key, const std::string& w) {
    std::vector<glm::vec3> out;
    const json& a = array(j, key, w);
    for (size_t i = 0; i < a.size(); ++i) {
        out.push_back(vec3(a[i], w + "." + key + "[" + std::to_string(i) + "]"));
    }
    return out;
}

std::vector<LayoutProp> readProps(const json& j, const char* key) {
    std::vector<LayoutProp> out;
    const json& a = array(j, key, "layout");
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string w = std::string(key) + "[" + std::to_string(i) + "]";
        LayoutProp p;
        p.position = vec3(a[i], "position", w);
        p.yaw = number(a[i], "yaw", w);
        p.scale = number(a[i], "scale", w);
        p.kind = integer(a[i], "kind", w);
        out.push_back(p);
    }
    return out;
}

} // namespace

std::string layoutToJson(const LandscapeLayout& l) {
    json j;
    j["version"] = l.version;
    j["world"] = {{"sizeX", tidy(l.sizeX)}, {"sizeZ", tidy(l.sizeZ)}, {"minCorner", toJson(l.minCorner)}, {"cellSize", tidy(l.cellSize)}};
    j["heightfield"] = l.heightfield;
    j["splatMap"] = l.splatMap;
    j["spawns"] = json::array();
    for (const auto& s : l.spawns) {
        j["spawns"].push_back(placementJson(s));
    }
    j["gasStations"] = json::array();
    for (const auto& g : l.gasStations) {
        j["gasStations"].push_back({{"position", toJson(g.position)},
                                    {"yaw", tidy(g.yaw)},
                                    {"padRadius", tidy(g.padRadius)},
                                    {"triggerCentre", toJson(g.triggerCentre)},
                                    {"triggerSize", toJson(g.triggerSize)}});
    }
    j["track"] = {{"start", gateJson(l.track.start)},
                  {"finish", gateJson(l.track.finish)},
                  {"length", tidy(l.track.length)},
                  {"timeToWin", tidy(l.track.timeToWin)},
                  {"path", pointsJson(l.track.path)}};
    j["water"] = {{"level", tidy(l.waterLevel)}, {"lakes", json::array()}};
    for (const auto& k : l.lakes) {
        j["water"]["lakes"].push_back({{"centre", toJson(k.centre)},
                                       {"radiusX", tidy(k.radiusX)},
                                       {"radiusZ", tidy(k.radiusZ)},
                                       {"min", toJson(k.min)},
                                       {"max", toJson(k.max)}});
    }
    j["mud"] = json::array();
    for (const auto& m : l.mud) {
        j["mud"].push_back({{"centre", toJson(m.centre)}, {"radius", tidy(m.radius)}});
    }
    j["snow"] = {{"min", toJson(l.snow.min)}, {"max", toJson(l.snow.max)}, {"snowLine", tidy(l.snowLine)}};
    j["trees"] = propsJson(l.trees);
    j["rocks"] = propsJson(l.rocks);
    j["roads"] = json::array();
    for (const auto& r : l.roads) {
        j["roads"].push_back({{"name", r.name}, {"width", tidy(r.width)}, {"closed", r.closed}, {"points", pointsJson(r.points)}});
    }
    j["missions"] = json::array();
    for (const auto& m : l.missions) {
        j["missions"].push_back({{"start", toJson(m.start)}, {"target", toJson(m.target)}, {"end", toJson(m.end)}});
    }
    j["trafficRoute"] = pointsJson(l.trafficRoute);
    return dumpReadable(j);
}

Result<LandscapeLayout> parseLandscapeLayout(const std::string& textIn) {
    json j = json::parse(textIn, nullptr, false);
    if (j.is_discarded()) {
        return Result<LandscapeLayout>::failure("layout: not valid JSON");
    }
    try {
        LandscapeLayout l;
        l.version = integer(j, "version", "layout");
        if (l.version != kLandscapeLayoutVersion) {
            throw FieldError("layout.version " + std::to_string(l.version) + " is not supported");
        }
        const json& world = member(j, "world", "layout");
        l.sizeX = number(world, "sizeX", "world");
        l.sizeZ = number(world, "sizeZ", "world");
        l.minCorner = vec2(world, "minCorner", "world");
        l.cellSize = number(world, "cellSize", "world");
        if (l.sizeX <= 0 || l.sizeZ <= 0 || l.cellSize <= 0) {
            throw FieldError("world sizes must be positive");
        }
        l.heightfield = text(j, "heightfield", "layout");
        l.splatMap = text(j, "splatMap", "layout");
        const json& spawns = array(j, "spawns", "layout");
        if (spawns.empty()) {
            throw FieldError("layout.spawns is empty: the player needs a spawn point");
        }
        for (size_t i = 0; i < spawns.size(); ++i) {
            const std::string w = "spawns[" + std::to_string(i) + "]";
            l.spawns.push_back({vec3(spawns[i], "position", w), number(spawns[i], "yaw", w)});
        }
        const json& stations = array(j, "gasStations", "layout");
        for (size_t i = 0; i < stations.size(); ++i) {
            const std::string w = "gasStations[" + std::to_string(i) + "]";
            LayoutGasStation g;
            g.position = vec3(stations[i], "position", w);
            g.yaw = number(stations[i], "yaw", w);
            g.padRadius = number(stations[i], "padRadius", w);
            g.triggerCentre = vec3(stations[i], "triggerCentre", w);
            g.triggerSize = vec3(stations[i], "triggerSize", w);
            l.gasStations.push_back(g);
        }
        const json& track = member(j, "track", "layout");
        l.track.start = readGate(member(track, "start", "track"), "track.start");
        l.track.finish = readGate(member(track, "finish", "track"), "track.finish");
        l.track.length = number(track, "length", "track");
        l.track.timeToWin = number(track, "timeToWin", "track");
        l.track.path = readPoints(track, "path", "track");
        const json& water = member(j, "water", "layout");
        l.waterLevel = number(water, "level", "water");
        const json& lakes = array(water, "lakes", "water");
        for (size_t i = 0; i < lakes.size(); ++i) {
            const std::string w = "water.lakes[" + std::to_string(i) + "]";
            LayoutLake k;
            k.centre = vec3(lakes[i], "centre", w);
            k.radiusX = number(lakes[i], "radiusX", w);
            k.radiusZ = number(lakes[i], "radiusZ", w);
            k.min = vec2(lakes[i], "min", w);
            k.max = vec2(lakes[i], "max", w);
            l.lakes.push_back(k);
        }
        const json& mud = array(j, "mud", "layout");
        for (size_t i = 0; i < mud.size(); ++i) {
            const std::string w = "mud[" + std::to_string(i) + "]";
            l.mud.push_back({vec3(mud[i], "centre", w), number(mud[i], "radius", w)});
        }
        const json& snow = member(j, "snow", "layout");
        l.snow.min = vec3(snow, "min", "snow");
        l.snow.max = vec3(snow, "max", "snow");
        l.snowLine = number(snow, "snowLine", "snow");
        l.trees = readProps(j, "trees");
        l.rocks = readProps(j, "rocks");
        const json& roads = array(j, "roads", "layout");
        for (size_t i = 0; i < roads.size(); ++i) {
            const std::string w = "roads[" + std::to_string(i) + "]";
            LayoutRoad r;
            r.name = text(roads[i], "name", w);
            r.width = number(roads[i], "width", w);
            const json& closed = member(roads[i], "closed", w);
            if (!closed.is_boolean()) {
                throw FieldError(w + ".closed is not true or false");
            }
            r.closed = closed.get<bool>();
            r.points = readPoints(roads[i], "points", w);
            if (r.points.size() < 2) {
                throw FieldError(w + ".points needs at least 2 points");
            }
            l.roads.push_back(std::move(r));
        }
        const json& missions = array(j, "missions", "layout");
        for (size_t i = 0; i < missions.size(); ++i) {
            const std::string w = "missions[" + std::to_string(i) + "]";
            l.missions.push_back({vec3(missions[i], "start", w), vec3(missions[i], "target", w), vec3(missions[i], "end", w)});
        }
        l.trafficRoute = readPoints(j, "trafficRoute", "layout");
        return Result<LandscapeLayout>::success(std::move(l));
    } catch (const FieldError& e) {
        return Result<LandscapeLayout>::failure(std::string("layout: ") + e.what());
    }
}

Status saveLandscapeLayout(const std::string& path, const LandscapeLayout& layout) {
    const std::string text = layoutToJson(layout);
    return writeFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<LandscapeLayout> loadLandscapeLayout(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        return Result<LandscapeLayout>::failure(bytes.error());
    }
    auto l = parseLandscapeLayout(std::string(bytes.value().begin(), bytes.value().end()));
    if (!l) {
        return Result<LandscapeLayout>::failure(path + ": " + l.error());
    }
    return l;
}

} // namespace rb::formats
