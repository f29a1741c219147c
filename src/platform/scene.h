// The loaded scene (objects, find, destroy), loading scenes by name or build index (also in the
// background), and templates ("prefabs") loaded by resource path and instantiated.
#pragma once

#include "platform/object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Scene] every live object: the loaded scene's plus those kept across loads
// ---------------------------------------------------------------------------------------------

class Scene {
public:
    explicit Scene(Engine& engine);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Engine& engine() const { return *engine_; }

    // A new empty object at the end of the hierarchy (or under `parent`); creation runs at once if
    // the object is active.
    GameObject& createObject(std::string name, Transform* parent = nullptr);

    // Destroyed at the end of the frame (after `delay` seconds of game time, if given).
    void destroy(GameObject& object, float delay = 0);
    void destroy(Component& component);
    // Destroyed now: disable and destroy hooks run before this returns.
    void destroyNow(GameObject& object);
    // The object (a root) survives the next scene loads.
    void keepAcrossLoads(GameObject& object);

    // The first active object with this name, in hierarchy order.
    GameObject* find(std::string_view name) const;
    // A slash path from a root ("Canvas/HUD/FuelCountText") or a bare name anywhere; inactive
    // objects included; first match in hierarchy order.
    GameObject* findPath(std::string_view path) const;
    // The first component of type T on an active object, in hierarchy order.
    template <class T> T* findObjectOfType() const {
        const std::vector<void*>& all = ofType<T>();
        return all.empty() ? nullptr : static_cast<T*>(all.front());
    }
    // Every component of type T on active objects, in hierarchy order. The list is kept per type
    // until the scene's structure changes, so asking every frame costs a copy, not a scene walk.
    template <class T> std::vector<T*> findObjectsOfType() const {
        const std::vector<void*>& all = ofType<T>();
        std::vector<T*> out;
        out.reserve(all.size());
        for (void* c : all) out.push_back(static_cast<T*>(c));
        return out;
    }
    // Depth first over every live object in hierarchy order; the visitor returns false to stop.
    void visit(const std::function<bool(GameObject&)>& visitor) const;
    // Depth first over the objects active in the hierarchy (inactive subtrees skipped whole).
    template <class F> void visitActive(F&& visitor) const {
        std::vector<Transform*>& stack = walkStack_;
        const size_t base = stack.size();
        for (size_t i = rootList_.size(); i-- > 0;) stack.push_back(rootList_[i]);
        while (stack.size() > base) {
            Transform* t = stack.back();
            stack.pop_back();
            GameObject& o = t->gameObject();
            if (o.destroyed() || !o.activeSelf()) continue;
            visitor(o);
            const auto& ch = t->children();
            for (size_t i = ch.size(); i-- > 0;) stack.push_back(ch[i]);
        }
    }
    std::vector<GameObject*> roots() const;
    size_t objectCount() const { return objects_.size(); }
    // Changes whenever objects or components are added, removed, re-parented, activated or
    // deactivated: scene-wide searches can cache their result until it moves. Enabling or
    // disabling a component does not move it (a blinking lamp would otherwise defeat every cache):
    // searches that care look at `enabled()` on their cached result.
    uint64_t version() const { return version_; }
    void touch() { ++version_; }
    // The watched transforms (Transform::watch) that moved since the last call, each once.
    std::vector<Transform*> takeMovedTransforms();

private:
    friend class EngineCore;
    friend class SceneRuntime;
    friend class GameObject;
    friend class Component;
    friend class Transform;
    // Deferred destroys due by game time `now`; frees what destroyNow left behind.
    void processDestroys(float now);
    // Destroys every object not kept across loads (hooks run), for a scene change.
    void clearForLoad();
    void destroyTree(GameObject& root);
    void releaseDestroyed();
    // The components of type T on active objects, in hierarchy order, as of the current version.
    template <class T> const std::vector<void*>& ofType() const {
        TypeCache& c = typeCache_[std::type_index(typeid(T))];
        if (!c.valid || c.version != version_) {
            c.items.clear();
            visitActive([&](GameObject& o) {
                for (const auto& comp : o.components())
                    if (!comp->destroyed_)
                        if (auto* t = GameObject::as<T>(*comp)) c.items.push_back(t);
            });
            c.version = version_;
            c.valid = true;
        }
        return c.items;
    }

    struct PendingDestroy {
        Ref<GameObject> object;
        Ref<Component> component;
        float due = 0;
    };
    Engine* engine_;
    std::vector<PendingDestroy> pendingDestroy_;
    std::vector<Transform*> moved_;                    // watched transforms that moved (outlives objects_)
    std::vector<std::unique_ptr<GameObject>> objects_; // creation order
    std::vector<Transform*> rootList_;                 // hierarchy order of roots
    std::unique_ptr<SceneRuntime> runtime_;
    uint64_t nextOrder_ = 1;
    uint64_t version_ = 1;
    bool anyDestroyed_ = false; // something awaits release at the end of the frame
    struct TypeCache {
        uint64_t version = 0;
        bool valid = false;
        std::vector<void*> items;
    };
    mutable std::unordered_map<std::type_index, TypeCache> typeCache_;
    mutable std::vector<Transform*> walkStack_;
};

// ---------------------------------------------------------------------------------------------
// [Loading]
// ---------------------------------------------------------------------------------------------

// A background scene load. Progress climbs towards 0.9 while the file and its resources load; it
// stays at 0.9 until activation is allowed, and the scene replaces the current one at the end of a
// frame, after which the operation is done with progress 1.
class AsyncOperation {
public:
    struct State;
    AsyncOperation() = default;
    explicit AsyncOperation(std::shared_ptr<State> s) : state_(std::move(s)) {}
    float progress() const;
    bool isDone() const;
    bool allowSceneActivation() const;
    void setAllowSceneActivation(bool allow);
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<State> state_;
};

class SceneManager {
public:
    virtual ~SceneManager() = default;
    // Replace the scene at the end of this frame.
    virtual void loadScene(std::string_view name) = 0;
    virtual void loadScene(int buildIndex) = 0;
    virtual AsyncOperation loadSceneAsync(std::string_view name) = 0;
    virtual AsyncOperation loadSceneAsync(int buildIndex) = 0;
    // Gets a scene ready ahead of a load without loading it: its file, its templates and the
    // images and meshes they name are read on a worker thread, then handed to the renderer, which
    // uploads them and readies their shaders between frames. A later load of the scene starts
    // sooner; the current scene is untouched, and a broken file is reported by the load, not here.
    // `templates`: templates its scripts will instantiate by path, got ready with it.
    virtual void prepareScene(int /*buildIndex*/, const std::vector<std::string>& /*templates*/ = {}) {}
    virtual std::string loadedSceneName() const = 0;
    virtual int loadedSceneIndex() const = 0;
    virtual int sceneCountInBuild() const = 0;
    virtual void quit() = 0;
};

// A parsed template file: instantiate it as many times as needed.
class Template {
public:
    virtual ~Template() = default;
    virtual const std::string& path() const = 0;
};

class Resources {
public:
    virtual ~Resources() = default;
    virtual bool exists(std::string_view path) const = 0;
    // Throws ContentError naming the path when there is no such template or it does not parse.
    virtual std::shared_ptr<const Template> load(std::string_view path) = 0;
    virtual GameObject& instantiate(const Template& t, Vec3 position, Quat rotation, Transform* parent = nullptr) = 0;
};

} // namespace rb
