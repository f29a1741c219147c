// Touching-pair bookkeeping: one enter and one exit per pair, exits when a collider goes while
// inside, no exit for an enter nobody heard, collisions without exits.
#include "engine/physics/contact_tracker.h"

#include <gtest/gtest.h>

namespace rb {
namespace {

using T = ContactTracker;

std::vector<T::EventType> types(const std::vector<T::Event>& e) {
    std::vector<T::EventType> out;
    for (const auto& x : e) out.push_back(x.type);
    return out;
}

TEST(ContactTracker, EnterOnceStayQuietExitOnce) {
    T t;
    t.touch(7, 3, T::Kind::Trigger, 11);
    auto e = t.endStep();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, T::EventType::TriggerEnter);
    EXPECT_EQ(e[0].a, 3u); // lower id first, whichever order the pair was reported in
    EXPECT_EQ(e[0].b, 7u);
    EXPECT_EQ(e[0].data, 11);
    t.markDelivered(3, 7);
    for (int step = 0; step < 5; ++step) {
        t.touch(3, 7, T::Kind::Trigger);
        t.touch(7, 3, T::Kind::Trigger); // reported twice in one step: still one pair
        EXPECT_TRUE(t.endStep().empty());
    }
    e = t.endStep();
    EXPECT_EQ(types(e), std::vector<T::EventType>{T::EventType::TriggerExit});
    EXPECT_TRUE(t.endStep().empty());
    EXPECT_EQ(t.activeCount(), 0u);
}

TEST(ContactTracker, RemovingAColliderInsideExitsEachOfItsPairs) {
    T t;
    t.touch(1, 2, T::Kind::Trigger);
    t.touch(1, 3, T::Kind::Trigger);
    t.touch(2, 3, T::Kind::Trigger);
    for (const auto& e : t.endStep()) t.markDelivered(e.a, e.b);
    const auto exits = t.removeCollider(1);
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[0].type, T::EventType::TriggerExit);
    EXPECT_EQ(exits[0].b, 2u);
    EXPECT_EQ(exits[1].b, 3u);
    // Nothing more for the removed collider when the step ends; the other pair is untouched.
    t.touch(2, 3, T::Kind::Trigger);
    EXPECT_TRUE(t.endStep().empty());
    EXPECT_TRUE(t.isActive(2, 3));
}

TEST(ContactTracker, AnEnterNobodyHeardIsCancelledSilently) {
    T t;
    t.touch(4, 5, T::Kind::Trigger);
    ASSERT_EQ(t.endStep().size(), 1u);
    // Removed before its enter was delivered: no exit either.
    EXPECT_TRUE(t.removeCollider(5).empty());
    EXPECT_FALSE(t.isActive(4, 5));
    // Reported this step, removed before the step ended.
    t.touch(4, 6, T::Kind::Trigger);
    EXPECT_TRUE(t.removeCollider(6).empty());
    EXPECT_TRUE(t.endStep().empty());
}

TEST(ContactTracker, CollisionsEnterAgainAfterSeparatingAndNeverExit) {
    T t;
    t.touch(1, 2, T::Kind::Collision, 0);
    EXPECT_EQ(types(t.endStep()), std::vector<T::EventType>{T::EventType::CollisionEnter});
    t.touch(1, 2, T::Kind::Collision, 0);
    EXPECT_TRUE(t.endStep().empty());
    EXPECT_TRUE(t.endStep().empty()); // separated: no message
    t.touch(1, 2, T::Kind::Collision, 4);
    const auto again = t.endStep();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].type, T::EventType::CollisionEnter);
    EXPECT_EQ(again[0].data, 4);
    EXPECT_TRUE(t.removeCollider(2).empty());
}

TEST(ContactTracker, EventsComeInPairOrder) {
    T t;
    t.touch(9, 8, T::Kind::Trigger);
    t.touch(2, 5, T::Kind::Collision);
    t.touch(1, 9, T::Kind::Trigger);
    const auto e = t.endStep();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].a, 1u);
    EXPECT_EQ(e[1].a, 2u);
    EXPECT_EQ(e[2].a, 8u);
}

} // namespace
} // namespace rb
