// Scene objects, components and transforms: activation, enable/disable, hierarchy and poses.
#include "engine/core/scene_runtime.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Component]
// ---------------------------------------------------------------------------------------------

Engine& Component::engine() const { return object_->engine(); }

bool Component::isActiveAndEnabled() const { return enabled_ && !destroyed_ && object_ && object_->activeInHierarchy(); }

// The flag is stored even when the object is inactive or the component has not awoken; only the
// hooks are held back then. enabledCalled_ keeps onEnable and onDisable strictly alternating, and
// it is set before the hook so that a nested call sees the new state.
void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled || destroyed_) return;
    enabled_ = enabled; // the scene's version stays: what is enabled is read where it matters
    if (enabled) object_->scene_->runtime_->noteEnabled();
    if (!object_->activeInHierarchy() || !awoken_) return;
    if (enabled && !enabledCalled_) {
        enabledCalled_ = true;
        onEnable();
    } else if (!enabled && enabledCalled_) {
        enabledCalled_ = false;
        onDisable();
    }
}

// ---------------------------------------------------------------------------------------------
// [GameObject]
// ---------------------------------------------------------------------------------------------

GameObject::GameObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

GameObject::~GameObject() = default;

Engine& GameObject::engine() const { return scene_->engine(); }

// Walks up to the root and needs every object on the way to be active and not destroyed. The
// answer is kept for one scene version, so code that changes activity or parenting must also call
// the scene's touch(). transform_ must already be set.
bool GameObject::activeInHierarchy() const {
    const uint64_t v = scene_->version();
    if (activeVersion_ == v) return activeKept_;
    bool active = true;
    for (const GameObject* o = this; o && active; o = o->transform_->parent_ ? &o->transform_->parent_->gameObject() : nullptr)
        if (!o->activeSelf_ || o->destroyed_) active = false;
    activeKept_ = active;
    activeVersion_ = v;
    return active;
}

namespace {
// Lists parents before their children and leaves out everything below an inactive object. It looks
// only from `o` downwards, so the caller has to know that the ancestors are active.
void collectActive(GameObject& o, std::vector<GameObject*>& out) {
    if (!o.activeSelf()) return;
    out.push_back(&o);
    for (Transform* c : o.transform().children()) collectActive(c->gameObject(), out);
}
} // namespace

// Creation and enable hooks for an object subtree that just became active in the hierarchy.
void GameObject::enableHooks(GameObject& root) {
    // The full list is gathered before any hook runs, so hooks that change the hierarchy do not
    // disturb the walk.
    std::vector<GameObject*> objs;
    collectActive(root, objs);
    std::vector<Component*> comps;
    for (GameObject* o : objs)
        for (auto& c : o->components_)
            if (!c->destroyed_) comps.push_back(c.get());
    SceneRuntime::awakeAll(std::move(comps));
}

// Disable hooks for an object subtree that just stopped being active in the hierarchy.
void GameObject::disableHooks(GameObject& root) {
    std::vector<GameObject*> objs;
    bool self = root.activeSelf_;
    // setActive has already cleared this flag, and collectActive would return nothing for an
    // inactive root. It is restored before the hooks run, so they see the real state.
    root.activeSelf_ = true;
    collectActive(root, objs);
    root.activeSelf_ = self;
    for (GameObject* o : objs)
        for (auto& c : o->components_)
            if (c->enabledCalled_ && !c->destroyed_) {
                // Cleared first, so that a hook leading back to this component does not trigger
                // onDisable a second time.
                c->enabledCalled_ = false;
                c->onDisable();
            }
}

void GameObject::setActive(bool active) {
    if (activeSelf_ == active || destroyed_) return;
    scene_->touch();
    // A root object counts as having an active parent. Only ancestors are queried between touch()
    // and the change of activeSelf_, so no outdated answer for this object is cached under the new
    // version.
    const bool parentActive = !transform_->parent_ || transform_->parent_->gameObject().activeInHierarchy();
    if (!parentActive) {
        activeSelf_ = active; // nothing changes in the hierarchy yet
        return;
    }
    activeSelf_ = active;
    if (active) {
        // While the runtime is batching, the enable hooks are not run from here; disable hooks run
        // regardless.
        if (!scene_->runtime_->batching()) enableHooks(*this);
    } else {
        disableHooks(*this);
    }
}

