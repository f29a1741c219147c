// rb_scenegen: assembles the jeep templates, the driving landscape and the garage from the generated
// content and the hand-written bases in assets/. Usage: rb_scenegen --assets DIR --out DIR
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "scenegen/scenegen.h"

using namespace rb;
using namespace rb::scenegen;

namespace {

const std::map<std::string, std::set<std::string>> kAssetKinds = {
    {"Meshes/", {".rbmesh"}}, {"Textures/", {".png"}},   {"Materials/", {".mat"}}, {"Sounds/", {".wav", ".ogg"}}, {"Terrain/", {".rbheight", ".png"}},
    {"Cars/", {".json"}},     {"Shaders/", {".shader"}},
};

// Every string in a scene that names an asset must resolve, or the game would fail on load.
void checkAssetPaths(const Json& j, const std::string& file, const Content& content, std::vector<std::string>& errors) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        for (const auto& [prefix, exts] : kAssetKinds) {
            if (s.rfind(prefix, 0) == 0) {
                const std::string path = prefix == "Cars/" ? "Resources/" + s : s;
                if (!content.assetExists(path, exts)) {
                    errors.push_back(file + " refers to " + s + ", which neither " + content.generatedDir() + " nor " + content.assetsDir() +
                                     " holds");
                }
            }
        }
    } else if (j.is_structured()) {
        for (const Json& e : j) {
            checkAssetPaths(e, file, content, errors);
        }
    }
}

struct Output {
    std::string file;
    Json json;
};

void run(const std::string& assets, tools::ToolContext& ctx) {
    Content content(ctx.outDir(), assets);
    Materials materials;
    std::vector<Output> outputs;

    // Jeeps: one template per sidecar, each with its row of the tuning table.
    const std::string tuningFile = assets + "/vehicles/jeeps.json";
    const Json tuningJson = readJsonFile(tuningFile);
    const Input tuning(tuningJson, tuningFile);
    constexpr int kJeeps = 5;
    for (const std::string& key : tuning.keys()) {
        bool known = key == "comment";
        for (int n = 1; n <= kJeeps; ++n) {
            known = known || key == "carJeep" + std::to_string(n);
        }
        if (!known) {
            throw InputError(tuningFile + ": " + key + " is not a jeep (carJeep1 .. carJeep" + std::to_string(kJeeps) + ")");
        }
    }
    for (int n = 1; n <= kJeeps; ++n) {
        const std::string name = "carJeep" + std::to_string(n);
        outputs.push_back({"Resources/Cars/" + name + "Prefab.json", buildJeepTemplate(n, content, materials, tuning[name])});
    }

    const std::string landscapeFile = assets + "/scenes/landscape.base.json";
    const Json landscapeBase = readJsonFile(landscapeFile);
    Json landscape = buildLandscape(Input(landscapeBase, landscapeFile), content, materials, ctx);
    std::vector<std::pair<std::string, Json>> missionTemplates;
    addMissions(landscape, assets, content, materials, missionTemplates);

    // Traffic: its templates, and its waypoints and cars on the landscape's roads.
    const std::string trafficFile = assets + "/vehicles/traffic.json";
    const Json trafficJson = readJsonFile(trafficFile);
    TrafficContent traffic = buildTraffic(Input(trafficJson, trafficFile), content, materials);
    landscape["objects"].push_back(std::move(traffic.waypoints));
    landscape["objects"].push_back(std::move(traffic.cars));
    addDrivingViews(landscape, content.layout());
    outputs.push_back({"scenes/landscape.json", std::move(landscape)});
    for (auto& [file, json] : missionTemplates) {
        outputs.push_back({file, std::move(json)});
    }
    for (auto& [file, json] : traffic.templates) {
        outputs.push_back({file, std::move(json)});
    }

    const std::string garageFile = assets + "/scenes/garage.base.json";
    const Json garageBase = readJsonFile(garageFile);
    outputs.push_back({"scenes/garage.json", buildGarage(Input(garageBase, garageFile), content, materials)});
    addPaintShopLink(outputs.back().json);
    outputs.push_back({"scenes/paintshop.json", buildPaintShop(content, materials)});
    outputs.push_back({"scenes/stickman.json", buildStickman(content, materials)});

    for (const Output& o : outputs) {
        // The asset folder is searched first: a leftover hand-written copy would hide this file.
        if (std::filesystem::exists(content.asset(o.file))) {
            throw InputError(content.asset(o.file) + " would hide the generated " + o.file + ": delete it from assets/");
        }
    }
    for (const Output& o : outputs) {
        ctx.writeText(o.file, writeReadable(o.json));
    }
    materials.write(ctx);

    std::vector<std::string> errors;
    for (const Output& o : outputs) {
        checkAssetPaths(o.json, o.file, content, errors);
    }
    for (const std::string& t : materials.textures()) {
        checkAssetPaths(Json(t), "Materials/", content, errors);
    }
    for (const std::string& e : errors) {
        ctx.check(e);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string out, assets;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--assets") == 0 && i + 1 < argc) {
            assets = argv[++i];
        } else {
            out.clear();
            break;
        }
    }
    if (out.empty() || assets.empty()) {
        std::fprintf(stderr, "usage: rb_scenegen --assets DIR --out DIR\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    tools::ToolContext ctx(out);
    try {
        run(assets, ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rb_scenegen: error: %s\n", e.what());
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("rb_scenegen: %d files in %.0f ms%s\n", ctx.files(), ms, ctx.failures() ? " (with errors)" : "");
    return ctx.failures() ? 1 : 0;
}
