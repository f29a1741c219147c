// Scene objects, components, transforms and weak references: the core of the engine API.
// Objects are owned by their scene; game code holds Ref<T> handles that test empty once destroyed.
#pragma once

#include "platform/math.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace rb {

class Engine;
class SceneRuntime;
class Scene;
class GameObject;
class Component;
class Transform;
class ComponentType;
class Collider;
struct Collision;

// ---------------------------------------------------------------------------------------------
// [Ref] weak handle to a GameObject or a Component
// ---------------------------------------------------------------------------------------------

// Every object and component owns a life token; a Ref watches it and reads empty once the target is
// gone, so no pointer to a scene object dangles across frames.
class LifeToken {
public:
    LifeToken() : token_(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) : LifeToken() {}
    LifeToken& operator=(const LifeToken&) { return *this; }
    std::weak_ptr<char> watch() const { return token_; }
    void expire() { token_.reset(); }

private:
    std::shared_ptr<char> token_;
};

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { reset(target); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>> Ref(const Ref<U>& other) : ptr_(other.ptr_), alive_(other.alive_) {}

    void reset(T* target = nullptr) {
        ptr_ = target;
        alive_ = target ? target->lifeToken().watch() : std::weak_ptr<char>{};
    }
    T* get() const { return alive_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }

private:
    template <class U> friend class Ref;
    T* ptr_ = nullptr;
    std::weak_ptr<char> alive_;
};

// ---------------------------------------------------------------------------------------------
// [Component]
// ---------------------------------------------------------------------------------------------

// Lifecycle hooks a component type may override; the registry records which ones it does so the
// engine only dispatches to those.
enum Hook : unsigned {
    kHookAwake = 1u << 0,
    kHookOnEnable = 1u << 1,
    kHookStart = 1u << 2,
    kHookFixedUpdate = 1u << 3,
    kHookUpdate = 1u << 4,
    kHookLateUpdate = 1u << 5,
    kHookOnGui = 1u << 6,
    kHookOnDisable = 1u << 7,
    kHookOnDestroy = 1u << 8,
    kHookTrigger = 1u << 9,
    kHookCollision = 1u << 10,
    kHookSceneLoaded = 1u << 11,
};

class Component {
public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& gameObject() const { return *object_; }
    Transform& transform() const;
    Engine& engine() const;
    const ComponentType& type() const { return *type_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Enabled, on an object that is active in the hierarchy, and not destroyed.
    bool isActiveAndEnabled() const;

    LifeToken& lifeToken() { return life_; }

    // Lifecycle, in the order the engine calls them. Creation (awake) runs once when the object is
    // first active; start runs once before the component's first frame or physics step.
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void fixedUpdate() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onGui() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onTriggerEnter(Collider& /*other*/) {}
    virtual void onTriggerExit(Collider& /*other*/) {}
    virtual void onCollisionEnter(const Collision& /*collision*/) {}
    // After a scene has been loaded (also for objects kept across loads).
    virtual void onSceneLoaded() {}

private:
    friend class GameObject;
    friend class Scene;
    friend class SceneRuntime;
    GameObject* object_ = nullptr;
    const ComponentType* type_ = nullptr;
    int typeId_ = -1; // type_'s id, for the type checks of getComponent
    LifeToken life_;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyed_ = false;
    bool enabledCalled_ = false; // onEnable ran without a matching onDisable
    unsigned hooks_ = 0;
    int index_ = 0; // position among the object's components
};

// ---------------------------------------------------------------------------------------------
// [Transform] every object has exactly one, as its first component
// ---------------------------------------------------------------------------------------------

class Transform final : public Component {
public:
    Transform* parent() const { return parent_; }
    // Keeps the world pose unless worldPositionStays is false.
    void setParent(Transform* parent, bool worldPositionStays = true);
    const std::vector<Transform*>& children() const { return children_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* child(int i) const { return children_.at(static_cast<size_t>(i)); }
    Transform* root();

    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) {
        localPosition_ = p;
        moved();
    }
    Quat localRotation() const { return localRotation_; }
    void setLocalRotation(Quat q) {
        localRotation_ = glm::normalize(q);
        moved();
    }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) {
        localScale_ = s;
        moved();
    }
    Vec3 localEulerAngles() const { return eulerFromQuat(localRotation_); }
    void setLocalEulerAngles(Vec3 e) {
        localRotation_ = quatFromEuler(e);
        moved();
    }
    // Grows whenever this transform or one of its parents moves, turns, scales or is re-parented:
    // an unchanged value means an unchanged world pose, without computing it.
    uint64_t revision() const { return parent_ ? revision_ + parent_->revision() : revision_; }
    // Grows whenever this transform's own local pose changes (not its parents').
    uint64_t localRevision() const { return revision_; }
    // Engine systems that mirror world poses ask to hear of moves: once watched, every move, turn,
    // scale or re-parenting of this transform lists it in its scene's takeMovedTransforms().
    void watch() { watched_ = true; }
    bool watched() const { return watched_; }
    ~Transform() override;

