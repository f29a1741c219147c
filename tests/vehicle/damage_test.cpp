// Body damage: the dent's falloff, noise bound and clamp on a small fixture mesh, the speed
// threshold, wheel contacts, node shifts and rotation clamps, the collider rebuild with the centre
// of mass kept, the spring-back on a repair ending on the exact rest shape, broken set-ups, and
// models read from files, whose rest shapes wait for the first dent.
#include "support/game_engine.h"

#include "engine/backends/backends.h"
#include "engine/formats/mesh_file.h"

#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/vehicle.h"
#include "vehicle/CarDamageCharp.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {

// Vertices on the +X axis at these distances from the origin, where the tests hit.
const float kDistances[] = {0.0f, 0.5f, 0.999f, 1.0f, 1.5f};

std::shared_ptr<Mesh> lineMesh() {
    auto m = std::make_shared<Mesh>();
    for (float d : kDistances) m->vertices.push_back({d, 0, 0});
    m->triangles = {0, 1, 4, 1, 2, 4, 2, 3, 4};
    return m;
}

// A box of points for the collision mesh, so its hull has a volume.
std::shared_ptr<Mesh> boxMesh() {
    auto m = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i) m->vertices.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? 2.0f : -2.0f});
    m->triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return m;
}

struct Rig {
    Rig() {
        t.frames(1);
        Scene& s = t.engine->scene();
        GameObject& car = s.createObject("Car");
        car.transform().setPosition({0, 5, 0});
        body = &car.addComponent<Rigidbody>();
        body->setUseGravity(false);
        collider = &car.addComponent<MeshCollider>();
        collider->setSharedMesh(boxMesh());
        GameObject& b = s.createObject("Body", &car.transform());
        filter = &b.addComponent<MeshFilter>();
        filter->sharedMesh = lineMesh();
        GameObject& n = s.createObject("Bumper", &car.transform());
        n.transform().setLocalPosition({0.3f, 0, 0});
        node = &n.transform();
        GameObject& w = s.createObject("Wheel", &car.transform());
        wheel = &w.addComponent<WheelCollider>();
        damage = &car.addComponent<CarDamageCharp>();
        damage->deformNoise = 0;
        damage->DeformMeshes = {Ref<MeshFilter>(filter)};
        damage->DeformNodes = {Ref<Transform>(node)};
        damage->DeformColliders = {Ref<MeshCollider>(collider)};
    }
    void begin() { t.frames(1); }
    // A hit at the car's local point `at` with this relative velocity.
    Collision hit(Vec3 velocity, std::vector<Vec3> at = {{0, 0, 0}}, Collider* self = nullptr) {
        Collision c;
        c.relativeVelocity = velocity;
        for (Vec3 p : at) c.contacts.push_back({body->transform().transformPoint(p), {0, 0, 1}, self ? self : collider, nullptr, 0});
        return c;
    }
    const std::vector<Vec3>& verts() { return filter->current()->vertices; }

    test::GameEngine t;
    Rigidbody* body = nullptr;
    MeshCollider* collider = nullptr;
    MeshFilter* filter = nullptr;
    Transform* node = nullptr;
    WheelCollider* wheel = nullptr;
    CarDamageCharp* damage = nullptr;
};

struct Damage : ::testing::Test, Rig {};

} // namespace

TEST_F(Damage, FalloffIsLinearAndStopsAtTheRadius) {
    begin();
    ASSERT_TRUE(damage->usable());
    damage->onCollisionEnter(hit({0, 0, -10})); // F = (0, 0, -0.1)
    const float moved[] = {0.1f, 0.05f, 0.0001f, 0.0f, 0.0f};
    for (size_t k = 0; k < std::size(kDistances); ++k) {
        EXPECT_NEAR(verts()[k].z, -moved[k], 1e-6f) << "at distance " << kDistances[k];
        EXPECT_FLOAT_EQ(verts()[k].x, kDistances[k]);
    }
    // The shared model is untouched: the car dents its own copy.
    EXPECT_EQ(filter->sharedMesh->vertices[0], Vec3(0, 0, 0));
}

TEST_F(Damage, SpeedThresholdIsInclusive) {
    begin();
    damage->multiplier = 1;
    damage->onCollisionEnter(hit({0, 0, -0.99f}));
    EXPECT_EQ(verts()[0], Vec3(0));
    EXPECT_EQ(filter->mesh, nullptr) << "an undented car keeps drawing the shared model and its stand-ins";
    EXPECT_EQ(node->localPosition(), Vec3(0.3f, 0, 0));
    damage->onCollisionEnter(hit({0, 0, -1.0f}));
    EXPECT_NEAR(verts()[0].z, -0.1f, 1e-6f);
}

