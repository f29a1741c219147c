// Ray, line and sphere casts and sphere overlaps: the nearest hit with its point, normal, distance
// and collider, layer masks, trigger volumes skipped unless asked for, children of bodies.
#include "physics_fixture.h"

namespace rb::test {
namespace {

class QueryTest : public PhysicsTest {
protected:
    QueryTest() {
        ground();
        wall_ = &object("Wall", Vec3(0, 1, 10));
        wall_->setLayer(layers::Props);
        box(*wall_, Vec3(10, 2, 1));
        zone_ = &object("Zone", Vec3(0, 1, 5));
        zone_->setLayer(layers::Trigger);
        box(*zone_, Vec3(4, 2, 1)).setIsTrigger(true);
        car_ = &object("Car", Vec3(0, 1, 20));
        car_->setLayer(layers::Car);
        body(*car_, 100).setUseGravity(false);
        GameObject& bumper = object("Bumper", Vec3(0, 0, -1), &car_->transform());
        bumper.setLayer(layers::Car);
        bumper_ = &box(bumper, Vec3(2, 1, 0.5f));
    }
    GameObject* wall_;
    GameObject* zone_;
    GameObject* car_;
    BoxCollider* bumper_;
};

TEST_F(QueryTest, RaycastFindsTheNearestSurfaceSkippingTriggers) {
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast(Vec3(0, 1, 0), Vec3(0, 0, 1), hit));
    EXPECT_EQ(hit.collider, wall_->getComponent<BoxCollider>());
    EXPECT_NEAR(hit.point.z, 9.5f, 1e-3f);
    EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
    EXPECT_EQ(hit.rigidbody(), nullptr);
    // With triggers asked for, the volume comes first.
    ASSERT_TRUE(physics().raycast(Vec3(0, 1, 0), Vec3(0, 0, 2), hit, 100, kAllLayers, QueryTriggers::Collide));
    EXPECT_EQ(hit.collider->gameObject().name(), "Zone");
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    // Too short to reach anything.
    EXPECT_FALSE(physics().raycast(Vec3(0, 1, 0), Vec3(0, 0, 1), hit, 9));
}

TEST_F(QueryTest, LayerMasksChooseWhatIsHit) {
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast(Vec3(0, 1, 0), Vec3(0, 0, 1), hit, 100, ~layerBit(layers::Props)));
    EXPECT_EQ(hit.collider, bumper_); // past the wall, onto the car's child collider
    EXPECT_EQ(hit.rigidbody(), car_->getComponent<Rigidbody>());
    EXPECT_EQ(hit.transform(), &bumper_->transform());
    EXPECT_FALSE(physics().raycast(Vec3(0, 1, 0), Vec3(0, 0, 1), hit, 100, layerBit(layers::Minimap)));
    ASSERT_TRUE(physics().raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 100, layerBit(layers::Terrain)));
    EXPECT_NEAR(hit.point.y, 0, 1e-3f);
}

TEST_F(QueryTest, LinecastStopsAtTheFirstThingBetweenTwoPoints) {
    RaycastHit hit;
    EXPECT_TRUE(physics().linecast(Vec3(0, 1, 0), Vec3(0, 1, 15), hit));
    EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
    EXPECT_FALSE(physics().linecast(Vec3(0, 1, 0), Vec3(0, 1, 9)));
    EXPECT_FALSE(physics().linecast(Vec3(0, 1, 0), Vec3(0, 1, 0)));
    // Moving the wall moves what the cast finds, in the same frame.
    wall_->transform().setPosition(Vec3(0, 1, 7));
    steps(1);
    EXPECT_TRUE(physics().linecast(Vec3(0, 1, 0), Vec3(0, 1, 9), hit));
    EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
}

TEST_F(QueryTest, SphereCastReportsHowFarTheCentreGot) {
    RaycastHit hit;
    ASSERT_TRUE(physics().sphereCast(Vec3(0, 1, 0), 0.5f, Vec3(0, 0, 1), hit, 50));
    EXPECT_NEAR(hit.distance, 9.0f, 0.02f);
    EXPECT_EQ(hit.collider, wall_->getComponent<BoxCollider>());
    // A ray would slip past the wall's end, the sphere does not.
    EXPECT_FALSE(physics().raycast(Vec3(5.3f, 1, 0), Vec3(0, 0, 1), hit, 15, ~layerBit(layers::Car)));
    EXPECT_TRUE(physics().sphereCast(Vec3(5.3f, 1, 0), 0.5f, Vec3(0, 0, 1), hit, 15, ~layerBit(layers::Car)));
}

