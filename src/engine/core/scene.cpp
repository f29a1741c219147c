// The live scene: object creation, find, destroy (deferred and immediate) and hook dispatch.
#include "platform/scene.h"
#include "engine/core/scene_runtime.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/time.h"

#include <algorithm>
#include <atomic>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [SceneRuntime]
// ---------------------------------------------------------------------------------------------

namespace {
// Maps a pass to its bit in a component's hook mask. The default of 0 matches no component, so an
// unmapped pass would leave its list empty.
unsigned hookFor(SceneRuntime::Pass p) {
    switch (p) {
    case SceneRuntime::FixedUpdate: return kHookFixedUpdate;
    case SceneRuntime::Update: return kHookUpdate;
    case SceneRuntime::LateUpdate: return kHookLateUpdate;
    case SceneRuntime::OnGui: return kHookOnGui;
    case SceneRuntime::SceneLoaded: return kHookSceneLoaded;
    default: return 0;
    }
}
} // namespace

// The ordering behind every sort in this class. With equal execution orders, object 3 comes before
// object 7; on one object, component index 0 comes before 1.
bool SceneRuntime::before(const Component* a, const Component* b) {
    const int oa = a->type().executionOrder(), ob = b->type().executionOrder();
    if (oa != ob) return oa < ob;
    const uint64_t ga = a->gameObject().order_, gb = b->gameObject().order_;
    if (ga != gb) return ga < gb;
    return a->index_ < b->index_;
}

// A component joins one list for each hook it has. It goes to pending rather than items, so a hook
// may add components while dispatch() walks items.
void SceneRuntime::add(Component* c) {
    for (int p = 0; p < PassCount; ++p)
        if (c->hooks_ & hookFor(static_cast<Pass>(p))) {
            lists_[p].pending.push_back(c);
            lists_[p].dirty = true;
        }
}

void SceneRuntime::merge(List& l) {
    // While a pass is running, items must not grow or be reordered under its index loop. The list
    // stays dirty, so the first merge after the pass picks the newcomers up.
    if (!l.dirty || iterating_) return;
    l.items.insert(l.items.end(), l.pending.begin(), l.pending.end());
    l.pending.clear();
    std::stable_sort(l.items.begin(), l.items.end(), before);
    l.dirty = false;
}

// Takes the list by value because it sorts it. Each component gets awake, then onEnable, then a
// place among the waiting starts, before the next component is looked at.
void SceneRuntime::awakeAll(std::vector<Component*> comps) {
    std::stable_sort(comps.begin(), comps.end(), before);
    for (Component* c : comps) {
        if (c->destroyed_ || !c->object_->activeInHierarchy()) continue;
        if (!c->awoken_) {
            // The flag is set before the hook runs, so a nested call reached from awake() does not
            // wake the same component again.
            c->awoken_ = true;
            c->awake();
        }
        // awake() may have destroyed the component or switched its object off, so both are tested
        // again before onEnable().
        if (c->destroyed_ || !c->object_->activeInHierarchy()) continue;
        if (c->enabled_ && !c->enabledCalled_) {
            // Remembers that onEnable() ran; processDestroys() calls onDisable() only when this is
            // set, which keeps the two hooks paired.
            c->enabledCalled_ = true;
            c->onEnable();
        }
        if (!c->started_) {
            SceneRuntime& rt = *c->object_->scene_->runtime_;
            // A component that comes through here twice before starting is listed twice. That is
            // harmless, since flushStarts() skips an entry whose started_ is already set.
            rt.pendingStart_.push_back(c);
            ++rt.additions_;
            rt.startsDirty_ = true;
        }
    }
}

