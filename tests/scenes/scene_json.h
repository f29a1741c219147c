// Reading the generated scene and template files as plain JSON: walking nodes by path, finding
// components, tags and names, for checks that do not need a running engine.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace rb::test::scenes {

using Json = nlohmann::ordered_json;

inline const std::string kGenerated = RB_GENERATED_DIR;
inline const std::string kAssets = RB_ASSET_DIR;

inline Json readJson(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
}

struct NodeRef {
    std::string path; // slash path from the scene's root
    const Json* node;
    bool active; // in the hierarchy: it and every parent active
};

// Every node of a scene ({"objects": [...]}) or a template (one node), depth first in file order.
inline std::vector<NodeRef> allNodes(const Json& scene) {
    std::vector<NodeRef> out;
    std::function<void(const Json&, const std::string&, bool)> walk = [&](const Json& n, const std::string& parent, bool parentActive) {
        const std::string path = parent.empty() ? n.value("name", std::string()) : parent + "/" + n.value("name", std::string());
        const bool active = parentActive && n.value("active", true);
        out.push_back({path, &n, active});
        if (n.contains("children"))
            for (const Json& c : n["children"]) walk(c, path, active);
    };
    if (scene.contains("objects"))
        for (const Json& o : scene["objects"]) walk(o, "", true);
    else walk(scene, "", true);
    return out;
}

inline std::vector<NodeRef> named(const Json& scene, const std::string& name) {
    std::vector<NodeRef> out;
    for (const NodeRef& r : allNodes(scene))
        if (r.node->value("name", std::string()) == name) out.push_back(r);
    return out;
}

inline std::vector<NodeRef> tagged(const Json& scene, const std::string& tag) {
    std::vector<NodeRef> out;
    for (const NodeRef& r : allNodes(scene))
        if (r.node->value("tag", std::string()) == tag) out.push_back(r);
    return out;
}

inline const Json* component(const Json& node, const std::string& type) {
    if (!node.contains("components")) return nullptr;
    for (const Json& c : node["components"])
        if (c.value("type", std::string()) == type) return &c;
    return nullptr;
}

inline const Json* child(const Json& node, const std::string& name) {
    if (!node.contains("children")) return nullptr;
    for (const Json& c : node["children"])
        if (c.value("name", std::string()) == name) return &c;
    return nullptr;
}

inline glm::vec3 vec3(const Json& j, glm::vec3 fallback = glm::vec3(0)) {
    if (!j.is_array() || j.size() != 3) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

inline glm::vec3 position(const Json& node) { return node.contains("position") ? vec3(node["position"]) : glm::vec3(0); }
inline glm::vec3 euler(const Json& node) { return node.contains("euler") ? vec3(node["euler"]) : glm::vec3(0); }

} // namespace rb::test::scenes
