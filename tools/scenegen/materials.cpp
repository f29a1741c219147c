// The shared materials of the generated scenes: one per surface kind the meshes name in their
// submeshes, so every tree, rock and jeep part of a kind draws with the same material.
#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

Json rgb(float r, float g, float b, float a = 1) { return vec(glm::vec4(r, g, b, a)); }

} // namespace

Materials::Materials() {
    // Vertex colours carry most of the colour; the material adds texture, gloss and glow.
    add("paint", "Standard", {{"_Color", rgb(1, 1, 1)}, {"_Glossiness", 0.45}});
    // Tinted by the vertex colours of each pane; light enough that a shop window reads as glass.
    add("glass", "Standard", {{"_Color", rgb(0.6, 0.68, 0.76)}, {"_Glossiness", 0.9}});
    // The jeeps' windows mirror the reflection cube map.
    add("car_glass", "Shaders/reflective_glass", {{"_Color", rgb(0.55f, 0.62f, 0.7f)}, {"_Glossiness", 0.9}, {"_Reflection", 0.6}});
    add("trim", "Standard", {{"_Color", rgb(0.85, 0.85, 0.85)}, {"_Glossiness", 0.3}});
    add("lights", "Illumin", {{"_Color", rgb(1, 1, 1)}, {"_IllumColor", rgb(1, 0.93, 0.75)}, {"_IllumAmount", 1.2}});
    add("tyre", "Standard", {{"_MainTex", "Textures/tyre"}, {"_Glossiness", 0.08}});
    add("rim", "Standard", {{"_Color", rgb(0.78, 0.78, 0.8)}, {"_Glossiness", 0.65}});
    add("cargo", "Standard", {{"_MainTex", "Textures/metal"}, {"_Glossiness", 0.35}});
    add("wood", "Standard", {{"_Color", rgb(0.62, 0.46, 0.3)}, {"_Glossiness", 0.05}});
    add("bark", "Standard", {{"_MainTex", "Textures/bark"}, {"_Glossiness", 0.03}});
    add("birch_bark", "Standard", {{"_MainTex", "Textures/birch_bark"}, {"_Glossiness", 0.05}});
    add("foliage", "Standard Cutout", {{"_MainTex", "Textures/leaves"}, {"_Cutoff", 0.45}});
    add("rock", "Standard", {{"_MainTex", "Textures/rock"}, {"_Glossiness", 0.08}});
    add("concrete", "Standard", {{"_MainTex", "Textures/concrete"}, {"_Glossiness", 0.1}});
    add("wall", "Standard", {{"_Color", rgb(1, 1, 1)}, {"_Glossiness", 0.1}});
    add("sign", "Illumin", {{"_MainTex", "Textures/sign_gas"}, {"_IllumColor", rgb(1, 1, 1)}, {"_IllumAmount", 0.5}});
    add("banner_start", "Standard", {{"_MainTex", "Textures/banner_start"}, {"_Glossiness", 0.1}});
    add("banner_finish", "Standard", {{"_MainTex", "Textures/banner_finish"}, {"_Glossiness", 0.1}});
    add("floor", "Standard", {{"_MainTex", "Textures/garage_floor"}, {"_Glossiness", 0.55}});
    add("ceiling", "Standard", {{"_Color", rgb(0.9, 0.9, 0.9)}, {"_Glossiness", 0.05}});
    add("turntable", "Standard", {{"_Color", rgb(1, 1, 1)}, {"_Glossiness", 0.6}});
    add("figure", "Standard", {{"_Color", rgb(1, 1, 1)}, {"_Glossiness", 0.2}});
    add("compass", "Illumin", {{"_Color", rgb(1, 1, 1)}, {"_IllumColor", rgb(1, 0.55, 0.15)}, {"_IllumAmount", 0.6}});
    add("coin", "Standard", {{"_Color", rgb(1, 0.85, 0.3)}, {"_Glossiness", 0.8}});
    add("water", "Transparent", {{"_MainTex", "Textures/water"}, {"_Color", rgb(0.6, 0.75, 0.85, 0.78)}, {"_Glossiness", 0.85}});
    // Not named by any mesh: the sky, the minimap's marker of the player's car.
    add("sky", "Skybox/Hemisphere", {{"_MainTex", "Textures/sky"}, {"_TexBlend", 0.85}});
    add("map_marker", "Unlit/Color", {{"_Color", rgb(1, 0.82, 0.1)}});
}

std::string Materials::add(const std::string& name, const std::string& shader, Json properties) {
    materialSpecs_[name] = Spec{shader, std::move(properties)};
    return "Materials/" + name;
}

Json Materials::forMesh(const std::string& meshPath, const formats::MeshData& mesh, const std::map<std::string, std::string>& overrides) const {
    Json list = Json::array();
    for (const formats::SubMesh& s : mesh.subMeshes) {
        if (auto it = overrides.find(s.material); it != overrides.end()) {
            list.push_back(it->second);
        } else if (materialSpecs_.count(s.material)) {
            list.push_back("Materials/" + s.material);
        } else {
            throw InputError(meshPath + ".rbmesh: submesh material '" + s.material + "' has no material in the scene generator's table");
        }
    }
    if (list.empty()) {
        throw InputError(meshPath + ".rbmesh: has no submeshes to give materials");
    }
    return list;
}

void Materials::write(tools::ToolContext& out) const {
    for (const auto& [name, material] : materialSpecs_) {
        Json m = Json::object();
        m["shader"] = material.shader;
        m["properties"] = material.properties;
        out.writeText("Materials/" + name + ".mat", writeReadable(m));
    }
}

std::set<std::string> Materials::textures() const {
    std::set<std::string> out;
    for (const auto& [name, material] : materialSpecs_) {
        for (auto it = material.properties.begin(); it != material.properties.end(); ++it) {
            if (it->is_string()) {
                out.insert(it->get<std::string>());
            }
        }
    }
    return out;
}

} // namespace rb::scenegen