void SceneRuntime::flushStarts() {
    if (pendingStart_.empty()) return;
    const uint64_t version = pendingStart_.front()->object_->scene_->version();
    // Nothing that could make a waiting component due has changed since the last fruitless scan,
    // so the scan is skipped. settledAdditions_ begins at the largest value, so the very first
    // call does not stop here.
    if (version == settledVersion_ && enables_ == settledEnables_ && additions_ == settledAdditions_) return;
    // Starts may create objects whose own starts join the list; run until it settles.
    for (int guard = 0; guard < 64 && !pendingStart_.empty(); ++guard) {
        // Most frames nothing waiting has become active: the list stays as it is (destroyed
        // entries go in compact()).
        const bool anyDue = std::any_of(pendingStart_.begin(), pendingStart_.end(),
                                        [](const Component* c) { return !c->destroyed_ && !c->started_ && c->isActiveAndEnabled(); });
        if (!anyDue) {
            // The version is read afresh, because starts run in earlier rounds of this loop may
            // have changed the scene since the copy above was taken.
            settledVersion_ = pendingStart_.front()->object_->scene_->version();
            settledEnables_ = enables_;
            settledAdditions_ = additions_;
            break;
        }
        std::vector<Component*> due;
        std::vector<Component*> waiting;
        for (Component* c : pendingStart_) {
            if (c->destroyed_ || c->started_) continue;
            (c->isActiveAndEnabled() ? due : waiting).push_back(c);
        }
        // The waiting list is put back before any start() runs, so components added by those hooks
        // land in it and are seen in the next round. After 64 rounds the remainder waits for the
        // next call.
        pendingStart_ = std::move(waiting);
        if (due.empty()) break;
        std::stable_sort(due.begin(), due.end(), before);
        for (Component* c : due) {
            // An earlier start() in this round may have started this component or switched it off;
            // one that is merely inactive goes back to waiting.
            if (c->started_ || !c->isActiveAndEnabled()) {
                if (!c->started_ && !c->destroyed_) pendingStart_.push_back(c);
                continue;
            }
            // Set even when the type has no start hook, because dispatch() passes over components
            // that are not started.
            c->started_ = true;
            if (c->hooks_ & kHookStart) c->start();
        }
    }
}

void SceneRuntime::dispatch(Pass pass, const std::function<void(Component&)>& fn) {
    List& l = lists_[pass];
    // Must come before the counter is raised, since merge() does nothing while iterating_ is above
    // zero.
    merge(l);
    ++iterating_;
    const size_t n = l.items.size(); // components added during the pass wait for the next one
    for (size_t i = 0; i < n; ++i) {
        Component* c = l.items[i];
        // Tested as each component is reached, not up front, because a callback earlier in the
        // pass may have destroyed, disabled or deactivated it.
        if (c->destroyed_ || !c->started_ || !c->enabled_ || !c->object_->activeInHierarchy()) continue;
        fn(*c);
    }
    --iterating_;
}

// Works like dispatch() but asks for awoken_ instead of started_, so components of a newly built
// scene get the call even if their start() has not run yet.
void SceneRuntime::dispatchSceneLoaded() {
    List& l = lists_[SceneLoaded];
    merge(l);
    ++iterating_;
    const size_t n = l.items.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = l.items[i];
        if (c->destroyed_ || !c->awoken_ || !c->enabled_ || !c->object_->activeInHierarchy()) continue;
        c->onSceneLoaded();
    }
    --iterating_;
}

// The lists hold plain pointers, so releaseDestroyed() has to call this before it erases
// components and objects.
void SceneRuntime::compact() {
    auto gone = [](Component* c) { return c->destroyed_; };
    for (List& l : lists_) {
        l.items.erase(std::remove_if(l.items.begin(), l.items.end(), gone), l.items.end());
        l.pending.erase(std::remove_if(l.pending.begin(), l.pending.end(), gone), l.pending.end());
    }
    pendingStart_.erase(std::remove_if(pendingStart_.begin(), pendingStart_.end(), gone), pendingStart_.end());
}

// Batches nest: with two open, the first call lowers the count from 2 to 1 and returns, and only
// the second runs the hooks for everything built.
void SceneRuntime::endBatch() {
    if (--batch_ > 0) return;
    // The list is taken out before any hook runs, so a hook that opens a batch of its own begins
    // with an empty one.
    std::vector<Ref<GameObject>> built = std::move(built_);
    built_.clear();
    std::vector<Component*> comps;
    for (auto& r : built)
        if (GameObject* o = r.get(); o && o->activeInHierarchy())
            for (auto& c : o->components()) comps.push_back(c.get());
    awakeAll(std::move(comps));
}

// ---------------------------------------------------------------------------------------------
// [Scene]
// ---------------------------------------------------------------------------------------------