TEST_F(Damage, NoiseHasItsLengthAndTheClampHoldsAfterManyHits) {
    damage->deformNoise = 0.1f;
    damage->multiplier = 0;
    begin();
    damage->onCollisionEnter(hit({0, 0, -10}));
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(glm::length(verts()[k] - Vec3(kDistances[k], 0, 0)), 0.1f, 1e-5f) << k;
    EXPECT_EQ(verts()[3], Vec3(1, 0, 0));

    damage->deformNoise = 0;
    damage->multiplier = 0.1f;
    damage->maxDeform = 0.15f;
    for (int n = 0; n < 20; ++n) damage->onCollisionEnter(hit({0, 0, -10}));
    const Vec3 offset = verts()[0] - Vec3(0);
    EXPECT_NEAR(glm::length(offset), 0.15f, 1e-5f);
    EXPECT_LT(offset.z, -0.14f); // along its own offset, not somewhere else
    for (size_t k = 0; k < std::size(kDistances); ++k) EXPECT_LE(glm::length(verts()[k] - Vec3(kDistances[k], 0, 0)), 0.15f + 1e-5f);
}

TEST_F(Damage, WheelContactFirstLeavesMeshesButNodesNearOtherContactsMove) {
    begin();
    const auto shell = collider->sharedMesh();
    damage->onCollisionEnter(hit({0, 0, -10}, {{0, 0, 0}, {0.3f, 0, 0}}, wheel));
    EXPECT_EQ(verts()[0], Vec3(0));
    EXPECT_EQ(collider->sharedMesh()->vertices, shell->vertices);
    // Every contact of this fixture is on the wheel: the node pass skips them all.
    EXPECT_EQ(node->localPosition(), Vec3(0.3f, 0, 0));

    Collision mixed = hit({0, 0, -10}, {{5, 0, 0}}, wheel);
    mixed.contacts.push_back({body->transform().transformPoint({0.3f, 0, 0}), {0, 0, 1}, collider, nullptr, 0});
    damage->onCollisionEnter(mixed);
    EXPECT_EQ(verts()[0], Vec3(0));
    EXPECT_NEAR(node->localPosition().z, -0.1f, 1e-6f);
}

TEST_F(Damage, NodeMovesOnceAndItsRotationStaysClamped) {
    begin();
    // Two contacts in reach: the first (at the node, falloff 1) moves it, the second does not.
    damage->onCollisionEnter(hit({0, 0, -10}, {{0.3f, 0, 0}, {0.3f, 0, 0.5f}}));
    EXPECT_NEAR(node->localPosition().z, -0.1f, 1e-6f);
    for (int n = 0; n < 60; ++n) damage->onCollisionEnter(hit({0, 0, -10}, {node->localPosition()}));
    const Vec3 a = CarDamageCharp::AnglesToVector(node->localEulerAngles());
    for (int axis = 0; axis < 3; ++axis) EXPECT_LE(std::fabs(a[axis]), 14.0f + 1e-3f) << axis;
    EXPECT_LE(glm::length(node->localPosition() - Vec3(0.3f, 0, 0)), damage->maxDeform + 1e-5f);
}

TEST_F(Damage, ColliderIsRebuiltWithTheCentreOfMassKept) {
    begin();
    body->setCenterOfMass({0.1f, 0.2f, 0.7f});
    const Vec3 com = body->centerOfMass();
    const auto before = collider->sharedMesh();
    damage->onCollisionEnter(hit({0, 0, -10}, {{1, 1, 2}}));
    EXPECT_NE(collider->sharedMesh(), before); // a fresh mesh, the rest shape is kept aside
    EXPECT_LT(collider->sharedMesh()->vertices[7].z, 2.0f);
    EXPECT_EQ(before->vertices[7], Vec3(1, 1, 2));
    EXPECT_EQ(body->centerOfMass(), com);
    t.frames(3); // the world rebuilt the shape and steps with it
    EXPECT_EQ(body->centerOfMass(), com);
}

TEST_F(Damage, RepairSpringsBackToTheExactRestShape) {
    auto& vc = body->gameObject().addComponent<VehicleController>();
    vc.playerInput = false;
    begin();
    damage->deformNoise = 0.01f;
    for (int n = 0; n < 3; ++n) damage->onCollisionEnter(hit({2, 3, -10}, {{0.2f, 0, 0}, {1, 1, 2}}));
    ASSERT_NE(verts()[0], Vec3(0));
    ASSERT_NE(node->localPosition(), Vec3(0.3f, 0, 0));

    vc.repairRequested = true;
    t.frames(2);
    EXPECT_TRUE(damage->bouncing());
    const float half = glm::length(verts()[0]);
    t.frames(28); // half a second in: on the way, not there
    EXPECT_LT(glm::length(verts()[0]), half);
    int frames = 30;
    while (damage->bouncing() && frames < 200) {
        t.frames(1);
        ++frames;
    }
    EXPECT_LE(frames, 75) << "the spring-back takes about a second";
    for (size_t k = 0; k < std::size(kDistances); ++k) EXPECT_EQ(verts()[k], Vec3(kDistances[k], 0, 0));
    EXPECT_EQ(node->localPosition(), Vec3(0.3f, 0, 0));
    const Vec3 a = CarDamageCharp::AnglesToVector(node->localEulerAngles());
    EXPECT_NEAR(glm::length(a), 0.0f, 1e-3f);
    EXPECT_EQ(collider->sharedMesh()->vertices, boxMesh()->vertices);
}