std::string GameObject::path() const {
    std::string p = name_;
    for (Transform* t = transform_->parent_; t; t = t->parent_) p = t->gameObject().name_ + "/" + p;
    return p;
}

// Compares the exact type name, so a base type's name does not find a derived component. The first
// match in order of attachment wins.
Component* GameObject::getComponent(std::string_view typeName) const {
    for (auto& c : components_)
        if (!c->destroyed_ && c->type_->name() == typeName) return c.get();
    return nullptr;
}

Component& GameObject::addComponent(const ComponentType& type) { return attach(type.create(), type); }

// The back pointer, type and hooks are filled in before the runtime or any hook sees the
// component. The object owns it from push_back on.
Component& GameObject::attach(std::unique_ptr<Component> component, const ComponentType& type) {
    Component* c = component.get();
    c->object_ = this;
    c->type_ = &type;
    c->typeId_ = type.id();
    c->hooks_ = type.hooks();
    c->index_ = static_cast<int>(components_.size());
    components_.push_back(std::move(component));
    scene_->touch();
    // Only the first Transform becomes the object's transform. This precedes the activity check
    // below, which reads transform_.
    if (auto* t = dynamic_cast<Transform*>(c); t && !transform_) transform_ = t;
    scene_->runtime_->add(c);
    if (c->hooks_ && !scene_->runtime_->batching() && activeInHierarchy()) SceneRuntime::awakeAll({c});
    return *c;
}

// ---------------------------------------------------------------------------------------------
// [Transform]
// ---------------------------------------------------------------------------------------------

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

// With worldPositionStays the local values are recomputed to hold the world pose; without it they
// are kept, so the object moves along with its new parent.
void Transform::setParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    for (Transform* p = parent; p; p = p->parent_)
        if (p == this) return; // would make a cycle
    // Read while the old parent is still linked, since all three are computed through parent_.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    const bool wasActive = gameObject().activeInHierarchy();
    const uint64_t revisionBefore = revision();
    Scene& scene = gameObject().scene();
    auto& siblings = parent_ ? parent_->children_ : scene.rootList_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = parent;
    (parent_ ? parent_->children_ : scene.rootList_).push_back(this);
    // The new total must pass the old one, whatever the new parent's own count is.
    const uint64_t base = parent_ ? parent_->revision() : 0;
    // Cached matrices are compared by total revision, so a repeated total would bring back an old
    // pose. With an old total of 12 and a new parent at 4, the own count becomes at least 13 - 4 =
    // 9. With a parent at 20 the guard prevents unsigned wrap-around and adding one is enough.
    revision_ = std::max(revision_ + 1, revisionBefore + 1 > base ? revisionBefore + 1 - base : 0);
    if (watched_ && !listedIn_) list();
    scene.touch();
    if (worldPositionStays) {
        setPosition(wp);
        setRotation(wr);
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3(1);
        // Divides per axis: world scale 2 under a parent of 4 gives 0.5. A zero parent axis takes
        // the world value instead of dividing by zero. The field is written directly, hence the
        // moved() call.
        localScale_ = Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z);
        moved();
    }
    // Hooks come last, when links and pose are final, and only if the move changed whether the
    // object is active.
    const bool nowActive = gameObject().activeInHierarchy();
    if (wasActive && !nowActive) GameObject::disableHooks(gameObject());
    else if (!wasActive && nowActive && !scene.runtime_->batching()) GameObject::enableHooks(gameObject());
}

void Transform::list() {
    Scene& scene = gameObject().scene();
    scene.moved_.push_back(this);
    listedIn_ = &scene;
}