namespace {
// Each scene counts its versions from its own starting point, so a cache keyed on a scene's address
// and version cannot mistake a new scene at a freed one's address for the old one.
uint64_t firstVersion() {
    static std::atomic<uint64_t> scenes{0};
    // The first scene starts at 1 << 40 and the second at 2 << 40, which leaves each about 10^12
    // versions before it reaches the next one's range.
    return (scenes.fetch_add(1) + 1) << 40;
}
} // namespace

Scene::Scene(Engine& engine) : engine_(&engine), runtime_(std::make_unique<SceneRuntime>()), version_(firstVersion()) {}

Scene::~Scene() {
    // No hooks at shutdown: components may reach engine services already torn down.
    for (auto& o : objects_) {
        for (auto& c : o->components_) {
            c->destroyed_ = true;
            c->life_.expire();
        }
        o->destroyed_ = true;
        o->life_.expire();
    }
}

// Builds an object with its Transform and links it under the parent, or into the root list when
// there is none. objects_ owns it; the returned reference does not.
GameObject& Scene::createObject(std::string name, Transform* parent) {
    auto obj = std::make_unique<GameObject>(*this, std::move(name));
    GameObject& o = *obj;
    // Later objects get higher numbers, which makes creation order the second key in
    // SceneRuntime::before().
    o.order_ = nextOrder_++;
    objects_.push_back(std::move(obj));
    touch();
    o.attach(TypeRegistry::instance().of<Transform>().create(), TypeRegistry::instance().of<Transform>());
    if (runtime_->batching()) runtime_->noteBuilt(o);
    if (parent) {
        o.transform_->parent_ = parent;
        parent->children_.push_back(o.transform_);
    } else {
        rootList_.push_back(o.transform_);
    }
    touch(); // now in the hierarchy
    return o;
}

// Only queues a request; processDestroys() carries it out. At time 10 a delay of 2.5 falls due at
// 12.5, and a negative delay counts as 0. The Ref yields null if the object is destroyed sooner,
// so the entry then does nothing.
void Scene::destroy(GameObject& object, float delay) {
    if (object.destroyed_) return;
    pendingDestroy_.push_back({Ref<GameObject>(&object), {}, engine_->time().time() + std::max(0.0f, delay)});
}

void Scene::destroy(Component& component) {
    if (component.destroyed_) return;
    if (dynamic_cast<Transform*>(&component)) {
        log::warn("a Transform cannot be destroyed on its own; destroy its object '{}'", component.gameObject().name());
        return;
    }
    pendingDestroy_.push_back({{}, Ref<Component>(&component), engine_->time().time()});
}

// Runs the disable hooks, then onDestroy() on awoken components, and only then unlinks and marks
// the tree, so hooks still find their objects whole. Memory is not freed here; that is left to
// releaseDestroyed().
void Scene::destroyTree(GameObject& root) {
    if (root.destroyed_) return;
    // Collected before any hook runs, parents ahead of their children, so the loops below work on
    // a fixed list.
    std::vector<GameObject*> all;
    std::function<void(GameObject&)> collect = [&](GameObject& o) {
        all.push_back(&o);
        for (Transform* c : o.transform_->children_) collect(c->gameObject());
    };
    collect(root);
    touch();
    if (root.activeInHierarchy()) GameObject::disableHooks(root);
    for (GameObject* o : all)
        for (auto& c : o->components_)
            if (c->awoken_ && !c->destroyed_) c->onDestroy();
    // Detach from the hierarchy, then mark: from here on the objects are gone for everyone.
    if (Transform* p = root.transform_->parent_) {
        auto& ch = p->children_;
        ch.erase(std::remove(ch.begin(), ch.end(), root.transform_), ch.end());
    } else {
        rootList_.erase(std::remove(rootList_.begin(), rootList_.end(), root.transform_), rootList_.end());
    }
    anyDestroyed_ = true;
    for (GameObject* o : all) {
        o->destroyed_ = true;
        o->life_.expire();
        for (auto& c : o->components_) {
            c->destroyed_ = true;
            c->life_.expire();
        }
    }
    touch(); // a search run from a destroy hook above must not stay cached with these objects in it
}

void Scene::destroyNow(GameObject& object) { destroyTree(object); }

void Scene::keepAcrossLoads(GameObject& object) {
    // The flag goes on the topmost object because clearForLoad() looks at roots only. Keeping a
    // child therefore keeps its whole tree.
    Transform* root = object.transform().root();
    root->gameObject().keepAcrossLoads_ = true;
}

