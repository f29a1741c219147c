// The landscape's missions: four roots spread over the map, each with its start, optional target
// and end volumes (a glowing ring, a flag and a minimap dot on each), its offer, target and end
// dialogs in English and Russian, and for the depot's mission the truck it lends.
#include "scenegen/scenegen.h"

#include <cmath>

namespace rb::scenegen {

namespace {

using formats::LayoutRoad;

// What a mission point looks like: ring and flag colour (glow) and its minimap dot.
struct PointLook {
    const char* material; // suffix of the mission_glow_ / mission_map_ materials
    glm::vec3 glow;
};
const PointLook kStartLook{"start", {0.25f, 0.95f, 0.3f}};
const PointLook kTargetLook{"target", {0.25f, 0.7f, 1.0f}};
const PointLook kEndLook{"end", {1.0f, 0.7f, 0.15f}};

struct MissionSpec {
    std::string name;
    int reward;
    glm::vec2 start, target, end; // x/z; the point goes on the nearest road point
    bool hasTarget;
    bool lendsTruck;
    std::vector<std::string> title, text, targetText, endText; // [English, Russian]
};

// Rewards: two or three missions on top of the 100 starting coins buy the 300-coin jeep.
std::vector<MissionSpec> missionSpecs(const formats::LandscapeLayout& l) {
    auto xz = [](glm::vec3 p) { return glm::vec2(p.x, p.z); };
    std::vector<MissionSpec> out;
    const glm::vec2 summit = l.missions.size() > 0 ? xz(l.missions[0].target) : glm::vec2(386, 316);
    const glm::vec2 westGas = xz(l.gasStations[1].position), eastGas = xz(l.gasStations[0].position);
    out.push_back(
        {"MissionSummit",
         120,
         glm::vec2(35, -358),
         summit,
         westGas,
         true,
         false,
         {"Summit supplies", "Припасы на вершину"},
         {"The weather station on the summit is out of coffee. Drive up the mountain road, then down to the west gas station.",
          "На метеостанции на вершине кончился кофе. Поднимитесь по горной дороге, затем спуститесь к западной заправке."},
         {"Supplies delivered to the summit. Now head for the west gas station.", "Припасы доставлены на вершину. Теперь к западной заправке."},
         {"The station crew thanks you. Here is your pay.", "Метеорологи благодарят вас. Вот ваша оплата."}});
    out.push_back({"MissionLake",
                   90,
                   glm::vec2(-60, -363),
                   glm::vec2(-51, 141),
                   eastGas,
                   true,
                   false,
                   {"Ranger's mail", "Почта лесника"},
                   {"Take the mail across the valley to the ranger's hut, then report at the east gas station.",
                    "Отвезите почту через долину к домику лесника, затем отметьтесь на восточной заправке."},
                   {"The ranger has his mail. Report at the east gas station.", "Лесник получил почту. Отметьтесь на восточной заправке."},
                   {"Mail run done. Here is your pay.", "Почта доставлена. Вот ваша оплата."}});
    out.push_back(
        {"MissionTimber",
         75,
         glm::vec2(269, -276),
         glm::vec2(137, -21),
         glm::vec2(0, 0),
         true,
         true,
         {"Timber haul", "Вывоз леса"},
         {"The depot lends you its truck: take the crates to the lumber yard and bring the truck back.",
          "Склад даёт вам свой грузовик: отвезите ящики на лесопилку и верните грузовик."},
         {"Crates unloaded at the lumber yard. Bring the truck back to the depot.", "Ящики выгружены на лесопилке. Верните грузовик на склад."},
         {"Truck returned. Your jeep is waiting. Here is your pay.", "Грузовик возвращён. Ваш джип ждёт вас. Вот ваша оплата."}});
    out.push_back({"MissionNorth",
                   60,
                   glm::vec2(-282, 264),
                   glm::vec2(0, 0),
                   glm::vec2(-13, 343),
                   false,
                   false,
                   {"Northern scout", "Северная разведка"},
                   {"Check the north road for fallen trees: drive it to the northern lookout.",
                    "Проверьте северную дорогу на завалы: доедьте до северной смотровой площадки."},
                   {"", ""},
                   {"The north road is clear. Here is your pay.", "Северная дорога свободна. Вот ваша оплата."}});
    return out;
}

// The road point nearest to `at` on any road, with the road's heading there (degrees, 0 = +Z).
struct RoadSpot {
    glm::vec3 position{0};
    float yaw = 0;
    const LayoutRoad* road = nullptr;
    size_t index = 0;
};

RoadSpot spotOn(const LayoutRoad& road, size_t i) {
    RoadSpot s;
    s.road = &road;
    s.index = i;
    s.position = road.points[i];
    const size_t n = road.points.size();
    const glm::vec3 a = road.points[i > 0 ? i - 1 : (road.closed ? n - 1 : i)];
    const glm::vec3 b = road.points[i + 1 < n ? i + 1 : (road.closed ? 0 : i)];
    s.yaw = wrapDegrees(glm::degrees(std::atan2(b.x - a.x, b.z - a.z)));
    return s;
}

RoadSpot nearestRoadSpot(const formats::LandscapeLayout& l, glm::vec2 at) {
    RoadSpot best;
    float bestD = 1e30f;
    for (const LayoutRoad& r : l.roads) {
        for (size_t i = 0; i < r.points.size(); ++i) {
            const float d = glm::length(glm::vec2(r.points[i].x, r.points[i].z) - at);
            if (d < bestD) {
                bestD = d;
                best = spotOn(r, i);
            }
        }
    }
    return best;
}

// The spot `steps` road points further along (backwards when negative).
RoadSpot along(const RoadSpot& s, int steps) {
    const int n = static_cast<int>(s.road->points.size());
    int i = static_cast<int>(s.index) + steps;
    i = s.road->closed ? ((i % n) + n) % n : std::clamp(i, 0, n - 1);
    return spotOn(*s.road, static_cast<size_t>(i));
}

Json rt(glm::vec2 anchor, glm::vec2 pivot, glm::vec2 size) {
    Json c = component("RectTransform");
    c["anchorMin"] = vec(anchor);
    c["anchorMax"] = vec(anchor);
    c["pivot"] = vec(pivot);
    c["sizeDelta"] = vec(size);
    return c;
}

Json uiNode(const std::string& name, glm::vec2 position, glm::vec2 size) {
    Json n = node(name);
    n["position"] = vec(glm::vec3(position, 0));
    addComponent(n, rt({0.5f, 0.5f}, {0.5f, 0.5f}, size));
    return n;
}

Json text(const std::string& t, int size, bool bold, glm::vec4 color = {1, 1, 1, 1}) {
    Json c = component("Text");
    c["text"] = t;
    c["fontSize"] = size;
    c["alignment"] = "MiddleCenter";
    c["color"] = vec(color);
    c["bold"] = bold;
    return c;
}

Json label(const std::string& name, glm::vec2 position, glm::vec2 size, int fontSize, bool bold, glm::vec4 color = {1, 1, 1, 1}) {
    Json n = uiNode(name, position, size);
    addComponent(n, text("", fontSize, bold, color));
    return n;
}

Json languageText(const std::string& en, const std::string& ru) {
    Json c = component("LanguageText");
    c["texts"] = Json::array({en, ru});
    return c;
}

Json button(const std::string& name, glm::vec2 position, glm::vec4 color, const std::string& target, const std::string& handler,
            const std::string& en, const std::string& ru) {
    Json n = uiNode(name, position, {150, 46});
    Json img = component("Image");
    img["color"] = vec(color);
    addComponent(n, img);
    Json b = component("Button");
    b["onClick"] = Json::array({Json{{"target", target}, {"component", "MissionScript"}, {"handler", handler}}});
    addComponent(n, b);
    Json t = node("Text");
    Json full = component("RectTransform");
    full["anchorMin"] = vec(glm::vec2(0, 0));
    full["anchorMax"] = vec(glm::vec2(1, 1));
    full["sizeDelta"] = vec(glm::vec2(0, 0));
    addComponent(t, full);
    addComponent(t, text(en, 20, false));
    addComponent(t, languageText(en, ru));
    addChild(n, t);
    return n;
}

Json panel(const std::string& name, glm::vec2 position, glm::vec2 size) {
    Json n = uiNode(name, position, size);
    n["active"] = false;
    Json img = component("Image");
    img["color"] = vec(glm::vec4(0.08f, 0.1f, 0.08f, 0.9f));
    img["raycastTarget"] = true;
    addComponent(n, img);
    return n;
}

const glm::vec4 kYes{0.2f, 0.45f, 0.15f, 0.95f}, kNo{0.35f, 0.12f, 0.1f, 0.92f}, kGold{0.98f, 0.8f, 0.3f, 1};

// The mission's dialogs on its own canvas, above the driving HUD, below the ad network's cards.
Json dialogs(const MissionSpec& m) {
    Json canvas = node("Dialogs");
    Json c = component("Canvas");
    c["referenceResolution"] = vec(glm::vec2(800, 480));
    c["matchWidthOrHeight"] = 0.5;
    c["sortOrder"] = 20;
    addComponent(canvas, c);

    Json offer = panel("StartDialog", {0, 40}, {460, 250});
    addChild(offer, label("Name", {0, 95}, {440, 40}, 26, true, kGold));
    addChild(offer, label("Text", {0, 30}, {430, 90}, 17, false));
    Json rewardCaption = label("RewardCaption", {-60, -38}, {200, 34}, 20, false);
    addComponent(rewardCaption, languageText("Reward:", "Награда:"));
    (*findComponent(rewardCaption, "Text"))["text"] = "Reward:";
    addChild(offer, rewardCaption);
    addChild(offer, label("Money", {70, -38}, {140, 34}, 24, true, kGold));
    addChild(offer, button("buttonYes", {-90, -92}, kYes, m.name, "ButtonStartMissionYesClick", "Yes", "Да"));
    addChild(offer, button("buttonNo", {90, -92}, kNo, m.name, "ButtonStartMissionNoClick", "No", "Нет"));
    addChild(canvas, offer);

    if (m.hasTarget) {
        Json target = panel("TargetDialog", {0, 40}, {440, 170});
        addChild(target, label("Text", {0, 30}, {420, 80}, 18, false));
        addChild(target, button("buttonOk", {0, -50}, kYes, m.name, "ButtonTargetMissionClick", "OK", "OK"));
        addChild(canvas, target);
    }
    Json end = panel("EndDialog", {0, 40}, {440, 170});
    addChild(end, label("Text", {0, 30}, {420, 80}, 18, false));
    addChild(end, button("buttonOk", {0, -50}, kYes, m.name, "ButtonEndMissionClick", "OK", "OK"));
    addChild(canvas, end);
    return canvas;
}

// A drawn mesh that casts no shadow (the mission points and their cargo).
Json unshadowedMesh(const std::string& name, const std::string& mesh, const std::map<std::string, std::string>& overrides, Content& content,
                    Materials& materials) {
    Json n = meshNode(name, mesh, content, materials, false, overrides);
    (*findComponent(n, "MeshRenderer"))["castShadows"] = false;
    return n;
}

// A mission point: the trigger volume, and as children the ring on the ground, the flag at its
// edge and, high above for the minimap camera only, the coloured dot.
Json point(const std::string& name, const char* script, const RoadSpot& at, const PointLook& look, Content& content, Materials& materials) {
    Json n = node(name);
    n["layer"] = "Trigger";
    n["position"] = vec(at.position);
    n["euler"] = vec(glm::vec3(0, at.yaw, 0));
    Json box = component("BoxCollider");
    box["isTrigger"] = true;
    box["center"] = vec(glm::vec3(0, 2.5f, 0));
    box["size"] = vec(glm::vec3(9, 6, 9));
    addComponent(n, box);
    addComponent(n, component(script));

    const std::string glow = std::string("Materials/mission_glow_") + look.material;
    Json ring = unshadowedMesh("Ring", "Meshes/mission_ring", {{"mission_glow", glow}}, content, materials);
    ring["position"] = vec(glm::vec3(0, 0.25f, 0));
    addChild(n, ring);
    Json flag = unshadowedMesh("Flag", "Meshes/mission_flag", {{"mission_flag", glow}}, content, materials);
    flag["position"] = vec(glm::vec3(4.9f, 0, 0));
    addChild(n, flag);
    Json dot = unshadowedMesh("MapMarker", "Meshes/mission_map_marker", {{"mission_map", std::string("Materials/mission_map_") + look.material}},
                              content, materials);
    dot["layer"] = "Minimap";
    dot["position"] = vec(glm::vec3(0, 40, 0));
    dot["scale"] = 14;
    addChild(n, dot);
    return n;
}

// A few crates standing on the ground around `at` (no colliders: scenery to show a stage).
Json crates(const std::string& name, const RoadSpot& at, float side, Content& content, Materials& materials) {
    Json n = node(name);
    n["position"] = vec(at.position + yawRotate(glm::vec3(side, 0, 0), at.yaw));
    n["euler"] = vec(glm::vec3(0, at.yaw, 0));
    const glm::vec3 spots[] = {{0, 0, 0}, {1.4f, 0, 0.2f}, {0.6f, 1.1f, 0.1f}};
    for (size_t i = 0; i < 3; ++i) {
        Json c = unshadowedMesh("Crate" + std::to_string(i), "Meshes/cargo_crate", {}, content, materials);
        c["position"] = vec(spots[i]);
        c["euler"] = vec(glm::vec3(0, 12.0f * static_cast<float>(i), 0));
        addChild(n, c);
    }
    return n;
}

} // namespace

void addMissions(Json& scene, const std::string& assetsDir, Content& content, Materials& materials,
                 std::vector<std::pair<std::string, Json>>& templates) {
    const formats::LandscapeLayout& l = content.layout();
    for (const auto& [name, look] : {std::pair{"start", kStartLook.glow}, std::pair{"target", kTargetLook.glow}, std::pair{"end", kEndLook.glow}}) {
        const glm::vec4 c(look, 1);
        materials.add(std::string("mission_glow_") + name, "Illumin", Json{{"_Color", vec(c)}, {"_IllumColor", vec(c)}, {"_IllumAmount", 1.4}});
        materials.add(std::string("mission_map_") + name, "Unlit/Color", Json{{"_Color", vec(c)}});
    }
    materials.add("map_outline", "Unlit/Color", Json{{"_Color", vec(glm::vec4(1, 1, 1, 1))}});

    // The truck the depot lends: a player vehicle of its own, with its own fuel key.
    const std::string tuningFile = assetsDir + "/vehicles/mission_truck.json";
    const Json tuningJson = readJsonFile(tuningFile);
    const Input tuning(tuningJson, tuningFile);
    constexpr int kTruckCarIndex = 10;
    // No dent set is made for the truck: it keeps the controller's own body dents.
    Json truckTemplate = buildVehicleTemplate("truck", kTruckCarIndex, content, materials, tuning["truck"], "assets/vehicles/mission_truck.json");
    if (Json* setup = findComponent(truckTemplate, "CameraSetup")) {
        // The chase camera stands further back and higher over a truck than over a jeep.
        (*setup)["distance"] = 12;
        (*setup)["height"] = 3.6;
    }
    templates.emplace_back("Resources/Missions/truckPrefab.json", std::move(truckTemplate));

    Json& objects = scene["objects"];
    Json missionList = Json::array();
    for (const MissionSpec& m : missionSpecs(l)) {
        const RoadSpot start = nearestRoadSpot(l, m.start);
        const RoadSpot target = nearestRoadSpot(l, m.target);
        // The truck comes back to the depot, a little down the road from where it was lent.
        const RoadSpot end = m.lendsTruck ? along(start, -9) : nearestRoadSpot(l, m.end);
        const std::string p = m.name + "/";

        Json root = node(m.name);
        addChild(root, point("Start", "MissionStartScript", start, kStartLook, content, materials));
        if (m.hasTarget) addChild(root, point("Target", "MissionTargetScript", target, kTargetLook, content, materials));
        addChild(root, point("End", "MissionEndtScript", end, kEndLook, content, materials));
        addChild(root, dialogs(m));

        Json c = component("MissionScript");
        c["missionStart"] = p + "Start";
        if (m.hasTarget) c["missionTarget"] = p + "Target";
        c["missionEnd"] = p + "End";
        c["missionReward"] = m.reward;
        c["startMissionDialog"] = p + "Dialogs/StartDialog";
        c["missionNameUIText"] = p + "Dialogs/StartDialog/Name";
        c["missionUIText"] = p + "Dialogs/StartDialog/Text";
        c["missionMoneyUIText"] = p + "Dialogs/StartDialog/Money";
        c["missionNameText"] = m.title;
        c["missionText"] = m.text;
        if (m.hasTarget) {
            c["targetMissionDialog"] = p + "Dialogs/TargetDialog";
            c["missionTargetUIText"] = p + "Dialogs/TargetDialog/Text";
            c["missionTargetText"] = m.targetText;
        }
        c["endMissionDialog"] = p + "Dialogs/EndDialog";
        c["missionEndUIText"] = p + "Dialogs/EndDialog/Text";
        c["missionEndText"] = m.endText;

        if (m.lendsTruck) {
            // Parked at the roadside just before the depot's start point, facing on along the road;
            // the crates beside the road go with it and turn up at the lumber yard.
            const RoadSpot park = along(start, -2);
            Json truck = node("MissionTruck");
            truck["template"] = "Missions/truckPrefab";
            truck["active"] = false;
            truck["position"] = vec(park.position + yawRotate(glm::vec3(5, 0, 0), park.yaw) + glm::vec3(0, 0.6f, 0));
            truck["euler"] = vec(glm::vec3(0, park.yaw, 0));
            addChild(root, truck);
            addChild(root, crates("DepotCrates", start, 7.5f, content, materials));
            Json delivered = crates("DeliveredCrates", target, 7.5f, content, materials);
            delivered["active"] = false;
            addChild(root, delivered);
            c["missionStartEnableObject"] = p + "MissionTruck";
            c["missionEndDisableObject"] = p + "MissionTruck";
            c["missionStartDisableObject"] = p + "DepotCrates";
            c["missionTargetEnableObject"] = p + "DeliveredCrates";
        }
        addComponent(root, c);
        objects.push_back(root);
        missionList.push_back(m.name);
    }
    // The compass floats just below the chase camera's eye line, so the arrow is seen from above
    // and its heading reads at a glance.
    if (Json* compass = findPath(scene, "Main Camera/compas")) {
        (*compass)["position"] = vec(glm::vec3(0, -0.18f, 2.6f));
        (*compass)["scale"] = 0.34;
    }
    if (Json* main = findRoot(scene, "mainSceneObject"))
        if (Json* controller = findComponent(*main, "mainSceneScript")) (*controller)["missions"] = missionList;
}

} // namespace rb::scenegen
