// Trailers with their loads on the landscape (an open flatbed of crates behind the first spawn, a
// water tank trailer beside it), the HUD's hitch button, a crash barrier that sounds when hit and
// the skid-mark template the jeeps' wheels leave behind.
#include <cmath>

#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

// Ground height of the landscape at world (x, z), bilinear between samples.
float groundAt(const formats::Heightfield& h, float x, float z) {
    const float fx = std::clamp((x - h.originX) / h.cellSize, 0.0f, float(h.width - 1));
    const float fz = std::clamp((z - h.originZ) / h.cellSize, 0.0f, float(h.depth - 1));
    const uint32_t x0 = std::min(uint32_t(fx), h.width - 2), z0 = std::min(uint32_t(fz), h.depth - 2);
    const float tx = fx - float(x0), tz = fz - float(z0);
    const float a = h.at(x0, z0) + (h.at(x0 + 1, z0) - h.at(x0, z0)) * tx;
    const float b = h.at(x0, z0 + 1) + (h.at(x0 + 1, z0 + 1) - h.at(x0, z0 + 1)) * tx;
    return a + (b - a) * tz;
}

struct TrailerKind {
    const char* name;      // object name in the scene
    const char* sidecar;   // Meshes/<sidecar>.json
    const char* cargoMesh; // "" for none shown (the tank's water)
    const char* cargoName;
    float cargoMass, cargoReward, cargoCost;
    float maxBrake; // the trailer's own brakes help, but less than a jeep's four
};

const TrailerKind kFlatbed{"TrailerFlatbed", "trailer_flatbed", "Meshes/cargo_crates", "crates", 600, 40, 0, 400};
const TrailerKind kTank{"TrailerTank", "trailer_tank", "", "water", 1300, 60, 0, 700};

// A car part: drawn, on the cars' layer.
Json carPart(const std::string& name, const std::string& mesh, Content& content, Materials& materials,
             const std::map<std::string, std::string>& overrides = {}) {
    Json n = meshNode(name, mesh, content, materials, false, overrides);
    n["layer"] = "Car";
    return n;
}