    Vec3 position() const;
    void setPosition(Vec3 p);
    Quat rotation() const;
    void setRotation(Quat q);
    Vec3 eulerAngles() const { return eulerFromQuat(rotation()); }
    void setEulerAngles(Vec3 e) { setRotation(quatFromEuler(e)); }
    Vec3 lossyScale() const;

    Vec3 forward() const { return rotation() * kForward; }
    Vec3 right() const { return rotation() * kRight; }
    Vec3 up() const { return rotation() * kWorldUp; }

    Mat4 localToWorldMatrix() const;
    Mat4 worldToLocalMatrix() const;
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;
    Vec3 transformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 inverseTransformDirection(Vec3 world) const { return glm::inverse(rotation()) * world; }

    // Turns so that forward points at `target`, with up as close to world up as possible.
    // Leaves the rotation unchanged when the target coincides with the position.
    void lookAt(Vec3 target, Vec3 worldUp = kWorldUp);
    // Rotates by Euler degrees, about the object's own axes (self) or the world's.
    void rotate(Vec3 eulerDegrees, bool relativeToSelf = true);
    void rotate(Vec3 axis, float degrees, bool relativeToSelf = true);
    void translate(Vec3 delta, bool relativeToSelf = true);

    // A direct child by name, or a slash path of names below this transform.
    Transform* find(std::string_view path) const;

private:
    friend class GameObject;
    friend class Scene;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPosition_{0};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1};
    uint64_t revision_ = 0;
    bool watched_ = false;
    Scene* listedIn_ = nullptr; // the scene whose moved list holds this transform
    // The world matrix and rotation as of a revision (which grows with every change to either).
    mutable uint64_t matrixRevision_ = ~uint64_t(0), rotationRevision_ = ~uint64_t(0);
    mutable Mat4 matrix_{1};
    mutable Quat rotation_{1, 0, 0, 0};

    void moved() {
        ++revision_;
        if (watched_ && !listedIn_) list();
    }
    void list();
};

// ---------------------------------------------------------------------------------------------
// [GameObject]
// ---------------------------------------------------------------------------------------------

class GameObject {
public:
    GameObject(Scene& scene, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    bool compareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void setActive(bool active);
    bool destroyed() const { return destroyed_; }

    Transform& transform() const { return *transform_; }
    Scene& scene() const { return *scene_; }
    Engine& engine() const;

    // Slash path of names from the root, as the console prints object references.
    std::string path() const;

    template <class T> T* getComponent() const {
        for (auto& c : components_)
            if (!c->destroyed_)
                if (T* t = as<T>(*c)) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (!c->destroyed_)
                if (T* t = as<T>(*c)) out.push_back(t);
        return out;
    }
    // The component as a T, or null. Every component of one registered type is of one class, so
    // whether that class is a T is asked of the cast once per type and thread and then looked up:
    // a failed dynamic_cast compares type names, and scripts ask every frame.
    template <class T> static T* as(Component& c) {
        if constexpr (std::is_base_of_v<Component, T>) {
            thread_local std::vector<signed char> known; // by type id: 0 not asked yet, 1 a T, -1 not
            const int id = c.typeId_;
            if (id >= 0 && static_cast<size_t>(id) < known.size() && known[static_cast<size_t>(id)] != 0)
                return known[static_cast<size_t>(id)] > 0 ? static_cast<T*>(&c) : nullptr;
            T* t = dynamic_cast<T*>(&c);
            if (id >= 0) {
                if (known.size() <= static_cast<size_t>(id)) known.resize(static_cast<size_t>(id) + 1, 0);
                known[static_cast<size_t>(id)] = t ? 1 : -1;
            }
            return t;
        } else {
            return dynamic_cast<T*>(&c);
        }
    }
    // First component of type T on this object or its descendants, depth first in child order.
    template <class T> T* getComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = getComponent<T>()) return t;
        for (Transform* child : transform_->children())
            if (auto* t = child->gameObject().template getComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    Component* getComponent(std::string_view typeName) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    template <class T> T& addComponent();
    Component& addComponent(const ComponentType& type);

    LifeToken& lifeToken() { return life_; }
    bool keepAcrossLoads() const { return keepAcrossLoads_; }

private:
    friend class Scene;
    friend class SceneRuntime;
    friend class Component;
    friend class Transform;
    Component& attach(std::unique_ptr<Component> component, const ComponentType& type);
    static void enableHooks(GameObject& root);
    static void disableHooks(GameObject& root);

    Scene* scene_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool destroyed_ = false;
    bool keepAcrossLoads_ = false;
    // activeInHierarchy as of a scene version: everything it depends on (activation, parents,
    // destruction) moves the version.
    mutable bool activeKept_ = false;
    mutable uint64_t activeVersion_ = 0;
    uint64_t order_ = 0; // creation order: scene-file order for loaded objects
    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    LifeToken life_;
};

using ObjectRef = Ref<GameObject>;

// Asked for on every physics step by every collider and body: kept inline.
inline Transform& Component::transform() const { return object_->transform(); }

} // namespace rb
