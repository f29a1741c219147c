// Dispatch of lifecycle hooks in a fixed order: (execution order of the type, object order,
// component index). Lists only hold components whose type overrides the hook.
#pragma once

#include "platform/object.h"

#include <array>
#include <functional>
#include <vector>

namespace rb {

class SceneRuntime {
public:
    enum Pass { FixedUpdate, Update, LateUpdate, OnGui, SceneLoaded, PassCount };

    // A component joined a live object; it is dispatched from the next pass on.
    void add(Component* c);
    // Runs start on every component that is due (awake, enabled, active, not yet started), in order.
    void flushStarts();
    // A component was switched on: one waiting to start may now be due.
    void noteEnabled() { ++enables_; }
    // Calls `fn` on every active, enabled, started component with the pass's hook, in order.
    void dispatch(Pass pass, const std::function<void(Component&)>& fn);
    void dispatchUpdate() {
        dispatch(Update, [](Component& c) { c.update(); });
    }
    void dispatchFixedUpdate() {
        dispatch(FixedUpdate, [](Component& c) { c.fixedUpdate(); });
    }
    void dispatchLateUpdate() {
        dispatch(LateUpdate, [](Component& c) { c.lateUpdate(); });
    }
    void dispatchGui() {
        dispatch(OnGui, [](Component& c) { c.onGui(); });
    }
    void dispatchSceneLoaded();
    // Drops destroyed components from every list; called before their memory is freed.
    void compact();
    // Batches object building (scene files, templates): creation hooks wait for endBatch().
    void beginBatch() { ++batch_; }
    void endBatch();
    void noteBuilt(GameObject& o) { built_.emplace_back(&o); }
    bool batching() const { return batch_ > 0; }
    // Creation and enable hooks for the components of these objects, sorted by dispatch order.
    static void awakeAll(std::vector<Component*> comps);
    static bool before(const Component* a, const Component* b);

private:
    struct List {
        std::vector<Component*> items;
        std::vector<Component*> pending;
        bool dirty = false;
    };
    void merge(List& l);
    std::array<List, PassCount> lists_;
    std::vector<Component*> pendingStart_;
    // The waiting list was last found with nothing due at this scene version, count of switches
    // on and count of additions: until one of them moves, none can be due.
    uint64_t enables_ = 0, additions_ = 0;
    uint64_t settledVersion_ = 0, settledEnables_ = 0, settledAdditions_ = ~uint64_t(0);
    bool startsDirty_ = false;
    int batch_ = 0;
    std::vector<Ref<GameObject>> built_;
    int iterating_ = 0;
};

} // namespace rb