Json trailer(const TrailerKind& k, glm::vec3 ground, float yaw, Content& content, Materials& materials) {
    const std::string file = std::string("Meshes/") + k.sidecar + ".json";
    const formats::VehicleSidecar& car = content.sidecar(file);
    const std::string where = content.generated(file);
    for (const char* a : {"Hitch", "SupportLeg", "Cargo"}) {
        if (!car.anchors.count(a)) {
            throw InputError(where + ": anchors." + a + " is missing");
        }
    }
    if (car.wheels.empty()) {
        throw InputError(where + ": a trailer needs wheels");
    }
    const glm::vec3 hitch = car.anchors.at("Hitch").position;
    const glm::vec3 leg = car.anchors.at("SupportLeg").position;
    const float total = car.mass + k.cargoMass;
    // Scene references are paths from the roots: both trailers have a "SupportLeg".
    const std::string self = std::string("Trailers/") + k.name;
    auto own = [&](const std::string& child) { return self + "/" + child; };

    Json root = node(k.name);
    root["layer"] = "Car";
    // Standing on its wheels and leg: the body origin is on the ground under the axle.
    root["position"] = vec(ground + glm::vec3(0, 0.03f, 0));
    root["euler"] = vec(glm::vec3(0, wrapDegrees(yaw), 0));

    Json body = component("Rigidbody");
    body["mass"] = num(total);
    body["drag"] = 0.01;
    body["angularDrag"] = 0.05;
    body["interpolation"] = "interpolate";
    addComponent(root, body);
    Json box = component("BoxCollider");
    box["center"] = vec(car.collisionCentre);
    box["size"] = vec(car.collisionSize);
    addComponent(root, box);

    Json wheels = Json::array();
    for (const formats::VehicleWheel& w : car.wheels) {
        wheels.push_back(own("Wheel" + w.name));
    }
    Json tc = component("TrailerControl");
    tc["support"] = own("SupportLeg");
    // The leg's wheel touches the ground at its start height and tucks 0.3 m up under the drawbar.
    tc["supportUpY"] = num(leg.y + 0.3f);
    tc["supportLength"] = 0.3;
    tc["wColAll"] = wheels;
    tc["COM"] = own("COM");
    tc["maxBrake"] = num(k.maxBrake);
    tc["minBrake"] = 120; // enough to stand on a gentle slope unhitched, little drag in tow
    tc["trailerMass"] = num(car.mass);
    tc["cargoMass"] = num(k.cargoMass);
    tc["cargoReward"] = num(k.cargoReward);
    tc["cargoCost"] = num(k.cargoCost);
    tc["cargoName"] = k.cargoName;
    tc["connectSound"] = "Sounds/hitch_connect";
    addComponent(root, tc);
    Json hitchC = component("TrailerHitch");
    hitchC["couplingPoint"] = vec(hitch);
    addComponent(root, hitchC);
    Json drag = component("DragTriggerScript");
    drag["rb"] = self;
    addComponent(root, drag);

    addChild(root, carPart("Body", car.bodyMesh.substr(0, car.bodyMesh.size() - 7), content, materials));
    if (std::string(k.cargoMesh).size()) {
        Json cargo = carPart("Cargo", k.cargoMesh, content, materials);
        cargo["position"] = vec(car.anchors.at("Cargo").position);
        addChild(root, cargo);
    }
    Json com = node("COM");
    com["position"] = vec(car.centreOfMass);
    addChild(root, com);

    Json support = carPart("SupportLeg", "Meshes/trailer_leg", content, materials);
    support["position"] = vec(leg);
    Json foot = component("SphereCollider");
    foot["center"] = vec(glm::vec3(0, -0.5f, 0));
    foot["radius"] = 0.075;
    addComponent(support, foot);
    addChild(root, support);

    Json coupling = node("Coupling");
    coupling["layer"] = "Trigger";
    coupling["position"] = vec(hitch);
    Json sphere = component("SphereCollider");
    sphere["isTrigger"] = true;
    sphere["radius"] = 0.3;
    addComponent(coupling, sphere);
    addChild(root, coupling);

    // Springs that carry the loaded trailer at half travel.
    const float perWheel = total * 9.81f / float(car.wheels.size());
    const float k_ = perWheel / (car.suspensionTravel * 0.5f);
    const std::string wheelMesh = car.wheelMesh.substr(0, car.wheelMesh.size() - 7);
    for (const formats::VehicleWheel& w : car.wheels) {
        Json n = node("Wheel" + w.name);
        n["layer"] = "Car";
        n["position"] = vec(w.centre + glm::vec3(0, car.suspensionTravel * 0.5f, 0));
        Json wc = component("WheelCollider");
        wc["radius"] = num(car.wheelRadius);
        wc["mass"] = 15;
        wc["suspensionDistance"] = num(car.suspensionTravel);
        Json spring = Json::object();
        spring["spring"] = num(std::round(k_));
        spring["damper"] = num(std::round(0.8f * std::sqrt(k_ * total / float(car.wheels.size()))));
        spring["targetPosition"] = 0.5;
        wc["suspensionSpring"] = spring;
        addComponent(n, wc);
        addChild(root, n);

        Json pivot = node("Model" + w.name);
        pivot["layer"] = "Car";
        pivot["position"] = vec(w.centre);
        Json follow = component("WheelVisual");
        follow["wheel"] = own("Wheel" + w.name);
        addComponent(pivot, follow);
        Json tyre = carPart("Tyre", wheelMesh, content, materials);
        if (w.centre.x < 0) {
            tyre["euler"] = vec(glm::vec3(0, 180, 0));
        }
        addChild(pivot, tyre);
        addChild(root, pivot);
    }
    return root;
}

// A switched-off look at a far trailer: the volume follows it and wakes it when a car comes near.
Json visibility(const std::string& target, glm::vec3 at) {
    Json n = node(target + "Visibility");
    n["layer"] = "Trigger";
    n["position"] = vec(at);
    Json s = component("SphereCollider");
    s["isTrigger"] = true;
    s["radius"] = 60;
    addComponent(n, s);
    Json v = component("visibleTriggerScript");
    v["car"] = "Trailers/" + target;
    addComponent(n, v);
    return n;
}

// A stack of crates with a volume around it that crashes when something drives into it.
Json crashBarrier(glm::vec3 at, float yaw, Content& content, Materials& materials) {
    Json n = carPart("CrashBarrier", "Meshes/cargo_crates", content, materials);
    n["layer"] = "Props";
    n["position"] = vec(at);
    n["euler"] = vec(glm::vec3(0, wrapDegrees(yaw), 0));
    Json solid = component("BoxCollider");
    solid["center"] = vec(glm::vec3(0, 0.6f, -0.15f));
    solid["size"] = vec(glm::vec3(1.5f, 1.2f, 2.1f));
    addComponent(n, solid);
    Json zone = node("CrashZone");
    zone["layer"] = "Trigger";
    Json t = component("BoxCollider");
    t["isTrigger"] = true;
    t["center"] = vec(glm::vec3(0, 0.7f, -0.15f));
    t["size"] = vec(glm::vec3(2.1f, 1.4f, 2.7f));
    addComponent(zone, t);
    Json cs = component("crashSounds");
    cs["sounds"] = Json::array({"Sounds/crash_1", "Sounds/crash_2", "Sounds/crash_3", "Sounds/crash_thud"});
    cs["collider"] = "CrashBarrier/CrashZone";
    cs["name"] = ""; // the label sits in the middle of the screen: nothing to say there while driving
    addComponent(zone, cs);
    addChild(n, zone);
    return n;
}

