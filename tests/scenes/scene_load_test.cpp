// The generated scenes and templates in the headless engine with real physics: they load without a
// content error, every jeep stands on its four wheels, the tagged volumes sit where the layout says
// and a car driven into them is told, and the garage camera frames each jeep on the turntable.
#include "support/game_engine.h"

#include "driving/mainSceneScript.h"
#include "garage/changeCarScript.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/vehicle.h"
#include "vehicle/CarControl.h"
#include "vehicle/CarDamageCharp.h"

#include "engine/formats/landscape_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace rb;

namespace {

// Remembers the tags of the trigger volumes its object's colliders enter.
class TriggerProbe : public Component {
public:
    // Tags are kept in order of entry with repeats, and nothing here removes them, so a test
    // clears the list before the move it wants to judge.
    std::vector<std::string> entered;
    void onTriggerEnter(Collider& other) override { entered.push_back(other.gameObject().tag()); }
    bool saw(const std::string& tag) const { return std::find(entered.begin(), entered.end(), tag) != entered.end(); }
};

// The static's initialiser runs once per process, so any number of tests can call this and the
// type is still added a single time. It has to run before the registry is asked for
// "TriggerProbe".
void registerProbe() {
    static bool done = [] {
        TypeRegistry::instance().add<TriggerProbe>("TriggerProbe");
        return true;
    }();
    (void)done;
}

// Parsed on first use and shared by later callers. If loading fails the initialiser throws, which
// leaves the static unset, so the next call tries again instead of returning a half-built layout.
const formats::LandscapeLayout& layout() {
    static const formats::LandscapeLayout l = [] {
        auto r = formats::loadLandscapeLayout(std::string(RB_GENERATED_DIR) + "/Terrain/landscape_layout.json");
        if (!r) throw std::runtime_error(r.error());
        return r.take();
    }();
    return l;
}

// Keeps the order in which the scene returns its components. The layout checks rely on this, since
// they compare the i-th volume found with the i-th layout entry.
template <class T> std::vector<T*> tagged(Scene& scene, const std::string& tag) {
    std::vector<T*> out;
    for (T* c : scene.findObjectsOfType<T>())
        if (c->gameObject().compareTag(tag)) out.push_back(c);
    return out;
}

// Smallest angle between two headings in degrees, from 0 to 180, so headings on either side of
// north compare as close. For 359.98 and 0.01 the raw difference is 359.97, and the smaller of
// that and 360 - 359.97 gives 0.03.
float yawDifference(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return std::min(d, 360 - d);
}

// A failed ASSERT here returns from this helper only; the calling test carries on with its next
// line.
void expectGrounded(GameObject& car) {
    const VehicleController* vc = car.getComponent<VehicleController>();
    ASSERT_TRUE(vc);
    ASSERT_EQ(vc->wheels.size(), 4u);
    for (const auto& w : vc->wheels) {
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isGrounded()) << w->gameObject().name();
    }
    // The dot product is the cosine of the tilt, so 0.98 allows a lean of about 11 degrees from
    // vertical.
    EXPECT_GT(glm::dot(car.transform().up(), Vec3(0, 1, 0)), 0.98f) << "upright";
}