void Scene::processDestroys(float now) {
    if (!pendingDestroy_.empty()) {
        std::vector<PendingDestroy> later;
        std::vector<PendingDestroy> due;
        for (auto& p : pendingDestroy_) (p.due <= now ? due : later).push_back(p);
        // The requests still waiting are stored before any hook runs, so a destroy() called from a
        // hook is added to the member list and not to the one being walked.
        pendingDestroy_ = std::move(later);
        for (auto& p : due) {
            if (GameObject* o = p.object.get()) destroyTree(*o);
            if (Component* c = p.component.get()) {
                if (c->enabledCalled_) {
                    c->enabledCalled_ = false;
                    c->onDisable();
                }
                if (c->awoken_) c->onDestroy();
                c->destroyed_ = true;
                c->life_.expire();
                anyDestroyed_ = true;
                touch();
            }
        }
    }
    releaseDestroyed();
}

void Scene::releaseDestroyed() {
    if (!anyDestroyed_) return;
    anyDestroyed_ = false;
    // Must precede both erasures below, which free the components that the runtime's lists may
    // still point to.
    runtime_->compact();
    for (auto& o : objects_) {
        if (o->destroyed_) continue;
        auto& cs = o->components_;
        cs.erase(std::remove_if(cs.begin(), cs.end(), [](auto& c) { return c->destroyed_; }), cs.end());
    }
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return o->destroyed_; }), objects_.end());
}

void Scene::clearForLoad() {
    // A copy is walked because destroyTree() removes each root from rootList_.
    std::vector<Transform*> roots = rootList_;
    for (Transform* r : roots)
        if (!r->gameObject().keepAcrossLoads_) destroyTree(r->gameObject());
    pendingDestroy_.clear();
    releaseDestroyed();
}

// Returns the first active object of that name in hierarchy order. Inactive objects are passed
// over, unlike in findPath().
GameObject* Scene::find(std::string_view name) const {
    GameObject* found = nullptr;
    visit([&](GameObject& o) {
        if (!o.activeInHierarchy()) return true;
        if (o.name() == name) {
            found = &o;
            return false;
        }
        return true;
    });
    return found;
}

// With a slash, the first part names a root and the rest is looked up below it:
// "Track/Gates/Gate1" tries each root called "Track" with "Gates/Gate1". Without one, the name may
// match at any depth. Inactive objects count too.
GameObject* Scene::findPath(std::string_view path) const {
    if (path.empty()) return nullptr;
    if (path.find('/') != std::string_view::npos) {
        const size_t slash = path.find('/');
        std::string_view first = path.substr(0, slash);
        for (Transform* r : rootList_)
            if (r->gameObject().name() == first)
                if (Transform* t = r->find(path.substr(slash + 1))) return &t->gameObject();
        return nullptr;
    }
    GameObject* found = nullptr;
    visit([&](GameObject& o) {
        if (o.name() == path) {
            found = &o;
            return false;
        }
        return true;
    });
    return found;
}

// Goes depth first, parents before children, and stops as soon as the visitor returns false. A
// destroyed object is skipped together with everything below it.
void Scene::visit(const std::function<bool(GameObject&)>& visitor) const {
    // An explicit stack: no nested std::function call per object.
    std::vector<Transform*> stack;
    // Pushed in reverse because the stack hands back the last entry first: roots A and B go in as
    // B, A and come out as A, B.
    for (size_t i = rootList_.size(); i-- > 0;) stack.push_back(rootList_[i]);
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        if (t->gameObject().destroyed()) continue;
        if (!visitor(t->gameObject())) return;
        for (size_t i = t->children_.size(); i-- > 0;) stack.push_back(t->children_[i]);
    }
}

std::vector<Transform*> Scene::takeMovedTransforms() {
    std::vector<Transform*> out;
    out.swap(moved_);
    // Clears the mark that ties each transform to the list just handed over.
    for (Transform* t : out) t->listedIn_ = nullptr;
    return out;
}

std::vector<GameObject*> Scene::roots() const {
    std::vector<GameObject*> out;
    for (Transform* r : rootList_)
        if (!r->gameObject().destroyed()) out.push_back(&r->gameObject());
    return out;
}

} // namespace rb