Json hitchButton() {
    Json b = node("HitchButton");
    b["active"] = false; // shown by a trailer while a tow ball is at its coupling
    b["position"] = vec(glm::vec3(-120, 90, 0));
    Json rt = component("RectTransform");
    rt["anchorMin"] = vec(glm::vec2(1, 0));
    rt["anchorMax"] = vec(glm::vec2(1, 0));
    rt["pivot"] = vec(glm::vec2(1, 0));
    rt["sizeDelta"] = vec(glm::vec2(130, 50));
    addComponent(b, rt);
    Json img = component("Image");
    img["color"] = vec(glm::vec4(0.85f, 0.55f, 0.1f, 0.8f));
    addComponent(b, img);
    Json btn = component("Button");
    btn["onClick"] = Json::array();
    addComponent(b, btn);
    Json label = node("Text");
    Json lrt = component("RectTransform");
    lrt["anchorMin"] = vec(glm::vec2(0, 0));
    lrt["anchorMax"] = vec(glm::vec2(1, 1));
    lrt["sizeDelta"] = vec(glm::vec2(0, 0));
    addComponent(label, lrt);
    Json text = component("Text");
    text["text"] = "HITCH";
    text["fontSize"] = 18;
    text["alignment"] = "MiddleCenter";
    text["color"] = vec(glm::vec4(1, 1, 1, 1));
    addComponent(label, text);
    addChild(b, label);
    return b;
}

} // namespace

void addTrailers(Json& scene, Content& content, Materials& materials, tools::ToolContext& out) {
    const formats::LandscapeLayout& l = content.layout();
    const formats::Heightfield& h = content.heightfield();
    if (l.spawns.empty()) {
        throw InputError(content.generated("Terrain/landscape_layout.json") + ": no spawns to put the trailers by");
    }
    const glm::vec3 spawn = l.spawns[0].position;
    const float yaw = l.spawns[0].yaw;
    auto onGround = [&](glm::vec3 local) {
        const glm::vec3 p = spawn + yawRotate(local, yaw);
        return glm::vec3(p.x, groundAt(h, p.x, p.z), p.z);
    };
    Json& objects = scene["objects"];
    Json group = node("Trailers");
    // The flatbed waits beside the first spawn (not behind it, where it would fill the chase camera's
    // first view), coupling towards a jeep standing on `FlatbedHitchSpot`: from there, reverse a little
    // and hitch. The first jeep's tow ball sits 0.2 m behind its collision box; the coupling waits 0.6 m
    // behind that.
    const formats::VehicleSidecar& flat = content.sidecar("Meshes/trailer_flatbed.json");
    const formats::VehicleSidecar& jeep = content.sidecar("Meshes/carJeep1.json");
    const float ballZ = jeep.collisionCentre.z - jeep.collisionSize.z * 0.5f - 0.2f;
    const float flatHitch = flat.anchors.at("Hitch").position.z;
    const glm::vec3 hitchSpot(-9, 0, 0);
    Json spot = node("FlatbedHitchSpot");
    spot["position"] = vec(onGround(hitchSpot));
    spot["euler"] = vec(glm::vec3(0, yaw, 0));
    addChild(group, spot);
    addChild(group, trailer(kFlatbed, onGround(hitchSpot + glm::vec3(0, 0, ballZ - 0.6f - flatHitch)), yaw, content, materials));
    const glm::vec3 tankAt = onGround(glm::vec3(9, 0, -6));
    addChild(group, trailer(kTank, tankAt, yaw + 20, content, materials));
    objects.push_back(group);
    objects.push_back(visibility(kTank.name, tankAt));
    objects.push_back(crashBarrier(onGround(glm::vec3(7, 0, 14)), yaw - 10, content, materials));

    if (Json* hud = findPath(scene, "Canvas/HUD")) {
        addChild(*hud, hitchButton());
    } else {
        throw InputError("landscape base: no Canvas/HUD for the hitch button");
    }

    // The skid mark a sliding wheel lays down, gone after a while (the jeeps also keep only a few).
    Json mark = node("SkidMark");
    mark["layer"] = "Default";
    Json sk = component("SkidMarks");
    sk["maxMarks"] = 200;
    sk["markWidth"] = 0.26;
    sk["minDistance"] = 0.2;
    sk["texture"] = "Textures/skidmark";
    addComponent(mark, sk);
    Json life = component("destroySkidmark");
    life["lifeTime"] = 25;
    addComponent(mark, life);
    out.writeText("Resources/Effects/SkidMark.json", writeReadable(mark));
}

} // namespace rb::scenegen
