// Bookkeeping of touching collider pairs between physics steps: which trigger pairs are inside each
// other and which collision pairs touch, so enter and leave are reported once per pair, also when a
// collider goes away while inside. Colliders are plain ids here; the world maps them to components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace rb {

class ContactTracker {
public:
    enum class Kind { Trigger, Collision };
    enum class EventType { TriggerEnter, TriggerExit, CollisionEnter };
    struct Event {
        EventType type;
        uint32_t a, b; // a < b
        int data = -1; // the caller's index of this step's contact data (enters)
    };

    // Reports a pair found touching in this step; `data` is handed back with its enter event.
    void touch(uint32_t a, uint32_t b, Kind kind, int data = -1);
    // Ends the step: enters for pairs that started touching, trigger exits for pairs that stopped,
    // in the pairs' id order. Collision pairs that stopped are dropped without an event.
    std::vector<Event> endStep();
    // The collider left the world (disabled, deactivated, destroyed): exits for the trigger pairs it
    // was in whose enter had been delivered; undelivered enters with it are cancelled.
    std::vector<Event> removeCollider(uint32_t id);

    // The enter of this pair reached its receivers (until then a removal cancels it silently).
    void markDelivered(uint32_t a, uint32_t b);
    bool isActive(uint32_t a, uint32_t b) const { return pairs_.count(key(a, b)) > 0; }
    size_t activeCount() const { return pairs_.size(); }
    void clear();

private:
    struct Pair {
        Kind kind;
        bool delivered = false;
        bool seen = false;
    };
    static uint64_t key(uint32_t a, uint32_t b) {
        if (a > b) std::swap(a, b);
        return (static_cast<uint64_t>(a) << 32) | b;
    }
    std::map<uint64_t, Pair> pairs_;
    struct Fresh {
        uint64_t key;
        Kind kind;
        int data;
    };
    std::map<uint64_t, Fresh> fresh_;
};

} // namespace rb
