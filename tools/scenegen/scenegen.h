// The scene generator's parts: the generated content it reads, the shared materials, and the three
// builders (jeep templates, the driving landscape, the garage) that turn them into scene files.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/heightfield_file.h"
#include "engine/formats/image_file.h"
#include "engine/formats/landscape_layout.h"
#include "engine/formats/mesh_file.h"
#include "engine/formats/vehicle_sidecar.h"
#include "scenegen/scene_json.h"
#include "toolkit/tool_main.h"

namespace rb::scenegen {

// ---------------------------------------------------------------------------------------------
// [Content] what the other generators wrote, loaded on demand and cached
// ---------------------------------------------------------------------------------------------

class Content {
public:
    Content(std::string generatedDir, std::string assetsDir) : gen_(std::move(generatedDir)), assets_(std::move(assetsDir)) {}

    const std::string& generatedDir() const { return gen_; }
    const std::string& assetsDir() const { return assets_; }
    std::string generated(const std::string& relative) const { return gen_ + "/" + relative; }
    std::string asset(const std::string& relative) const { return assets_ + "/" + relative; }

    // A mesh by asset path ("Meshes/tree_pine", with or without ".rbmesh").
    const formats::MeshData& mesh(const std::string& assetPath);
    const formats::VehicleSidecar& sidecar(const std::string& relative);
    const formats::LandscapeLayout& layout();
    const formats::Heightfield& heightfield();
    const formats::Image& splat(); // RGBA weights: grass, dirt, mud, snow

    // True when an asset path resolves in the generated folder or the asset folder with one of the
    // loader's extensions, as the engine's asset roots would find it.
    bool assetExists(const std::string& assetPath, const std::set<std::string>& extensions) const;

private:
    std::string gen_, assets_;
    std::map<std::string, std::unique_ptr<formats::MeshData>> meshes_;
    std::map<std::string, std::unique_ptr<formats::VehicleSidecar>> sidecars_;
    std::unique_ptr<formats::LandscapeLayout> layout_;
    std::unique_ptr<formats::Heightfield> heightfield_;
    std::unique_ptr<formats::Image> splat_;
};

// "Meshes/carJeep1.rbmesh" -> "Meshes/carJeep1": scene files name assets without the extension.
std::string assetPath(const std::string& file);

// ---------------------------------------------------------------------------------------------
// [Materials] one shared material per surface kind, plus the jeeps' own paint
// ---------------------------------------------------------------------------------------------

class Materials {
public:
    Materials();

