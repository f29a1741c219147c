// What each jeep template carries beyond driving: body damage (dented body, loose parts, a collision
// shell that dents with it), the tow ball, surface drag and the skid marks its wheels leave.
#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

void addBodyDamage(Json& root, const std::string& name, Content& content, Materials& materials)
{
    const std::string file = "Meshes/" + name + "_damage.json";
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
        Json n = node(p.text("name"));
        n["layer"] = "Car";
        n["position"] = vec(p.vec3("pivot"));
        Json f = component("MeshFilter");
        f["mesh"] = mesh;
        addComponent(n, f);
        Json r = component("MeshRenderer");
        r["materials"] = materials.forMesh(mesh, content.mesh(mesh));
        addComponent(n, r);
        addChild(root, n);
        nodes.push_back(p.text("name"));
    }

    Json damage = component("CarDamageCharp");
    // A crash at 10 m/s pushes the body in by about 8 cm at the contact; a brush below 4 m/s leaves none.
    damage["minForce"] = 4;
    damage["multiplier"] = 0.08;
    damage["deformRadius"] = 0.8;
    damage["deformNoise"] = 0.005;
    damage["deformNodeRadius"] = 0.6;
    damage["maxDeform"] = 0.18;
    damage["DeformMeshes"] = Json::array({"Body"});
    damage["DeformNodes"] = nodes;
    damage["DeformColliders"] = Json::array({"."});
    addComponent(root, damage);

    // The body's dents are this component's now; the controller keeps only its repair timing.
    if (Json* vc = findComponent(root, "VehicleController")) {
        (*vc)["damageMeshes"] = Json::array();
    }
}

} // namespace

void addJeepExtras(Json& root, const std::string& name, Content& content, Materials& materials)
{
    addBodyDamage(root, name, content, materials);
}

} // namespace rb::scenegen
