// What each jeep template carries beyond driving: body damage (dented body, loose parts, a collision
// shell that dents with it), the tow ball, surface drag and the skid marks its wheels leave.
#include <filesystem>

#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

void addBodyDamage(Json& root, const std::string& name, Content& content, Materials& materials) {
    const std::string file = "Meshes/" + name + "_damage.json";
    if (!std::filesystem::exists(content.generated(file))) {
        // A vehicle without loose parts or a collision shell dents its body only.
        addVehicleDamage(root, "", false);
        return;
    }
    const Json list = readJsonFile(content.generated(file));
    const Input in(list, content.generated(file));

    // The collision shell replaces the plain box, so a dent changes how the car meets the world.
    Json& comps = root["components"];
    for (Json& c : comps) {
        if (c.value("type", std::string()) == "BoxCollider") {
            c = component("MeshCollider");
            c["sharedMesh"] = in.text("collider");
            break;
        }
    }

    Json nodes = Json::array();
    const Input parts = in["parts"];
    for (size_t i = 0; i < parts.size(); ++i) {
        const Input p = parts.at(i);
        const std::string mesh = p.text("mesh");
        Json n = meshNode(p.text("name"), mesh, content, materials);
        // The spare wheel switches to plainer wheels further out than the tyres do: it is the
        // nearest thing to the chase camera.
        if (Json* f = findComponent(n, "MeshFilter")) addStandIns(*f, mesh, content, {15, 40});
        n["layer"] = "Car";
        n["position"] = vec(p.vec3("pivot"));
        addChild(root, n);
        nodes.push_back(p.text("name"));
    }

    addVehicleDamage(root, "", true);
    (*findComponent(root, "CarDamageCharp"))["DeformNodes"] = nodes;
}

// The tow ball under the rear bumper: a small trigger named "head" that trailers' couplings look for.
void addTowBall(Json& root, const formats::VehicleSidecar& car, Content& content, Materials& materials) {
    const float rear = car.collisionCentre.z - car.collisionSize.z * 0.5f;
    Json ball = node("head");
    ball["layer"] = "Car";
    ball["position"] = vec(glm::vec3(0, 0.5f, rear - 0.2f));
    Json t = component("SphereCollider");
    t["isTrigger"] = true;
    t["radius"] = 0.15;
    addComponent(ball, t);
    Json f = component("MeshFilter");
    f["mesh"] = "Meshes/tow_ball";
    addComponent(ball, f);
    Json r = component("MeshRenderer");
    r["materials"] = materials.forMesh("Meshes/tow_ball", content.mesh("Meshes/tow_ball"));
    addComponent(ball, r);
    addChild(root, ball);
}

// Dirt thrown up behind a rear wheel in mud.
Json mudSpray(const std::string& name, glm::vec3 at) {
    Json n = node(name);
    n["layer"] = "Car";
    n["active"] = false;
    n["position"] = vec(at);
    n["euler"] = vec(glm::vec3(-35, 180, 0)); // backwards and up
    Json p = component("ParticleSystem");
    p["texture"] = "Textures/particle_mud";
    p["simulationSpace"] = "World";
    p["shape"] = "Cone";
    p["angle"] = 20;
    p["radius"] = 0.12;
    p["emissionRate"] = 40;
    p["maxParticles"] = 120;
    p["startLifetime"] = vec(glm::vec2(0.5f, 0.9f));
    p["startSpeed"] = vec(glm::vec2(2.5f, 4.5f));
    p["startSize"] = vec(glm::vec2(0.12f, 0.25f));
    p["endSize"] = 0.4;
    p["startColor"] = vec(glm::vec4(0.35f, 0.26f, 0.16f, 0.95f));
    p["endColor"] = vec(glm::vec4(0.3f, 0.22f, 0.14f, 0));
    p["gravityModifier"] = 1;
    addComponent(n, p);
    return n;
}

} // namespace

void addStandIns(Json& meshFilter, const std::string& mesh, const Content& content, const std::vector<float>& distances) {
    Json meshes = Json::array(), at = Json::array();
    for (size_t i = 0; i < distances.size(); ++i) {
        const std::string standIn = mesh + "_lod" + std::to_string(i + 1);
        if (!content.assetExists(standIn, {".rbmesh"})) break;
        meshes.push_back(standIn);
        at.push_back(distances[i]);
    }
    if (meshes.empty()) return;
    meshFilter["lodMeshes"] = meshes;
    meshFilter["lodDistances"] = at;
}

void addVehicleDamage(Json& root, const std::string& prefix, bool collisionShell) {
    // The root's own path: "." inside a template, its scene path otherwise.
    const std::string self = prefix.empty() ? std::string(".") : prefix.substr(0, prefix.size() - 1);
    Json damage = component("CarDamageCharp");
    // A crash at 10 m/s pushes the body in by about 12 cm at the contact; a brush below 4 m/s leaves none.
    damage["minForce"] = 4;
    damage["multiplier"] = 0.12;
    damage["deformRadius"] = 0.8;
    damage["deformNoise"] = 0.005;
    damage["deformNodeRadius"] = 0.6;
    damage["maxDeform"] = 0.2;
    damage["DeformMeshes"] = Json::array({prefix + "Body"});
    damage["DeformNodes"] = Json::array();
    damage["DeformColliders"] = collisionShell ? Json::array({self}) : Json::array();
    addComponent(root, damage);

    // The body's dents are this component's now; the controller keeps only its repair timing.
    if (Json* vc = findComponent(root, "VehicleController")) {
        (*vc)["damageMeshes"] = Json::array();
    }
    Json drag = component("DragTriggerScript");
    drag["rb"] = self;
    addComponent(root, drag);
}

void addJeepExtras(Json& root, const std::string& name, Content& content, Materials& materials) {
    // The jeeps' dent lists add loose parts and a collision shell; a vehicle without one (the lent
    // truck) dents its body mesh only and keeps its box.
    addBodyDamage(root, name, content, materials);
    const formats::VehicleSidecar& car = content.sidecar("Meshes/" + name + ".json");
    addTowBall(root, car, content, materials);

    Json sprays = Json::array();
    for (const char* w : {"RL", "RR"}) {
        if (const formats::VehicleWheel* wheel = car.wheel(w)) {
            const std::string n = std::string("MudSpray") + w;
            addChild(root, mudSpray(n, wheel->centre + glm::vec3(0, -car.wheelRadius * 0.6f, -car.wheelRadius * 0.9f)));
            sprays.push_back(n);
        }
    }
    Json surface = component("SurfaceEffects");
    surface["mudSpray"] = sprays;
    addComponent(root, surface);

    if (Json* vc = findComponent(root, "VehicleController")) {
        (*vc)["skidMarkTemplate"] = "Effects/SkidMark";
        (*vc)["maxSkidMarks"] = 24;
    }
}

} // namespace rb::scenegen