TEST_F(Damage, BrokenSetUpsLeaveTheComponentInert) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> spoil;
    } cases[] = {
        {"mesh without vertices", [](Rig& d) { d.filter->sharedMesh = std::make_shared<Mesh>(); }},
        {"missing node", [](Rig& d) { d.damage->DeformNodes.push_back(Ref<Transform>()); }},
        {"missing mesh filter", [](Rig& d) { d.damage->DeformMeshes.push_back(Ref<MeshFilter>()); }},
        {"collider without a mesh", [](Rig& d) { d.collider->setSharedMesh(nullptr); }},
    };
    for (const Case& c : cases) {
        Rig d;
        c.spoil(d);
        d.begin();
        EXPECT_FALSE(d.damage->usable()) << c.what;
        d.damage->onCollisionEnter(d.hit({0, 0, -10}));
        d.damage->DoBounce();
        d.t.frames(5);
        EXPECT_EQ(d.node->localPosition(), Vec3(0.3f, 0, 0)) << c.what;
    }
}

TEST_F(Damage, NormalsAroundADentMatchAFullRecalculation) {
    // A 30 x 30 sheet whose normals came from a full pass: after a dent and a spring-back step the
    // sheet's normals are exactly what a full pass over the moved vertices gives.
    auto sheet = std::make_shared<Mesh>();
    const int n = 30;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) sheet->vertices.push_back({-1.5f + 0.1f * float(i), 0.05f * std::sin(float(i + j)), -1.5f + 0.1f * float(j)});
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const uint32_t a = uint32_t(j * n + i), b = a + 1, c = a + uint32_t(n), d = c + 1;
            sheet->triangles.insert(sheet->triangles.end(), {a, c, b, b, c, d});
        }
    sheet->recalculateNormals();
    filter->sharedMesh = sheet;
    damage->deformNoise = 0.01f;
    begin();
    damage->onCollisionEnter(hit({3, -10, 2}, {{0.2f, 0, 0.3f}}));
    auto full = filter->mesh->clone();
    full->recalculateNormals();
    EXPECT_EQ(filter->mesh->normals, full->normals);
    EXPECT_NE(filter->mesh->vertices, sheet->vertices);

    damage->DoBounce();
    t.frames(3);
    full = filter->mesh->clone();
    full->recalculateNormals();
    EXPECT_EQ(filter->mesh->normals, full->normals);
}

// The usual case in the game: body and shell read from files, their arrays given up after the load.
// The rest shapes wait for the first dent and are then the files' shapes; the models stay given up
// and untouched; a repair ends on exactly those shapes.
TEST_F(Damage, ModelsFromFilesGiveTheRestShapeAtTheFirstDent) {
    test::TempAssets files;
    std::filesystem::create_directories(files.root() / "Meshes");
    auto save = [&](const std::string& name, const Mesh& m) {
        formats::MeshData d;
        d.positions = m.vertices;
        d.indices = m.triangles;
        d.updateBounds();
        ASSERT_EQ(formats::saveMesh((files.root() / "Meshes" / (name + ".rbmesh")).string(), d), "");
    };
    save("line", *lineMesh());
    save("box", *boxMesh());
    Assets a;
    a.addRoot(files.root());
    registerAssetLoaders(a);
    auto line = a.get<Mesh>("Meshes/line"), box = a.get<Mesh>("Meshes/box");
    filter->sharedMesh = line;
    collider->setSharedMesh(box);
    auto& vc = body->gameObject().addComponent<VehicleController>();
    vc.playerInput = false;
    begin();
    ASSERT_TRUE(damage->usable());
    EXPECT_FALSE(line->hasArrays());
    EXPECT_FALSE(box->hasArrays());

    damage->onCollisionEnter(hit({0, 0, -10}));
    damage->onCollisionEnter(hit({0, 0, -10}, {{1, 1, 2}})); // the shell's corner
    EXPECT_NEAR(verts()[0].z, -0.1f, 1e-6f);
    EXPECT_LT(collider->sharedMesh()->vertices[7].z, 2.0f);
    EXPECT_EQ(damage->meshData()[0].permaVerts, lineMesh()->vertices);
    EXPECT_EQ(damage->colliderData()[0].permaVerts, boxMesh()->vertices);
    EXPECT_FALSE(line->hasArrays());
    EXPECT_EQ(line->revision, 0u);

    vc.repairRequested = true;
    for (int frames = 0; frames < 200 && (frames < 2 || damage->bouncing()); ++frames) t.frames(1);
    EXPECT_FALSE(damage->bouncing());
    for (size_t k = 0; k < std::size(kDistances); ++k) EXPECT_EQ(verts()[k], Vec3(kDistances[k], 0, 0));
    EXPECT_EQ(collider->sharedMesh()->vertices, boxMesh()->vertices);
}
