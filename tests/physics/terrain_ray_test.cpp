// The terrain's own short-ray test against Bullet's ray test on the same heightfield: the same
// hit, fraction and normal for rays down through one cell, across a few, along cell edges, from
// below, past the border and missing.
#include "engine/physics/terrain_shape.h"

#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace rb {
namespace {

// Sends each ray through Bullet's single-object ray test and through TerrainShape::raycast over
// the same random heights, then compares the answers in world space. Bumps builds that field from
// a fixed seed, so runs repeat, and turns and shifts it so that mixing up local and world space
// would show. A ray that the terrain's own test declines comes back with handled false and is
// counted but not compared, which is why the main test also demands a minimum number of hits.
struct Bumps {
    static constexpr int kW = 17, kD = 13;
    std::vector<float> heights;
    std::unique_ptr<TerrainShape> shape;
    btCollisionObject object;
    Bumps() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> h(0, 6);
        for (int i = 0; i < kW * kD; ++i) heights.push_back(h(rng));
        shape = std::make_unique<TerrainShape>(kW, kD, heights.data(), 0.0f, 6.0f);
        shape->setLocalScaling(btVector3(2.5f, 1, 1.5f));
        shape->buildAccelerator();
        object.setCollisionShape(shape.get());
        object.setWorldTransform(btTransform(btQuaternion(btVector3(0, 1, 0), 0.3f), btVector3(7, -2, 4)));
    }
    // Bullet's answer, in world space.
    bool bullet(const btVector3& from, const btVector3& to, btScalar& fraction, btVector3& normal) {
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), from), btTransform(btMatrix3x3::getIdentity(), to), &object,
                                        shape.get(), object.getWorldTransform(), cb);
        if (!cb.hasHit()) return false;
        fraction = cb.m_closestHitFraction;
        normal = cb.m_hitNormalWorld;
        return true;
    }
    // The segment is taken into the shape's space first. The transform only turns and shifts, so
    // the fraction holds in both spaces and the normal needs just the rotation. On false, handled
    // tells a miss from a declined ray.
    bool own(const btVector3& from, const btVector3& to, btScalar& fraction, btVector3& normal, bool& handled) {
        const btTransform toLocal = object.getWorldTransform().inverse();
        fraction = 1;
        if (!shape->raycast(toLocal * from, toLocal * to, fraction, normal, handled)) return false;
        normal = object.getWorldTransform().getBasis() * normal;
        return true;
    }
};

TEST(TerrainRay, MatchesBulletsRayTest) {
    Bumps t;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    const btTransform& w = t.object.getWorldTransform();
    int hits = 0, cases = 0;
    auto check = [&](const btVector3& from, const btVector3& to, const char* what) {
        btScalar fb = 1, fo = 1;
        btVector3 nb, no;
        bool handled = false;
        const bool hb = t.bullet(from, to, fb, nb);
        const bool ho = t.own(from, to, fo, no, handled);
        ++cases;
        if (!handled) return;
        // A failed ASSERT leaves only this lambda, so the remaining rays are still tried.
        ASSERT_EQ(hb, ho) << what << " from " << from.x() << "," << from.y() << "," << from.z();
        if (!hb) return;
        ++hits;
        EXPECT_NEAR(fb, fo, 1e-5f) << what;
        EXPECT_NEAR((nb - no).length(), 0, 1e-4f) << what;
    };
    // The grid reaches 20 each way in x (16 cells of 2.5) and 9 in z (12 cells of 1.5), so the
    // factors 22 and 10 start some rays outside it.
    for (int i = 0; i < 4000; ++i) {
        // Points over the whole grid and a little past it, in the terrain's space.
        const btVector3 local(u(rng) * 22, 3 + u(rng) * 4, u(rng) * 10);
        const btVector3 from = w * local;
        const btVector3 down = btVector3(u(rng) * 0.15f, -1, u(rng) * 0.15f).normalized();
        check(from, from + down * (1 + 2 * std::fabs(u(rng))), "down");
        const btVector3 slant = btVector3(u(rng), -1, u(rng)).normalized();
        check(from, from + slant * 2.5f, "slanted");
        check(from, from - down * 3, "up");
    }
    // Straight down along cell edges and through grid points.
    for (int x = -1; x <= Bumps::kW; ++x)
        for (int z = 0; z < Bumps::kD; z += 3) {
            // Even columns go through grid points, odd ones half a cell along z, through the
            // middle of an edge. Columns -1 and 17 lie at -22.5 and 22.5, past the border.
            const btVector3 local(-20 + 2.5f * static_cast<float>(x), 8, -9 + 1.5f * static_cast<float>(z) + (x % 2) * 0.75f);
            check(w * local, w * (local - btVector3(0, 12, 0)), "edge");
        }
    EXPECT_GT(hits, 2000) << "of " << cases;
}

TEST(TerrainRay, LongRaysAreLeftToBullet) {
    Bumps t;
    btScalar f = 1;
    btVector3 n;
    // Starts true so that the last check proves raycast cleared it.
    bool handled = true;
    EXPECT_FALSE(t.shape->raycast(btVector3(-15, 4, 0), btVector3(15, 0, 0), f, n, handled));
    EXPECT_FALSE(handled);
}

} // namespace
} // namespace rb