struct Landscape : ::testing::Test {
    test::GameEngine t;
    void open(int carIndex) {
        // The choice of car is stored before the scene loads, so that it is already in place when
        // the scene spawns its car.
        t.prefs.setInt("carIndex", carIndex);
        t.engine->loadNow("landscape");
        t.frames(120); // two seconds to settle on the springs
    }
    mainSceneScript& main() { return t.component<mainSceneScript>("mainSceneObject"); }
    // Dereferences the current car unchecked, so it may be used only once open() has produced one.
    // The reference is looked up again on each call.
    GameObject& car() { return *main().currentVhicle; }
    // Puts the car on the ground at (x, z), at rest.
    void place(Vec3 at, float yaw) {
        Terrain* terrain = t.engine->scene().findObjectOfType<Terrain>();
        ASSERT_TRUE(terrain);
        GameObject& c = car();
        // The height comes from the terrain sample plus 0.3, not from at.y. A point given as the
        // centre of a volume therefore puts the car on the ground beneath it, with a short drop
        // onto its wheels.
        c.transform().setPosition(Vec3(at.x, terrain->sampleHeight(at) + 0.3f, at.z));
        c.transform().setRotation(quatFromEuler(Vec3(0, yaw, 0)));
        auto* body = c.getComponent<Rigidbody>();
        // Moving the transform does not stop the body; without this the car would carry its speed
        // from the previous place into the new one.
        body->setVelocity(Vec3(0));
        body->setAngularVelocity(Vec3(0));
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// [Landscape]
// ---------------------------------------------------------------------------------------------

class LandscapeJeep : public Landscape, public ::testing::WithParamInterface<int> {};

TEST_P(LandscapeJeep, SpawnsAtTheFirstSpawnAndSettlesOnItsWheels) {
    const int index = GetParam();
    open(index);
    ASSERT_TRUE(main().currentVhicle);
    EXPECT_EQ(car().name(), "carJeep" + std::to_string(index + 1));
    const Vec3 spawn = t.engine->scene().findPath("PlayerResp0")->transform().position();
    // Measured after the settling frames, so the 0.3 covers the drop onto the springs as well as
    // any sideways creep.
    EXPECT_LT(glm::length(car().transform().position() - spawn), 0.3f) << "stays where it was put";
    expectGrounded(car());
    EXPECT_TRUE(car().getComponent<CarControl>()->isAlife);
}

INSTANTIATE_TEST_SUITE_P(Jeeps, LandscapeJeep, ::testing::Values(0, 1, 2, 3, 4));

TEST_F(Landscape, TaggedVolumesSitWhereTheLayoutPutsThem) {
    open(0);
    Scene& s = t.engine->scene();
    const formats::LandscapeLayout& l = layout();

    for (const formats::LayoutGate* g : {&l.track.start, &l.track.finish}) {
        SCOPED_TRACE(g->tag);
        const auto found = tagged<BoxCollider>(s, g->tag);
        ASSERT_EQ(found.size(), 1u);
        // The layout gives a gate's position at its foot, while the collider is measured at its
        // centre, hence the half height added: a gate 6 tall has its centre 3 above the spot.
        const Transform& tr = found[0]->transform();
        // Standing on the gate's spot, across the road, as wide, deep and tall as the layout says.
        EXPECT_LT(glm::length(tr.transformPoint(found[0]->center()) - (g->position + Vec3(0, g->height / 2, 0))), 0.01f);
        EXPECT_LT(glm::length(found[0]->size() - Vec3(g->width, g->height, g->depth)), 1e-3f);
        EXPECT_LT(yawDifference(tr.eulerAngles().y, g->yaw), 0.05f);
    }

    const auto stations = tagged<BoxCollider>(s, "GasStation");
    // The counts must match before the loop, because the same index is used on both lists.
    ASSERT_EQ(stations.size(), l.gasStations.size());
    for (size_t i = 0; i < stations.size(); ++i) {
        const formats::LayoutGasStation& g = l.gasStations[i];
        const Transform& tr = stations[i]->transform();
        EXPECT_LT(glm::length(tr.transformPoint(stations[i]->center()) - g.triggerCentre), 0.01f) << i;
        EXPECT_LT(glm::length(stations[i]->size() - g.triggerSize), 1e-3f) << i;
        EXPECT_LT(yawDifference(tr.eulerAngles().y, g.yaw), 0.05f) << i;
    }

    const auto mud = tagged<SphereCollider>(s, "mud");
    ASSERT_EQ(mud.size(), l.mud.size());
    for (size_t i = 0; i < mud.size(); ++i) {
        EXPECT_LT(glm::length(mud[i]->transform().position() - l.mud[i].centre), 0.01f) << i;
        EXPECT_NEAR(mud[i]->radius(), l.mud[i].radius, 1e-3f) << i;
    }

    // Water: the volume starts just under the surface and spans every cell of its lake.
    const auto water = tagged<BoxCollider>(s, "water");
    ASSERT_EQ(water.size(), l.lakes.size());
    for (size_t i = 0; i < water.size(); ++i) {
        // The half size is applied along the world axes without rotation, so the checks below hold
        // for water boxes that are aligned with the world.
        const Vec3 c = water[i]->transform().transformPoint(water[i]->center()), half = water[i]->size() * 0.5f;
        // Together with the next line this puts the top of the volume between 0.1 and 0.6 below
        // the surface: for a water level of 10, between 9.4 and 9.9.
        EXPECT_LT(c.y + half.y, l.waterLevel - 0.1f) << i;
        EXPECT_GT(c.y + half.y, l.waterLevel - 0.6f) << i;
        EXPECT_LE(c.x - half.x, l.lakes[i].min.x + 0.01f) << i;
        EXPECT_GE(c.x + half.x, l.lakes[i].max.x - 0.01f) << i;
        // Lake bounds are two-dimensional, so their y is the world's z.
        EXPECT_LE(c.z - half.z, l.lakes[i].min.y + 0.01f) << i;
        EXPECT_GE(c.z + half.z, l.lakes[i].max.y - 0.01f) << i;
    }

    const auto snow = tagged<BoxCollider>(s, "snow");
    ASSERT_EQ(snow.size(), 1u);
    const Vec3 c = snow[0]->transform().transformPoint(snow[0]->center()), half = snow[0]->size() * 0.5f;
    // The box must reach from the snow line or lower up to the highest snow, so a car anywhere
    // between those heights is inside it vertically.
    EXPECT_LE(c.y - half.y, l.snowLine);
    EXPECT_GE(c.y + half.y, l.snow.max.y);
    EXPECT_LE(c.x - half.x, l.snow.min.x + 0.01f);
    EXPECT_GE(c.x + half.x, l.snow.max.x - 0.01f);

    // Mud is absent from the tags because its volumes are spheres and this loop visits boxes only.
    // Boxes with other tags, such as solid scenery, are passed over.
    for (BoxCollider* b : s.findObjectsOfType<BoxCollider>()) {
        for (const char* tag : {"Start", "Finish", "GasStation", "water", "snow"}) {
            if (b->gameObject().compareTag(tag)) {
                EXPECT_TRUE(b->isTrigger()) << tag;
            }
        }
    }
}

TEST_F(Landscape, ACarDrivenIntoEachTaggedPlaceIsTold) {
    registerProbe();
    open(1);
    const formats::LandscapeLayout& l = layout();
    // The static_cast is valid because the type registered under this name is TriggerProbe itself.
    auto& probe = static_cast<TriggerProbe&>(car().addComponent(*TypeRegistry::instance().find("TriggerProbe")));

    // A point of the snowfield: the spawn on the plateau, or failing that the first one above the line.
    Vec3 snowPoint = l.snow.max;
    // There is no break, so the last spawn more than 1 above the snow line is used. With no such
    // spawn the point stays at the maximum corner of the snow bounds.
    for (const auto& sp : l.spawns)
        if (sp.position.y > l.snowLine + 1) snowPoint = sp.position;
    ASSERT_GT(snowPoint.y, l.snowLine) << "the layout has a spawn on the snowfield";

    struct Place {
        const char* tag;
        Vec3 at;
        float yaw;
    };
    // The fixed indexes need a layout with at least two gas stations, one mud patch and one lake.
    const Place places[] = {
        {"Start", l.track.start.position, l.track.start.yaw},
        {"Finish", l.track.finish.position, l.track.finish.yaw},
        {"GasStation", l.gasStations[0].triggerCentre, 0},
        {"GasStation", l.gasStations[1].triggerCentre, 0},
        {"mud", l.mud[0].centre, 0},
        {"snow", snowPoint, 0},
        {"water", l.lakes[0].centre, 0}, // last: it wrecks the car
    };
    // On its own stretch of road the car is in none of them.
    EXPECT_TRUE(probe.entered.empty()) << probe.entered.front();
    for (const Place& p : places) {
        SCOPED_TRACE(p.tag);
        place(l.spawns[0].position, l.spawns[0].yaw); // out of the last volume first
        t.frames(5);
        // Both gas stations share a tag, so without clearing, the entry left by the first would
        // satisfy the check for the second.
        probe.entered.clear();
        place(p.at, p.yaw);
        t.frames(10);
        EXPECT_TRUE(probe.saw(p.tag));
    }
    t.frames(2);
    EXPECT_FALSE(car().getComponent<CarControl>()->isAlife) << "the lake wrecked it";
}

// ---------------------------------------------------------------------------------------------
// [Templates] on flat ground, alone
// ---------------------------------------------------------------------------------------------

class JeepOnFlatGround : public ::testing::TestWithParam<int> {};

TEST_P(JeepOnFlatGround, RestsOnFourWheelsAtTheSidecarsRideHeight) {
    // Declared before the engine so that it is destroyed after it, and the asset files outlive
    // their user.
    test::TempAssets flat;
    flat.write("scenes/build.json", R"({"scenes": ["flat"]})");
    // The box is 1 thick and centred at -0.5, which puts its top face at height 0. The height
    // checks below read directly as distances above the ground.
    flat.write("scenes/flat.json", R"({"objects": [
      {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [200, 1, 200]}]}]})");
    test::GameEngine t(flat);
    t.engine->loadNow("flat");
    const std::string path = "Cars/carJeep" + std::to_string(GetParam()) + "Prefab";
    GameObject& car = t.engine->resources().instantiate(*t.engine->resources().load(path), Vec3(0, 0.05f, 0), Quat(1, 0, 0, 0));
    t.frames(150);
    expectGrounded(car);
    // The body's origin is on the ground when the suspension is at rest under the car's weight.
    EXPECT_NEAR(car.transform().position().y, 0.0f, 0.06f);

    const VehicleController& vc = *car.getComponent<VehicleController>();
    ASSERT_EQ(vc.wheelModels.size(), 4u);
    for (const auto& m : vc.wheelModels) {
        ASSERT_TRUE(m);
        // With the ground at 0, a resting wheel's centre is one radius up: a radius of 0.4 accepts
        // heights from 0.34 to 0.46. All four models are compared with the first wheel's radius,
        // so the wheels are taken to be equal in size.
        EXPECT_NEAR(m->position().y, vc.wheels[0]->radius, 0.06f) << "the visual wheel follows its collider";
    }
    // The body dents through the damage component, which starts whole and ready.
    EXPECT_TRUE(vc.damageMeshes.empty());
    const CarDamageCharp& damage = *car.getComponent<CarDamageCharp>();
    EXPECT_TRUE(damage.usable());
    ASSERT_EQ(damage.DeformMeshes.size(), 1u);
    EXPECT_GT(damage.meshData()[0].permaVerts.size(), 2000u);
    EXPECT_GE(damage.DeformNodes.size(), 4u); // bumpers and mirrors at least
    const CarControl& cc = *car.getComponent<CarControl>();
    // Template names count from 1 and carIndex from 0, so carJeep3Prefab must carry index 2.
    EXPECT_EQ(cc.carIndex, GetParam() - 1);
    ASSERT_TRUE(cc.fire && cc.smoke);
    EXPECT_FALSE(cc.fire->activeSelf());
    EXPECT_FALSE(cc.smoke->activeSelf());
}

