// The generated jeep templates, driving landscape and garage as files: what the game's components
// look up is there, templates match their sidecars, the jeeps differ, scenery matches the layout.
#include "scenes/scene_json.h"

#include "engine/formats/landscape_layout.h"
#include "engine/formats/mesh_file.h"
#include "engine/formats/vehicle_sidecar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

using namespace rb;
using namespace rb::test::scenes;

namespace {

// Loads the sidecar afresh on each call. A failed load is thrown as an exception, which ends the
// calling test as a failure carrying the loader's message, so callers need no check of their own.
formats::VehicleSidecar sidecar(int n) {
    auto r = formats::loadVehicleSidecar(kGenerated + "/Meshes/carJeep" + std::to_string(n) + ".json");
    if (!r) throw std::runtime_error(r.error());
    return r.take();
}

// The layout is read once, on first use, and shared by the tests through a const reference that
// stays valid afterwards. If loading throws, the static stays uninitialised and the next caller
// tries again.
const formats::LandscapeLayout& layout() {
    static const formats::LandscapeLayout l = [] {
        auto r = formats::loadLandscapeLayout(kGenerated + "/Terrain/landscape_layout.json");
        if (!r) throw std::runtime_error(r.error());
        return r.take();
    }();
    return l;
}

// Returns a fresh document by value. Callers keep it in a local for the whole test, because the
// node and component pointers they go on to use must not outlive the tree they were looked up in.
Json jeep(int n) { return readJson(kGenerated + "/Resources/Cars/carJeep" + std::to_string(n) + "Prefab.json"); }
// Parsed once and then shared, so pointers and references into it may be kept across a test. It is
// const, so one test cannot alter what the next one sees.
const Json& landscape() {
    static const Json j = readJson(kGenerated + "/scenes/landscape.json");
    return j;
}
const Json& garage() {
    static const Json j = readJson(kGenerated + "/scenes/garage.json");
    return j;
}

// The tolerance applies to each axis separately, not to the distance between the points. The
// checks are non-fatal, so one call can report all three axes.
void expectNear(glm::vec3 a, glm::vec3 b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [Jeep templates]
// ---------------------------------------------------------------------------------------------

class JeepTemplate : public ::testing::TestWithParam<int> {};

TEST_P(JeepTemplate, RootCarriesTheCarsComponentsWithItsOwnIndex) {
    const int n = GetParam();
    const Json t = jeep(n);
    const formats::VehicleSidecar car = sidecar(n);
    EXPECT_EQ(t["name"], "carJeep" + std::to_string(n));
    EXPECT_EQ(t["tag"], "Player");
    EXPECT_EQ(t["layer"], "Car");

    const Json* cc = component(t, "CarControl");
    ASSERT_TRUE(cc);
    // Jeeps are numbered from 1 in file names but from 0 in the component: carJeep3 must carry
    // carIndex 2.
    EXPECT_EQ((*cc)["carIndex"], n - 1);
    const Json* setup = component(t, "CameraSetup");
    ASSERT_TRUE(setup);
    EXPECT_FLOAT_EQ((*setup)["distance"].get<float>(), 7);
    EXPECT_FLOAT_EQ((*setup)["height"].get<float>(), 1.8f);

    const Json* body = component(t, "Rigidbody");
    ASSERT_TRUE(body);
    EXPECT_FLOAT_EQ((*body)["mass"].get<float>(), car.mass);
    // The sidecar's centre of mass, carried no higher than 0.2 m above the wheel hubs.
    glm::vec3 com = car.centreOfMass;
    // The expected value repeats the cap: with a wheel radius of 0.4 the limit is 0.6, so a
    // sidecar height of 0.75 becomes 0.6 while 0.5 stays as it is. Only y is limited; x and z must
    // match the sidecar unchanged.
    com.y = std::min(com.y, car.wheelRadius + 0.2f);
    expectNear(vec3((*body)["centerOfMass"]), com, 1e-3f, "centre of mass");
    // The body collides as a shell the size of the sidecar's box, tessellated so dents move it.
    const Json* shell = component(t, "MeshCollider");
    // The checks below dereference this pointer, so its absence has to end the test here rather
    // than be recorded and passed over.
    ASSERT_TRUE(shell);
    auto shellMesh = formats::loadMesh(kGenerated + "/" + (*shell)["sharedMesh"].get<std::string>() + ".rbmesh");
    ASSERT_TRUE(shellMesh.ok());
    // Subtracting the corners compares the size alone; where the shell sits relative to the body
    // is not checked here.
    expectNear(shellMesh.value().bounds.max - shellMesh.value().bounds.min, car.collisionSize, 1e-3f, "collision shell");
    // A plain box needs 8 corners, or 24 vertices with separate face normals, so more than 100
    // shows that the faces really are subdivided.
    EXPECT_GT(shellMesh.value().vertexCount(), 100u);

    // Fire and smoke wait switched off at the sidecar's emitters until the car is wrecked.
    for (const char* fx : {"fire", "smoke"}) {
        SCOPED_TRACE(fx);
        // The node name is taken from CarControl's own "fire" or "smoke" field rather than written
        // out here, so this also proves that the component's reference leads to a child of the
        // root.
        const Json* node = child(t, (*cc)[fx].get<std::string>());
        ASSERT_TRUE(node);
        // The default is true, so a node that merely lacks the "active" key fails: it has to be
        // switched off explicitly.
        EXPECT_FALSE(node->value("active", true));
        EXPECT_TRUE(component(*node, "ParticleSystem"));
        expectNear(position(*node), std::string(fx) == "fire" ? car.fireEmitter : car.smokeEmitter, 1e-3f, fx);
    }
}

TEST_P(JeepTemplate, CameraAnchorsAreDirectChildrenWhereTheSidecarPutsThem) {
    const int n = GetParam();
    const Json t = jeep(n);
    const formats::VehicleSidecar car = sidecar(n);
    for (const char* a : {"Main_Camera_OnBoard", "Main_Camera_WheelRL", "Main_Camera_Bottom_Right"}) {
        SCOPED_TRACE(a);
        const Json* node = child(t, a);
        ASSERT_TRUE(node) << "not a direct child of the root";
        expectNear(position(*node), car.anchors.at(a).position, 1e-3f, "position");
        expectNear(euler(*node), car.anchors.at(a).euler, 1e-3f, "euler");
        // child has already found a direct child of this name. Counting the matches as well
        // catches a second anchor that the direct look-up would not reveal.
        EXPECT_EQ(named(t, a).size(), 1u) << "the rig takes the last match: one each";
    }
}

TEST_P(JeepTemplate, FourWheelsRestAtTheSidecarsHubsAndTheControllerFindsThem) {
    const int n = GetParam();
    const Json t = jeep(n);
    const formats::VehicleSidecar car = sidecar(n);
    const Json* vc = component(t, "VehicleController");
    ASSERT_TRUE(vc);
    // Both sizes are fatal checks because the loop below indexes the two arrays from 0 to 3.
    ASSERT_EQ((*vc)["wheels"].size(), 4u);
    ASSERT_EQ((*vc)["wheelModels"].size(), 4u);
    int colliders = 0;
    // Counts over the whole tree, not just the four listed wheels, so a stray fifth collider that
    // the controller does not know of fails the test.
    for (const NodeRef& r : allNodes(t)) colliders += component(*r.node, "WheelCollider") != nullptr;
    EXPECT_EQ(colliders, 4);

    for (size_t i = 0; i < 4; ++i) {
        // The two arrays run in parallel: entry i of wheelModels must be the visual for entry i of
        // wheels. Both are compared with the same sidecar wheel below, so a swapped pair shows up
        // as a position error.
        const std::string wheelName = (*vc)["wheels"][i], modelName = (*vc)["wheelModels"][i];
        SCOPED_TRACE(wheelName);
        const Json* w = child(t, wheelName);
        const Json* m = child(t, modelName);
        ASSERT_TRUE(w && m);
        const Json* wc = component(*w, "WheelCollider");
        ASSERT_TRUE(wc);
        // At rest the spring holds the hub `targetPosition` of the travel below the wheel object.
        const float travel = (*wc)["suspensionDistance"], target = (*wc)["suspensionSpring"]["targetPosition"];
        // Dropping the first five characters, "Wheel", leaves the sidecar's key: "WheelFL" looks
        // up "FL". Wheel objects must keep that prefix for the look-up to work.
        const formats::VehicleWheel* sw = car.wheel(wheelName.substr(5));
        ASSERT_TRUE(sw);
        // With a travel of 0.3 and a targetPosition of 0.5 the hub rests 0.15 below the wheel
        // object, so the object itself must stand 0.15 above the sidecar's centre.
        expectNear(position(*w) - glm::vec3(0, travel * target, 0), sw->centre, 1e-3f, "resting hub");
        EXPECT_FLOAT_EQ((*wc)["radius"].get<float>(), car.wheelRadius);
        // The visual wheel has no such offset: it is placed directly at the resting hub, while the
        // collider's object sits higher.
        expectNear(position(*m), sw->centre, 1e-3f, "visual wheel");
        // The visual tyre looks outwards on both sides: the left ones are turned round.
        const Json* tyre = child(*m, "Tyre");
        ASSERT_TRUE(tyre);
        EXPECT_NEAR(euler(*tyre).y, sw->centre.x < 0 ? 180.0f : 0.0f, 1e-3f);
        // The sidecar names the mesh file with its extension and the template names it without.
        // The 7 characters cut off are ".rbmesh", the same suffix the tests add back before
        // calling loadMesh.
        EXPECT_EQ(component(*tyre, "MeshFilter")->at("mesh"), car.wheelMesh.substr(0, car.wheelMesh.size() - 7));
    }
    EXPECT_EQ((*vc)["damageMeshes"].size(), 0u); // the damage component dents the body
    const Json* damage = component(t, "CarDamageCharp");
    ASSERT_TRUE(damage);
    // Exactly one mesh is expected, and the size is checked fatally because element 0 is read just
    // below.
    ASSERT_EQ((*damage)["DeformMeshes"].size(), 1u);
    EXPECT_EQ((*damage)["DeformColliders"], Json::array({"."}));
    const Json* bodyNode = child(t, (*damage)["DeformMeshes"][0].get<std::string>());
    ASSERT_TRUE(bodyNode);
    EXPECT_EQ(component(*bodyNode, "MeshFilter")->at("mesh"), car.bodyMesh.substr(0, car.bodyMesh.size() - 7));
    // One material per submesh of the body, its paint the jeep's own.
    auto mesh = formats::loadMesh(kGenerated + "/" + car.bodyMesh);
    ASSERT_TRUE(mesh.ok());
    const Json& mats = component(*bodyNode, "MeshRenderer")->at("materials");
    // Materials are matched to submeshes by position, so a missing or extra entry would leave the
    // two lists out of step. The size check also guards reading mats[0].
    ASSERT_EQ(mats.size(), mesh.value().subMeshes.size());
    // Index 0 has to be the paint, and its name includes the jeep's number, so two jeeps cannot
    // share one paint material and still pass.
    EXPECT_EQ(mats[0], "Materials/carJeep" + std::to_string(n) + "_paint");
}

INSTANTIATE_TEST_SUITE_P(Jeeps, JeepTemplate, ::testing::Values(1, 2, 3, 4, 5));

TEST(JeepTemplates, HandleDifferently) {
    struct Feel {
        // One row for each jeep, filled in this order by the braced initialiser in the loop below.
        // The members are all floats, so reordering them without changing that line would mix up
        // values and still compile.
        float mass, peakTorque, maxRpm, steerRate, spring;
    };
    std::vector<Feel> feel;
    for (int n = 1; n <= 5; ++n) {
        const Json t = jeep(n);
        const Json& vc = *component(t, "VehicleController");
        float peak = 0;
        // Each curve point is a pair whose second element is the torque. The peak is the highest
        // listed point: points [1000, 200], [2500, 320] and [4000, 280] give 320.
        for (const Json& p : vc["torqueCurve"]) peak = std::max(peak, p[1].get<float>());
        // The front left wheel stands for all four here, so a spring rate that differs on another
        // wheel would not be noticed by this test.
        const Json& wc = *component(*child(t, "WheelFL"), "WheelCollider");
        feel.push_back({component(t, "Rigidbody")->at("mass"), peak, vc["maxRPM"], vc["steerRate"], wc["suspensionSpring"]["spring"]});
    }
    for (size_t a = 0; a < feel.size(); ++a)
        for (size_t b = a + 1; b < feel.size(); ++b) {
            // Starting b at a + 1 compares each pair once, 10 pairs for five jeeps. The index is
            // raised by one in the message because feel[0] is jeep 1.
            EXPECT_NE(feel[a].peakTorque, feel[b].peakTorque) << "jeeps " << a + 1 << " and " << b + 1;
            EXPECT_NE(feel[a].maxRpm, feel[b].maxRpm) << "jeeps " << a + 1 << " and " << b + 1;
            EXPECT_NE(feel[a].spring, feel[b].spring) << "jeeps " << a + 1 << " and " << b + 1;
        }
    // Heaviest and lightest are found from the data rather than fixed by number, so masses can be
    // retuned freely as long as torque, revs and steering keep following them.
    const auto heaviest = std::max_element(feel.begin(), feel.end(), [](auto& x, auto& y) { return x.mass < y.mass; });
    const auto lightest = std::min_element(feel.begin(), feel.end(), [](auto& x, auto& y) { return x.mass < y.mass; });
    // The loop includes the heaviest jeep itself, so the comparison has to allow equality. The
    // pairwise check above rules out a tie with another jeep.
    for (const Feel& f : feel) EXPECT_LE(f.peakTorque, heaviest->peakTorque) << "the heavy one pulls hardest";
    EXPECT_GT(lightest->maxRpm, heaviest->maxRpm) << "the light one revs higher";
    EXPECT_GT(lightest->steerRate, heaviest->steerRate) << "and steers quicker";
}

// ---------------------------------------------------------------------------------------------
// [Landscape]
// ---------------------------------------------------------------------------------------------

TEST(LandscapeFile, HoldsEveryObjectTheGameLooksUpByName) {
    const Json& s = landscape();
    for (const char* name : {"mainSceneObject", "compas", "FuelCountText", "BuyFuelText", "GarageText", "ShareText", "YouWinText", "buttonLeaver",
                             "Main Camera", "MiniMapCamera", "Canvas"}) {
        // Non-fatal, so one run lists all the missing names instead of stopping at the first.
        EXPECT_FALSE(named(s, name).empty()) << name;
    }
    // The controller switches these off one by one when particles are off: several of each.
    EXPECT_GE(named(s, "GrassParticles").size(), 3u);
    EXPECT_GE(named(s, "SnowParticles").size(), 2u);
    for (const char* fx : {"GrassParticles", "SnowParticles"})
        for (const NodeRef& r : named(s, fx)) {
            // Being present is not enough: each node must be active in the file and carry the
            // particle system itself, not merely have the right name.
            EXPECT_TRUE(r.active) << r.path;
            EXPECT_TRUE(component(*r.node, "ParticleSystem")) << r.path;
        }
    // The "compas" look-up only finds active objects.
    EXPECT_TRUE(named(s, "compas")[0].active);
}

TEST(LandscapeFile, TaggedVolumesAreTriggersAsTheLayoutCountsThem) {
    const Json& s = landscape();
    const formats::LandscapeLayout& l = layout();
    const std::map<std::string, size_t> counts = {
        {"Start", 1}, {"Finish", 1}, {"GasStation", l.gasStations.size()}, {"water", l.lakes.size()}, {"mud", l.mud.size()}, {"snow", 1}};
    // Counts come from the layout where it has a list and are fixed at 1 otherwise. A layout with
    // three lakes needs exactly three objects tagged "water", and an extra one fails just as a
    // missing one does.
    for (const auto& [tag, count] : counts) {
        SCOPED_TRACE(tag);
        const auto found = tagged(s, tag);
        EXPECT_EQ(found.size(), count);
        for (const NodeRef& r : found) {
            const Json* c = component(*r.node, "BoxCollider");
            // Either shape will do as the volume. The sphere is looked up only when there is no
            // box, so with both present it is the box whose trigger flag is checked.
            if (!c) c = component(*r.node, "SphereCollider");
            ASSERT_TRUE(c) << r.path;
            // The default is false, so a collider without an isTrigger key fails: a solid volume
            // would stop the car instead of letting it drive in.
            EXPECT_TRUE(c->value("isTrigger", false)) << r.path;
            EXPECT_TRUE(r.active) << r.path;
        }
    }
    // A floor that does not depend on the layout: the count above would still agree if the layout
    // itself dropped to one station or none.
    EXPECT_GE(tagged(s, "GasStation").size(), 2u);
}

TEST(LandscapeFile, ControllerSpawnsAtTheLayoutsSpawnsAndRacesItsTrack) {
    const Json& s = landscape();
    const formats::LandscapeLayout& l = layout();
    const Json* ctrl = component(*named(s, "mainSceneObject")[0].node, "mainSceneScript");
    ASSERT_TRUE(ctrl);
    EXPECT_FLOAT_EQ((*ctrl)["timeToWin"].get<float>(), l.track.timeToWin);
    EXPECT_EQ((*ctrl)["nextTrack"], "track1Won");
    // The sizes must agree before the loop, which uses one index for both the controller's list
    // and the layout's spawns.
    ASSERT_EQ((*ctrl)["playerResps"].size(), l.spawns.size());
    for (size_t i = 0; i < l.spawns.size(); ++i) {
        const std::string name = (*ctrl)["playerResps"][i];
        // Order matters as well as names: entry i has to be "PlayerResp" plus i, and it is
        // compared with the layout's spawn i.
        EXPECT_EQ(name, "PlayerResp" + std::to_string(i));
        const auto spawn = named(s, name);
        ASSERT_EQ(spawn.size(), 1u);
        const glm::vec3 p = position(*spawn[0].node);
        // Setting both heights to 0 leaves only the ground plane in this strict comparison. Height
        // gets its own, looser tolerance of 0.2 on the next line.
        expectNear(glm::vec3(p.x, 0, p.z), glm::vec3(l.spawns[i].position.x, 0, l.spawns[i].position.z), 1e-3f, name);
        EXPECT_NEAR(p.y, l.spawns[i].position.y, 0.2f) << name << ": just above the ground";
        // The angles are compared as plain numbers without wrapping, so the scene must store yaw
        // in the same range as the layout: 350 and -10 would count as different.
        EXPECT_NEAR(euler(*spawn[0].node).y, l.spawns[i].yaw, 1e-2f);
    }
    // Every object reference of the controller names an object of the scene.
    for (auto it = ctrl->begin(); it != ctrl->end(); ++it) {
        if (!it->is_string()) continue;
        const std::string v = *it;
        // Only strings that start with "Canvas/" or equal one of the two camera names are
        // followed. Others, such as the nextTrack value "track1Won", are passed over. A reference
        // with a new kind of prefix needs adding here to be checked.
        if (v.rfind("Canvas/", 0) == 0 || v == "MiniMapCamera" || v == "Main Camera") {
            bool found = false;
            // The whole path is compared, not just the last name, so moving a HUD element under
            // another parent without updating the controller fails here.
            for (const NodeRef& r : allNodes(s)) found = found || r.path == v;
            EXPECT_TRUE(found) << it.key() << " -> " << v;
        }
    }
}

TEST(LandscapeFile, TerrainSitsOnTheLayoutsGrid) {
    const auto t = named(landscape(), "Terrain");
    ASSERT_EQ(t.size(), 1u);
    const formats::LandscapeLayout& l = layout();
    // minCorner is two-dimensional and its y is the world's z: a corner of (-200, -300) means a
    // terrain position of (-200, 0, -300).
    expectNear(position(*t[0].node), glm::vec3(l.minCorner.x, 0, l.minCorner.y), 1e-3f, "grid corner");
    EXPECT_EQ(t[0].node->at("layer"), "Terrain");
    ASSERT_TRUE(component(*t[0].node, "Terrain"));
    ASSERT_TRUE(component(*t[0].node, "TerrainCollider"));
    EXPECT_EQ(component(*t[0].node, "TerrainCollider")->at("terrainData"), "Terrain/landscape");
}

TEST(LandscapeFile, CamerasMinimapAboveTheMainCameraInTheTopRightCorner) {
    const Json& s = landscape();
    const Json& main = *named(s, "Main Camera")[0].node;
    const Json* cam = component(main, "Camera");
    ASSERT_TRUE(cam && component(main, "CarCameras") && component(main, "DragOrbitCamera"));
    // With the default of true, a missing "enabled" key fails, so the orbit camera has to be
    // switched off explicitly. CarCameras and the orbit camera sit on the same object.
    EXPECT_FALSE(component(main, "DragOrbitCamera")->value("enabled", true)) << "the rig starts in charge";
    const Json& map = *named(s, "MiniMapCamera")[0].node;
    const Json* mc = component(map, "Camera");
    ASSERT_TRUE(mc);
    EXPECT_TRUE(mc->value("orthographic", false));
    EXPECT_FLOAT_EQ(mc->value("orthographicSize", 0.0f), 120);
    EXPECT_NEAR(euler(map).x, 90, 1e-3f) << "straight down";
    EXPECT_GT(mc->value("depth", 0.0f), cam->value("depth", 0.0f));
    const Json& rect = mc->at("rect");
    EXPECT_GT(rect[0].get<float>(), 0.5f);
    EXPECT_GT(rect[1].get<float>(), 0.4f);
    // The rect is x, y, width, height as fractions of the screen. The sums keep the map on screen:
    // x 0.75 with width 0.24 ends at 0.99, while width 0.3 would run past the right edge.
    EXPECT_LE(rect[0].get<float>() + rect[2].get<float>(), 1.0f);
    EXPECT_LE(rect[1].get<float>() + rect[3].get<float>(), 1.0f);
    EXPECT_LT(rect[2].get<float>(), 0.3f) << "small";
    // The minimap shows its own layer, the main camera hides it.
    const int minimap = 1 << 10;
    // The default of -1 has every bit set and so stands for "draws all layers". A minimap camera
    // without a mask therefore passes here, while a main camera without one fails the next check
    // and must clear bit 10 explicitly.
    EXPECT_TRUE(mc->value("cullingMask", -1) & minimap);
    EXPECT_FALSE(cam->value("cullingMask", -1) & minimap);
}

TEST(LandscapeFile, HudButtonsReachComponentsThatLiveWhereTheyPoint) {
    const Json& s = landscape();
    std::map<std::string, const Json*> byPath;
    // The paths are collected in a first pass so that a button may point at an object that comes
    // later in the tree.
    for (const NodeRef& r : allNodes(s)) byPath[r.path] = r.node;
    int bound = 0;
    for (const NodeRef& r : allNodes(s)) {
        const Json* b = component(*r.node, "Button");
        if (!b || !b->contains("onClick")) continue;
        for (const Json& click : b->at("onClick")) {
            const std::string target = click["target"];
            // This has to be fatal: operator[] on the next line would insert a null pointer for an
            // unknown path, and that would then be dereferenced.
            ASSERT_TRUE(byPath.count(target)) << r.path << " -> " << target;
            EXPECT_TRUE(component(*byPath[target], click["component"])) << r.path << " -> " << target << " " << click["component"];
            ++bound;
        }
    }
    // Buttons without onClick are skipped above, so this minimum keeps the test from passing when
    // the bindings have vanished altogether.
    EXPECT_GE(bound, 15);
}

TEST(LandscapeFile, EveryTreeAndRockHasAColliderAndIsDrawnByItsTile) {
    const Json& s = landscape();
    const formats::LandscapeLayout& l = layout();
    size_t trees = 0, rocks = 0;
    for (const NodeRef& tile : named(s, "Scenery")) {
        // Three levels are walked: a "Scenery" node, its children that each draw one merged mesh,
        // and under those the single props that carry the colliders.
        for (const Json& t : tile.node->at("children")) {
            const std::string mesh = component(t, "MeshFilter")->at("mesh");
            auto m = formats::loadMesh(kGenerated + "/" + mesh + ".rbmesh");
            ASSERT_TRUE(m.ok()) << m.error();
            // Bounds: the merged mesh covers every prop it stands for (trees reach above their foot).
            for (const Json& c : t["children"]) {
                // The prop's own position is compared directly with the mesh bounds, which works
                // only while the merged mesh is built in the same space as the props' positions.
                const glm::vec3 p = position(c);
                // Stepping by 2 visits axis 0 and axis 2, x and z, and leaves out the height. The
                // 0.01 below allows for rounding at the edge of the bounds.
                for (int a = 0; a < 3; a += 2) {
                    EXPECT_GE(p[a], m.value().bounds.min[a] - 0.01f) << mesh;
                    EXPECT_LE(p[a], m.value().bounds.max[a] + 0.01f) << mesh;
                }
                const std::string name = c["name"];
                if (name == "Tree") {
                    ++trees;
                    EXPECT_TRUE(component(c, "CapsuleCollider"));
                } else if (name == "Rock") {
                    ++rocks;
                    EXPECT_TRUE(component(c, "BoxCollider"));
                }
            }
            EXPECT_EQ(component(t, "MeshRenderer")->at("materials").size(), m.value().subMeshes.size()) << mesh;
            // Each far stand-in keeps the tile's submeshes in order (one material list draws them
            // all), has fewer triangles than the one before, and starts further away.
            const Json& f = *component(t, "MeshFilter");
            ASSERT_TRUE(f.contains("lodMeshes")) << mesh;
            // The two arrays are parallel: distance i is where mesh i takes over. The sizes must
            // match before the loop indexes both.
            ASSERT_EQ(f["lodMeshes"].size(), f["lodDistances"].size()) << mesh;
            size_t previous = m.value().indices.size();
            float from = 0;
            for (size_t i = 0; i < f["lodMeshes"].size(); ++i) {
                auto lod = formats::loadMesh(kGenerated + "/" + f["lodMeshes"][i].get<std::string>() + ".rbmesh");
                ASSERT_TRUE(lod.ok()) << lod.error();
                ASSERT_EQ(lod.value().subMeshes.size(), m.value().subMeshes.size()) << mesh;
                for (size_t k = 0; k < m.value().subMeshes.size(); ++k)
                    EXPECT_EQ(lod.value().subMeshes[k].material, m.value().subMeshes[k].material) << mesh;
                EXPECT_LT(lod.value().indices.size(), previous) << f["lodMeshes"][i];
                // Starting from 0 makes the first distance positive, and each later one must be
                // strictly greater: 60 then 150 passes, 60 then 60 does not.
                EXPECT_GT(f["lodDistances"][i].get<float>(), from) << mesh;
                previous = lod.value().indices.size();
                from = f["lodDistances"][i].get<float>();
            }
        }
    }
    // The totals over all tiles must equal the layout's, which catches a prop lost at a tile
    // border as well as one placed in two tiles.
    EXPECT_EQ(trees, l.trees.size());
    EXPECT_EQ(rocks, l.rocks.size());
}

// ---------------------------------------------------------------------------------------------
// [Garage]
// ---------------------------------------------------------------------------------------------

TEST(GarageFile, TurntableIsTheCircleTheControllerTurnsAndTheRoomIsLit) {
    const Json& s = garage();
    const auto circle = named(s, "circle");
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_EQ(component(*circle[0].node, "MeshFilter")->at("mesh"), "Meshes/turntable");
    EXPECT_TRUE(component(*circle[0].node, "MeshCollider"));
    const Json* ctrl = component(*named(s, "GarageController")[0].node, "changeCarScript");
    ASSERT_TRUE(ctrl);
    // The name is compared with the object checked above, so renaming the turntable means changing
    // it in both the scene and the controller.
    EXPECT_EQ(ctrl->at("circle"), "circle");
    EXPECT_EQ(component(*named(s, "Showroom")[0].node, "MeshFilter")->at("mesh"), "Meshes/garage");
    int lights = 0, lamps = 0;
    for (const NodeRef& r : allNodes(s)) {
        const Json* l = component(*r.node, "Light");
        lights += l != nullptr;
        // The && makes this 0 or 1, and it reads the light only when there is one. A lamp is a
        // light of type "Point", so each lamp is counted in lights too.
        lamps += l && l->value("lightType", std::string()) == "Point";
    }
    EXPECT_GE(lights, 2);
    EXPECT_GE(lamps, 1) << "lamps in the room as well as the key light";
    EXPECT_EQ(named(s, "Garage Camera")[0].node->at("tag"), "MainCamera");
}

TEST(GeneratedFiles, NoneIsShadowedByAHandWrittenCopy) {
    // assets/ is searched before build/generated: a leftover file there would win silently.
    for (const char* f :
         {"scenes/landscape.json", "scenes/garage.json", "Resources/Cars/carJeep1Prefab.json", "Resources/Cars/carJeep5Prefab.json"}) {
        // The pair of checks works together: the file must be absent from the hand-written tree
        // and present in the generated one. The second would expose a mistyped or outdated name,
        // which would pass the first without proving anything.
        EXPECT_FALSE(std::filesystem::exists(kAssets + "/" + f)) << f;
        EXPECT_TRUE(std::filesystem::exists(kGenerated + "/" + f)) << f;
    }
}