    // Adds (or replaces) a material of this name; returns its asset path "Materials/<name>".
    std::string add(const std::string& name, const std::string& shader, Json properties);
    bool has(const std::string& name) const { return materialSpecs_.count(name) > 0; }
    // The renderer's material list for a mesh: one path per submesh, by the submesh's material name;
    // `overrides` swaps a name for another material. A name without a material is an error naming the mesh.
    Json forMesh(const std::string& meshPath, const formats::MeshData& mesh, const std::map<std::string, std::string>& overrides = {}) const;
    // Writes Materials/<name>.mat for every material.
    void write(tools::ToolContext& out) const;
    // Texture paths the materials refer to.
    std::set<std::string> textures() const;

private:
    struct Spec {
        std::string shader;
        Json properties;
    };
    std::map<std::string, Spec> materialSpecs_;
};

// ---------------------------------------------------------------------------------------------
// [Builders]
// ---------------------------------------------------------------------------------------------

// Cars/carJeepNPrefab: sidecar Meshes/carJeepN.json + the jeep's entry in the tuning table.
Json buildJeepTemplate(int number, Content& content, Materials& materials, const Input& tuning);
// Body damage, tow ball, surface drag and skid marks added to a jeep template's root.
void addJeepExtras(Json& root, const std::string& name, Content& content, Materials& materials);
// Body dents (CarDamageCharp on `prefix` + "Body", the root as collision shell if it has one) and
// mud and snow drag for a vehicle whose root path is `prefix` without its last slash ("" in templates).
void addVehicleDamage(Json& root, const std::string& prefix, bool collisionShell);
// What the minimap shows of a vehicle: an arrow along its heading, `height` above its root, seen only
// by the map camera.
Json mapMarker(float height, float scale, const std::string& material);
// Any four-wheeled player vehicle: sidecar Meshes/<name>.json + its tuning row; `carIndex` keys its fuel.
Json buildVehicleTemplate(const std::string& name, int carIndex, Content& content, Materials& materials, const Input& tuning,
                          const std::string& tuningFile);

// Missions on the landscape: roots with their volumes, markers, dialogs and the lent truck
// (assets/missions/missions.json), added to `landscape`; Resources/Missions/* templates into `out`.
void addMissions(Json& landscape, const std::string& assetsDir, Content& content, Materials& materials,
                 std::vector<std::pair<std::string, Json>>& templates);

// scenes/landscape.json: the hand-written base merged with the layout; writes the merged scenery
// meshes it draws through `out`.
Json buildLandscape(const Input& base, Content& content, Materials& materials, tools::ToolContext& out);
// The trailers, the hitch button, the crash barrier and the skid-mark template, added to the landscape.
void addTrailers(Json& scene, Content& content, Materials& materials, tools::ToolContext& out);

// Traffic from assets/vehicles/traffic.json: the car templates (Resources/Traffic/<kind>BotPrefab.json)
// and, for the landscape, the root objects of the waypoint network and of the cars on it.
struct TrafficContent {
    std::vector<std::pair<std::string, Json>> templates;
    Json waypoints;
    Json cars;
};
TrafficContent buildTraffic(const Input& tuning, Content& content, Materials& materials);

// scenes/garage.json: the hand-written base plus the showroom, turntable, lights and camera.
Json buildGarage(const Input& base, Content& content, Materials& materials);

// scenes/paintshop.json: the booth, the five jeeps (the stored one shown), the colour changer and
// its cameras. And what the other scenes carry for it: each jeep's paint and reflection, the
// showroom's Paint button and figures, the driving scene's full map and on-board mouse look.
Json buildPaintShop(Content& content, Materials& materials);
void addJeepPaintAndReflection(Json& jeepRoot, int number, const std::string& paintMaterial, glm::vec3 paint, glm::vec3 bodyCentre);
void addPaintShopLink(Json& garage);
void addDrivingViews(Json& landscape, const formats::LandscapeLayout& layout);

// Pieces of those scenes: a drawn mesh (with its collider), a translated label ([English, Russian])
// anchored and pivoted at `anchor`, and an 800 x 480 canvas.
Json meshNode(const std::string& name, const std::string& mesh, Content& content, Materials& materials, bool collider = false,
              const std::map<std::string, std::string>& overrides = {});
// The mesh's generated stand-ins (<mesh>_lod1, _lod2, ...) on a MeshFilter, the i-th from
// distances[i] metres on; as many as both exist.
void addStandIns(Json& meshFilter, const std::string& mesh, const Content& content, const std::vector<float>& distances);
Json translatedLabel(const std::string& name, glm::vec3 at, glm::vec2 anchor, glm::vec2 size, const std::array<const char*, 2>& texts, int fontSize,
                     const char* alignment, glm::vec4 colour);
Json uiCanvas();

// scenes/stickman.json: the stick-figure sample.
Json buildStickman(Content& content, Materials& materials);

// ---------------------------------------------------------------------------------------------
// [Small maths] yaw rotations and look-at angles in the world's conventions
// ---------------------------------------------------------------------------------------------

// A point of an object turned by `yawDegrees` (0 faces +Z, positive turns towards +X).
glm::vec3 yawRotate(glm::vec3 local, float yawDegrees);
// Euler angles (pitch, yaw, 0) in [0, 360) of a camera at `from` looking at `to`.
glm::vec3 lookAtEuler(glm::vec3 from, glm::vec3 to);
// An angle in [0, 360).
float wrapDegrees(float degrees);

} // namespace rb::scenegen