// Sphere casts pass what they come near and not what is merely in the box around their path: from
// inside a body they skip, past a wall's end, and over hilltops just above or just below them.
TEST_F(QueryTest, SphereCastsHitWhatTheyGrazeAndNothingTheyClear) {
    RaycastHit hit;
    ASSERT_TRUE(physics().sphereCast(Vec3(0, 1, 20), 0.5f, Vec3(0, 0, -1), hit, 30, ~layerBit(layers::Car)));
    EXPECT_EQ(hit.collider, wall_->getComponent<BoxCollider>());
    EXPECT_NEAR(hit.distance, 9.0f, 0.02f);
    EXPECT_TRUE(physics().sphereCast(Vec3(5.4f, 1, 0), 0.5f, Vec3(0, 0, 1), hit, 20, layerBit(layers::Props)));
    EXPECT_FALSE(physics().sphereCast(Vec3(5.6f, 1, 0), 0.5f, Vec3(0, 0, 1), hit, 20, layerBit(layers::Props)));

    auto data = hills(40, 2.5f, 4);
    GameObject& land = object("Land", Vec3(100, 0, 100));
    land.setLayer(layers::Terrain);
    land.addComponent<TerrainCollider>().setTerrainData(data);
    const int row = 17;
    float top = -1e9f;
    for (int x = 4; x <= 36; ++x) top = std::max(top, data->heights[static_cast<size_t>(row * data->width + x)]);
    const float z = 100 + 2.5f * row, r = 0.6f;
    const uint32_t terrain = layerBit(layers::Terrain);
    EXPECT_TRUE(physics().sphereCast(Vec3(110, top + r - 0.1f, z), r, Vec3(1, 0, 0), hit, 80, terrain));
    EXPECT_FALSE(physics().sphereCast(Vec3(110, top + r + 3, z), r, Vec3(1, 0, 0), hit, 80, terrain));
    // Straight down onto the land from high up.
    ASSERT_TRUE(physics().sphereCast(Vec3(150, 60, 150), r, Vec3(0, -1, 0), hit, 100, terrain));
    EXPECT_NEAR(hit.point.y, data->heightAt(50, 50), 0.3f);
}

TEST_F(QueryTest, OverlapSphereListsEachColliderOnce) {
    std::vector<Collider*> found = physics().overlapSphere(Vec3(0, 1, 9.6f), 1.0f);
    ASSERT_EQ(found.size(), 2u); // wall and ground
    found = physics().overlapSphere(Vec3(0, 1, 5), 0.3f, kAllLayers, QueryTriggers::Collide);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->gameObject().name(), "Zone");
    EXPECT_TRUE(physics().overlapSphere(Vec3(0, 1, 5), 0.3f).empty());
}

TEST_F(QueryTest, RaysLandOnTheTerrainWhereItsHeightsSay) {
    auto data = hills(40, 2.5f, 4);
    GameObject& land = object("Land", Vec3(100, 0, 100));
    land.setLayer(layers::Terrain);
    land.addComponent<TerrainCollider>().setTerrainData(data);
    float worst = 0;
    for (float x = 3; x < 97; x += 7.3f)
        for (float z = 3; z < 97; z += 6.1f) {
            RaycastHit hit;
            ASSERT_TRUE(physics().raycast(Vec3(100 + x, 50, 100 + z), Vec3(0, -1, 0), hit, 100));
            ASSERT_EQ(hit.collider->gameObject().name(), "Land");
            // Triangles against the bilinear height: close, not equal.
            worst = std::max(worst, std::fabs(hit.point.y - data->heightAt(x, z)));
        }
    EXPECT_LT(worst, 0.1f);
}

TEST_F(QueryTest, AReplacedCollisionMeshIsWhatRaysFindNext) {
    auto slab = [](float top) {
        auto m = std::make_shared<Mesh>();
        m->vertices = {{-2, top, -2}, {2, top, -2}, {2, top, 2}, {-2, top, 2}};
        m->triangles = {0, 2, 1, 0, 3, 2};
        return m;
    };
    GameObject& o = object("Shelf", Vec3(30, 0, 0));
    auto& mc = o.addComponent<MeshCollider>();
    mc.setSharedMesh(slab(1));
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast(Vec3(30, 10, 0), Vec3(0, -1, 0), hit));
    EXPECT_NEAR(hit.point.y, 1, 1e-4f);
    mc.setSharedMesh(slab(2.5f));
    ASSERT_TRUE(physics().raycast(Vec3(30, 10, 0), Vec3(0, -1, 0), hit));
    EXPECT_NEAR(hit.point.y, 2.5f, 1e-4f);
    // Editing the mesh in place and marking it changed rebuilds it at the next step.
    for (Vec3& v : mc.sharedMesh()->vertices) v.y = 4;
    mc.sharedMesh()->markChanged();
    steps(1);
    ASSERT_TRUE(physics().raycast(Vec3(30, 10, 0), Vec3(0, -1, 0), hit));
    EXPECT_NEAR(hit.point.y, 4, 1e-4f);
}

} // namespace
} // namespace rb::test
