// Touching-pair bookkeeping: enters, exits and removals of colliders, in a deterministic order.
#include "engine/physics/contact_tracker.h"

#include <utility>

namespace rb {

// A pair already in pairs_ is only marked as seen and gives no new event; an unknown one waits in
// fresh_ for endStep().
void ContactTracker::touch(uint32_t a, uint32_t b, Kind kind, int data) {
    if (a == b) return;
    // The smaller id takes the high half, so touch(7, 3) and touch(3, 7) share one entry.
    const uint64_t k = key(a, b);
    if (auto it = pairs_.find(k); it != pairs_.end()) {
        it->second.seen = true;
        return;
    }
    // The first report wins: a second contact of the pair in this step does not replace its kind
    // or data.
    fresh_.try_emplace(k, Fresh{k, kind, data});
}

std::vector<ContactTracker::Event> ContactTracker::endStep() {
    std::vector<Event> out;
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        if (it->second.seen) {
            // Cleared for the next step, where the pair needs another touch() to stay.
            it->second.seen = false;
            ++it;
            continue;
        }
        if (it->second.kind == Kind::Trigger && it->second.delivered)
            out.push_back({EventType::TriggerExit, static_cast<uint32_t>(it->first >> 32), static_cast<uint32_t>(it->first), -1});
        it = pairs_.erase(it);
    }
    // Fresh pairs join after the sweep; added before it with seen false, they would be erased at
    // once. Exits therefore come before enters.
    for (auto& [k, f] : fresh_) {
        pairs_[k] = Pair{f.kind, false, false};
        out.push_back({f.kind == Kind::Trigger ? EventType::TriggerEnter : EventType::CollisionEnter, static_cast<uint32_t>(k >> 32),
                       static_cast<uint32_t>(k), f.data});
    }
    fresh_.clear();
    return out;
}

std::vector<ContactTracker::Event> ContactTracker::removeCollider(uint32_t id) {
    std::vector<Event> out;
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        const uint32_t a = static_cast<uint32_t>(it->first >> 32), b = static_cast<uint32_t>(it->first);
        if (a != id && b != id) {
            ++it;
            continue;
        }
        if (it->second.kind == Kind::Trigger && it->second.delivered) out.push_back({EventType::TriggerExit, a, b, -1});
        it = pairs_.erase(it);
    }
    // Pairs touched but not yet turned into an enter vanish without an event.
    for (auto it = fresh_.begin(); it != fresh_.end();) {
        const uint32_t a = static_cast<uint32_t>(it->first >> 32), b = static_cast<uint32_t>(it->first);
        it = (a == id || b == id) ? fresh_.erase(it) : std::next(it);
    }
    return out;
}

void ContactTracker::markDelivered(uint32_t a, uint32_t b) {
    if (auto it = pairs_.find(key(a, b)); it != pairs_.end()) it->second.delivered = true;
}

void ContactTracker::clear() {
    pairs_.clear();
    fresh_.clear();
}

} // namespace rb