INSTANTIATE_TEST_SUITE_P(Jeeps, JeepOnFlatGround, ::testing::Values(1, 2, 3, 4, 5));

// ---------------------------------------------------------------------------------------------
// [Garage and loader]
// ---------------------------------------------------------------------------------------------

TEST(Garage, CameraFramesEveryJeepOnTheTurntable) {
    test::GameEngine t;
    t.engine->loadNow("garage");
    t.frames(10);
    auto& g = t.component<changeCarScript>("GarageController");
    Camera& cam = t.component<Camera>("Garage Camera");
    const Screen& screen = t.engine->screen();
    // Each pass checks the jeep on show and then steps to the next, so the one present at load is
    // covered too. The car is fetched again each time because a click changes it.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(g.currentVhicle);
        GameObject& car = *g.currentVhicle;
        const Vec3 p = car.transform().position();
        EXPECT_LT(glm::length(Vec2(p.x, p.z)), 0.5f) << "on the turntable's middle";
        // Every corner of the body's collision shell is on screen, in front of the camera.
        const MeshCollider* shell = car.getComponent<MeshCollider>();
        ASSERT_TRUE(shell && shell->sharedMesh());
        const Bounds box = shell->sharedMesh()->bounds;
        for (int k = 0; k < 8; ++k) {
            // The three low bits of k pick the sign on x, y and z, which visits the eight corners
            // once each. For k = 5 (binary 101) the signs are +x, -y, +z.
            const Vec3 corner = box.center + box.extents * Vec3(k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1);
            const Vec3 s = cam.worldToScreenPoint(car.transform().transformPoint(corner));
            // The z of a screen point is its depth before the camera. It is tested as well as x
            // and y because a point behind the camera can still project to coordinates within the
            // screen.
            EXPECT_GT(s.z, 0.5f);
            EXPECT_GT(s.x, 0.0f);
            EXPECT_LT(s.x, float(screen.width));
            EXPECT_GT(s.y, 0.0f);
            EXPECT_LT(s.y, float(screen.height));
        }
        g.OnChangeCarClick(1);
        t.frames(2);
    }
}

TEST(Loader, HasACameraToClearTheScreen) {
    test::GameEngine t;
    t.engine->loadNow("loader");
    EXPECT_TRUE(t.engine->scene().findObjectOfType<Camera>());
}