// The scene's moved_ list holds plain pointers, so a listed transform has to remove itself.
Transform::~Transform() {
    if (listedIn_) {
        auto& m = listedIn_->moved_;
        m.erase(std::remove(m.begin(), m.end(), this), m.end());
    }
}

// Rebuilt only when the revision differs from the cached one. Scale applies first, then rotation,
// then translation, and the parent's matrix goes on the left.
Mat4 Transform::localToWorldMatrix() const {
    const uint64_t r = revision();
    if (r == matrixRevision_) return matrix_;
    Mat4 m = glm::translate(Mat4(1), localPosition_) * glm::mat4_cast(localRotation_) * glm::scale(Mat4(1), localScale_);
    matrix_ = parent_ ? parent_->localToWorldMatrix() * m : m;
    matrixRevision_ = r;
    return matrix_;
}

Mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vec3 Transform::position() const { return parent_ ? Vec3(parent_->localToWorldMatrix() * Vec4(localPosition_, 1)) : localPosition_; }

void Transform::setPosition(Vec3 p) {
    localPosition_ = parent_ ? Vec3(parent_->worldToLocalMatrix() * Vec4(p, 1)) : p;
    moved();
}

// Combined from the parents' quaternions and not extracted from the matrix, so uneven scale cannot
// distort it. It has its own revision stamp because it is refreshed independently of the matrix.
Quat Transform::rotation() const {
    if (!parent_) return localRotation_;
    const uint64_t r = revision();
    if (r != rotationRevision_) {
        rotation_ = glm::normalize(parent_->rotation() * localRotation_);
        rotationRevision_ = r;
    }
    return rotation_;
}

void Transform::setRotation(Quat q) {
    q = glm::normalize(q);
    // Removes the parent's turn from the left: under a parent yawed 90 degrees, a world yaw of 120
    // is stored as 30.
    localRotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q;
    moved();
}

// A plain per-axis product that ignores rotation between the levels, so it is approximate when a
// rotated child sits under an unevenly scaled parent.
Vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

Vec3 Transform::transformPoint(Vec3 local) const { return Vec3(localToWorldMatrix() * Vec4(local, 1)); }
Vec3 Transform::inverseTransformPoint(Vec3 world) const { return Vec3(worldToLocalMatrix() * Vec4(world, 1)); }

void Transform::lookAt(Vec3 target, Vec3 worldUp) {
    Vec3 d = target - position();
    // A target at the transform's own position gives no direction, so the rotation is left as it
    // is.
    if (glm::length(d) < 1e-6f) return;
    setRotation(lookRotation(d, worldUp));
}

void Transform::rotate(Vec3 eulerDegrees, bool relativeToSelf) {
    Quat q = quatFromEuler(eulerDegrees);
    if (relativeToSelf) {
        // Multiplying on the right turns about the object's own axes; the other branch multiplies
        // the world rotation on the left to turn about world axes.
        localRotation_ = glm::normalize(localRotation_ * q);
        moved();
    } else {
        setRotation(q * rotation());
    }
}

// An axis of almost zero length leaves the orientation unchanged, because angleAxis then returns
// the identity.
void Transform::rotate(Vec3 axis, float degrees, bool relativeToSelf) {
    Quat q = angleAxis(degrees, axis);
    if (relativeToSelf) {
        localRotation_ = glm::normalize(localRotation_ * q);
        moved();
    } else {
        setRotation(q * rotation());
    }
}

// The relative form turns delta by the rotation but does not scale it, so distances stay in world
// units.
void Transform::translate(Vec3 delta, bool relativeToSelf) { setPosition(position() + (relativeToSelf ? rotation() * delta : delta)); }

// Descends one level per segment: "a/b" finds child a, then b among its children. The first live
// match is final, without going back to a sibling of the same name. An empty path returns this
// transform.
Transform* Transform::find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : t->children_)
            if (!c->gameObject().destroyed() && c->gameObject().name() == name) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        t = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(t);
}

} // namespace rb
