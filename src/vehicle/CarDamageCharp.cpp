// Mesh damage: dents with a linear falloff and a little noise, clamped to the rest shape; loose parts
// shifted and tilted; collision meshes rebuilt with the centre of mass kept; the spring-back.
#include "vehicle/CarDamageCharp.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/time.h"
#include "platform/vehicle.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {
// A hard enough collision pushes nearby mesh vertices, collision vertices and attached parts along
// the impact, and a spring-back later eases them home. start() checks the set-up and notes the
// rest shapes, onCollisionEnter() makes the dents, and update() watches for repairs and runs
// bounceStep() until restoreAll() writes the exact rest shape back. Copying the rest vertices may
// wait for the first dent, so whatever reads m_meshData, m_colliderData or meshState_ needs
// buildRest() first. Those arrays share their index with the Deform lists. m_sleep and m_doBounce
// carry the spring-back's state between frames.
constexpr float kZeroLength = 0.00001f;
// A spring-back that has not settled by then (a sleep cap of 0) ends on the rest shape anyway.
constexpr float kLongestBounce = 2.0f;

// `v` moved no further than `limit` from `rest`, along its own offset.
Vec3 clampAround(Vec3 v, Vec3 rest, float limit) {
    // With a limit of 0.3, an offset 0.5 long is cut to 0.3 in the same direction, while one of
    // 0.2 passes unchanged.
    const Vec3 o = v - rest;
    const float len = glm::length(o);
    if (len > limit) {
        // With a limit near zero even a tiny offset gets here; it collapses onto the rest point
        // instead of being divided by almost nothing.
        const Vec3 dir = len > kZeroLength ? o / len : Vec3(0);
        return rest + dir * limit;
    }
    return v;
}

// A contact without a collider of its own counts as bodywork, not as a wheel.
bool onWheel(const ContactPoint& cp) { return cp.thisCollider && cp.thisCollider->kind() == ColliderKind::Wheel; }
} // namespace

// Turns 350 into -10 and leaves 180 as it is, so that differences and clamps around a rest angle
// near zero do not meet the jump from 360 to 0.
Vec3 CarDamageCharp::AnglesToVector(Vec3 Angles) {
    auto signedForm = [](float a) { return a > 180 ? a - 360 : a; };
    return {signedForm(Angles.x), signedForm(Angles.y), signedForm(Angles.z)};
}

// An even draw of the height z and of the turn a spreads the points evenly over the sphere's
// surface. Each call takes two numbers from the engine's generator, so adding or dropping a call
// changes what later draws get.
Vec3 CarDamageCharp::randomOnUnitSphere() {
    Random& r = engine().random();
    const float z = r.range(-1.0f, 1.0f);
    const float a = r.range(0.0f, 6.2831853f);
    const float s = std::sqrt(std::max(0.0f, 1 - z * z));
    return {s * std::cos(a), s * std::sin(a), z};
}

// ---------------------------------------------------------------------------------------------
// [Start] the rest shapes
// ---------------------------------------------------------------------------------------------

void CarDamageCharp::start() {
    // Stays false through the early returns below, and while it is false onCollisionEnter() and
    // update() do nothing.
    usable_ = false;
    restBuilt_ = false;
    restMeshes_.clear();
    restColliders_.clear();
    meshState_.clear();
    m_meshData.clear();
    m_colliderData.clear();
    m_permaNodes.clear();
    m_permaNodeAngles.clear();
    m_nodeModified.clear();
    // A broken set-up (a missing entry, a mesh without vertices) leaves the car undentable rather
    // than half dented: one line says which entry, and nothing else happens.
    const std::string& car = gameObject().name();
    // The counter i is declared outside this method and other methods loop on it too, so code
    // called from inside such a loop must count with a variable of its own, as deform() does with
    // k.
    for (i = 0; i < DeformMeshes.size(); ++i) {
        MeshFilter* f = DeformMeshes[i].get();
        if (!f || !f->current() || f->current()->vertexCount() == 0) {
            log::warn("CarDamageCharp on '{}': DeformMeshes[{}] has no mesh with vertices; the car will not dent", car, i);
            return;
        }
    }
    for (i = 0; i < DeformColliders.size(); ++i) {
        MeshCollider* mc = DeformColliders[i].get();
        if (!mc || !mc->sharedMesh() || mc->sharedMesh()->vertexCount() == 0) {
            log::warn("CarDamageCharp on '{}': DeformColliders[{}] has no collision mesh with vertices; the car will not dent", car, i);
            return;
        }
    }
    for (i = 0; i < DeformNodes.size(); ++i) {
        if (!DeformNodes[i]) {
            log::warn("CarDamageCharp on '{}': DeformNodes[{}] is missing; the car will not dent", car, i);
            return;
        }
    }
    // The shared model until the first dent makes the car's own copy: an undented car keeps the
    // model's far stand-ins and costs no memory of its own. A model read from a file is not changed
    // in place, so its rest shape can wait for the first dent (most cars never get one); anything
    // else is taken now, as it is at the start.
    bool later = true;
    // A single mesh with no source file, or with a revision other than 0, ends the delay for the
    // whole car, because buildRest() copies all the shapes in one go.
    for (i = 0; i < DeformMeshes.size(); ++i) {
        MeshFilter* f = DeformMeshes[i].get();
        restMeshes_.push_back(f->mesh ? f->mesh : f->sharedMesh);
        later = later && !restMeshes_.back()->sourceFile.empty() && restMeshes_.back()->revision == 0;
    }
    for (i = 0; i < DeformColliders.size(); ++i) {
        restColliders_.push_back(DeformColliders[i]->sharedMesh());
        later = later && !restColliders_.back()->sourceFile.empty() && restColliders_.back()->revision == 0;
    }
    if (!later) buildRest();
    // The parts' rest poses are taken now in either case, with angles in the signed form that
    // DeformNode() and BounceNode() compare against.
    for (i = 0; i < DeformNodes.size(); ++i) {
        m_permaNodes.push_back(DeformNodes[i]->localPosition());
        m_permaNodeAngles.push_back(AnglesToVector(DeformNodes[i]->localEulerAngles()));
        m_nodeModified.push_back(false);
    }
    controller_.reset(gameObject().getComponent<VehicleController>());
    // Starting from the present count keeps a repair begun before this point from setting off a
    // spring-back.
    repairsSeen_ = controller_ ? controller_->repairsStarted() : 0;
    usable_ = true;
}

// Does its work once per start(); later calls return at once, so each user can simply call it up
// front. It must run before a vertex of these meshes is moved in place, or the dented shape would
// be stored as the rest shape.
void CarDamageCharp::buildRest() const {
    if (restBuilt_) return;
    restBuilt_ = true;
    meshState_.assign(restMeshes_.size(), MeshState{});
    for (size_t k = 0; k < restMeshes_.size(); ++k) {
        Mesh& m = *restMeshes_[k];
        const MeshArrays arrays(&m);
        m_meshData.push_back({m.vertices});
        buildState(meshState_[k], m);
    }
    for (const auto& mesh : restColliders_) {
        const MeshArrays arrays(mesh.get());
        m_colliderData.push_back({mesh->vertices});
    }
    // The vertices are copied by now, so the handles to the source meshes can go.
    restMeshes_.clear();
    restColliders_.clear();
}

// ---------------------------------------------------------------------------------------------
// [Collision] the dent
// ---------------------------------------------------------------------------------------------

template <class F> void CarDamageCharp::rebuildColliders(F&& build) {
    if (DeformColliders.empty()) return;
    // `build` is handed rest vertices from m_colliderData, which may not have been filled yet.
    buildRest();
    Rigidbody* body = gameObject().getComponent<Rigidbody>();
    const Vec3 com = body ? body->centerOfMass() : Vec3(0);
    for (i = 0; i < DeformColliders.size(); ++i) {
        MeshCollider* mc = DeformColliders[i].get();
        if (!mc || !mc->sharedMesh()) continue;
        // Each collider gets a new mesh, so others using the present one keep their shape. It
        // starts from the present vertices rather than the rest ones, which lets dents add up over
        // several hits; normals and bounds are left for `build` to make.
        auto fresh = std::make_shared<Mesh>();
        {
            const MeshArrays arrays(mc->sharedMesh().get());
            fresh->vertices = mc->sharedMesh()->vertices;
            fresh->triangles = mc->sharedMesh()->triangles;
        }
        build(*fresh, m_colliderData[i].permaVerts, mc->transform());
        fresh->markChanged();
        mc->setSharedMesh(std::move(fresh));
    }
    // A new collision shape would move the centre of mass to its own volume centre.
    if (body) body->setCenterOfMass(com);
}

void CarDamageCharp::onCollisionEnter(const Collision& collision) {
    if (!usable_) return;
    // minForce is compared with the relative speed of the two bodies, not with a force.
    if (glm::length(collision.relativeVelocity) < minForce) return;
    buildRest();
    // Wakes the spring-back, so that update() starts one after this dent when autoBounce is on.
    m_sleep = false;
    // The push in the car's own axes: at 10 m/s and a multiplier of 1 it is 1 unit long at the
    // contact, before falloff and clamping.
    const Vec3 F = transform().inverseTransformDirection(collision.relativeVelocity) * multiplier * 0.1f;
    for (i = 0; i < DeformMeshes.size(); ++i)
        if (MeshFilter* f = DeformMeshes[i].get())
            deform(f->ownMesh(), m_meshData[i].permaVerts, f->transform(), collision.contacts, F, &meshState_[i]);
    rebuildColliders([&](Mesh& m, const std::vector<Vec3>& rest, const Transform& t) { DeformMesh(m, rest, t, collision.contacts, F); });
    // The flags last for one collision: the first contact that reaches a part moves it and marks
    // it, so several contacts of the same crash do not add up on it.
    std::fill(m_nodeModified.begin(), m_nodeModified.end(), false);
    for (c = 0; c < collision.contacts.size(); ++c) {
        const ContactPoint& cp = collision.contacts[c];
        if (onWheel(cp)) continue;
        const Vec3 P = transform().inverseTransformPoint(cp.point);
        for (i = 0; i < DeformNodes.size(); ++i)
            if (!m_nodeModified[i] && DeformNodes[i]) m_nodeModified[i] = DeformNode(*DeformNodes[i], m_permaNodes[i], m_permaNodeAngles[i], P, F);
    }
}

// Without a MeshState there is no record of which vertices moved and the normals are recomputed
// for the whole mesh. The collision meshes are dented this way.
void CarDamageCharp::DeformMesh(Mesh& mesh, const std::vector<Vec3>& originalMesh, const Transform& localTransform,
                                const std::vector<ContactPoint>& contactPoints, Vec3 contactForce) {
    deform(mesh, originalMesh, localTransform, contactPoints, contactForce, nullptr);
}

// Lists for each vertex the triangles that use it, packed into one array. Triangles (0,1,2) and
// (2,1,3) give firstCorner 0,1,3,5,6, so vertex 2 owns corners[3] and corners[4], which hold the
// triangle starts 0 and 3. Indices beyond the vertices are left out.
void CarDamageCharp::buildState(MeshState& st, const Mesh& mesh) {
    const size_t n = mesh.vertices.size();
    st.firstCorner.assign(n + 1, 0);
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
        for (size_t k = 0; k < 3; ++k)
            if (mesh.triangles[t + k] < n) ++st.firstCorner[mesh.triangles[t + k] + 1];
    // Counts were stored one place further on, so this running sum turns them into start
    // positions, with the total at the end.
    for (size_t v = 0; v < n; ++v) st.firstCorner[v + 1] += st.firstCorner[v];
    st.corners.assign(st.firstCorner[n], 0);
    // A write cursor per vertex. Triangles are walked in rising order, which leaves each vertex's
    // list sorted as renormal() relies on.
    std::vector<uint32_t> fill(st.firstCorner.begin(), st.firstCorner.end() - 1);
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
        for (size_t k = 0; k < 3; ++k)
            if (const uint32_t v = mesh.triangles[t + k]; v < n) st.corners[fill[v]++] = static_cast<uint32_t>(t);
    st.restNormals = mesh.normals;
    st.displaced.assign(n, 0);
    st.displacedList.clear();
    st.touched.assign(n, 0);
    st.touchedList.clear();
}

void CarDamageCharp::renormal(Mesh& mesh, MeshState& st, const std::vector<uint32_t>& moved) {
    const size_t n = mesh.vertices.size();
    // The tables describe the mesh as buildState() saw it; with another vertex count or no normals
    // they do not fit, and the full pass takes over.
    if (mesh.normals.size() != n || st.firstCorner.size() != n + 1) {
        mesh.recalculateNormals();
        return;
    }
    // A moved vertex tilts each triangle it belongs to, so the other corners of those triangles
    // need new normals as well. The touched flags keep a vertex from being listed twice.
    st.touchedList.clear();
    for (uint32_t v : moved)
        for (uint32_t e = st.firstCorner[v]; e < st.firstCorner[v + 1]; ++e)
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t w = mesh.triangles[st.corners[e] + k];
                if (w < n && !st.touched[w]) {
                    st.touched[w] = 1;
                    st.touchedList.push_back(w);
                }
            }
    // Each normal summed over its triangles in ascending order, as the full pass adds them.
    for (uint32_t w : st.touchedList) {
        Vec3 sum(0);
        for (uint32_t e = st.firstCorner[w]; e < st.firstCorner[w + 1]; ++e) {
            const uint32_t t = st.corners[e];
            const uint32_t a = mesh.triangles[t], b = mesh.triangles[t + 1], d = mesh.triangles[t + 2];
            if (a >= n || b >= n || d >= n) continue;
            // The cross product is left unnormalised: its length is twice the triangle's area, so
            // large triangles weigh more in the normal.
            sum += glm::cross(mesh.vertices[b] - mesh.vertices[a], mesh.vertices[d] - mesh.vertices[a]);
        }
        const float l = glm::length(sum);
        mesh.normals[w] = l > 1e-12f ? sum / l : Vec3(0, 1, 0);
        // Cleared one by one, which leaves the flags all zero for the next call without a sweep
        // over the whole mesh.
        st.touched[w] = 0;
    }
}

void CarDamageCharp::deform(Mesh& mesh, const std::vector<Vec3>& originalMesh, const Transform& localTransform,
                            const std::vector<ContactPoint>& contactPoints, Vec3 contactForce, MeshState* st) {
    std::vector<Vec3>& verts = mesh.vertices; // moved in place: only the vertices in reach change
    // moved_ is a reused buffer, emptied even when the contact turns out to be on a wheel.
    moved_.clear();
    if (!contactPoints.empty()) {
        // The mesh is dented around the first contact alone, and a wheel there leaves it as it is;
        // the loose parts go through all the contacts.
        const ContactPoint& first = contactPoints.front();
        if (onWheel(first)) return;
        const Vec3 L = localTransform.inverseTransformPoint(first.point);
        // Rest shapes are indexed by vertex: a mesh that changed its count is only walked as far
        // as both go.
        const size_t n = std::min(verts.size(), originalMesh.size());
        const float r2 = deformRadius * deformRadius;
        for (size_t k = 0; k < n; ++k) {
            Vec3 v = verts[k];
            const Vec3 d3 = v - L;
            if (glm::dot(d3, d3) >= r2) continue; // cheap reject before the square root
            const float d = glm::length(d3);
            // The squared test and the root can round differently right at the edge; this keeps
            // the falloff above zero.
            if (d >= deformRadius) continue;
            // Falls from 1 at the contact to 0 at the radius: with a radius of 0.5 and a distance
            // of 0.1 it is 0.8. The noise below is not scaled by it.
            const float falloff = (deformRadius - d) / deformRadius;
            v = v + contactForce * falloff + randomOnUnitSphere() * deformNoise;
            // Measured from the rest shape, not from the last position, so repeated hits cannot
            // carry a vertex further than maxDeform.
            verts[k] = clampAround(v, originalMesh[k], maxDeform);
            moved_.push_back(static_cast<uint32_t>(k));
        }
    }
    if (st) {
        // The list gathers the vertices of all dents since the last restore, each once; bounce()
        // and restoreAll() walk it instead of the mesh.
        for (uint32_t k : moved_)
            if (!st->displaced[k]) {
                st->displaced[k] = 1;
                st->displacedList.push_back(k);
            }
        renormal(mesh, *st, moved_);
    } else {
        mesh.recalculateNormals();
    }
    mesh.recalculateBounds();
    mesh.markChanged();
}

bool CarDamageCharp::DeformNode(Transform& T, Vec3 originalLocalPos, Vec3 originalLocalRot, Vec3 contactPoint, Vec3 contactVector) {
    // The distance is taken in the car's space, where contactPoint already is.
    const Vec3 Q = transform().inverseTransformPoint(T.position());
    const float d = glm::length(contactPoint - Q);
    bool result = false;
    float falloff = 0;
    if (d < deformRadius) {
        falloff = (deformRadius - d) / deformRadius;
        const Vec3 p = T.localPosition() + contactVector * falloff + randomOnUnitSphere() * deformNoise;
        T.setLocalPosition(clampAround(p, originalLocalPos, maxDeform));
        result = true;
    }
    // Tilting has a radius of its own. Beyond deformRadius the falloff is still 0, so no new tilt
    // is added, yet the part counts as modified.
    if (d < deformNodeRadius) {
        const Vec3 A = AnglesToVector(T.localEulerAngles());
        const Vec3 R = randomOnUnitSphere();
        Vec3 a;
        // One hit adds at most maxNodeRotationStep per axis: a step of 10 with falloff 0.5 and a
        // draw of 0.6 turns it by 3 degrees. The clamp bounds the sum of all hits to
        // maxNodeRotation either side of rest.
        for (int axis = 0; axis < 3; ++axis)
            a[axis] = std::clamp(A[axis] + maxNodeRotationStep * (falloff * R[axis]), originalLocalRot[axis] - maxNodeRotation,
                                 originalLocalRot[axis] + maxNodeRotation);
        T.setLocalEulerAngles(a);
        result = true;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// [Bounce-back] on the vehicle controller's repair (or after every dent with autoBounce)
// ---------------------------------------------------------------------------------------------

void CarDamageCharp::DoBounce() {
    // Called during a running spring-back, this restarts its time limit while the shape goes on
    // from where it is.
    m_sleep = false;
    m_doBounce = true;
    bounceTime_ = 0;
}

bool CarDamageCharp::BounceMesh(Mesh& mesh, const std::vector<Vec3>& originalMesh, float bounceDelta) {
    return bounce(mesh, originalMesh, bounceDelta, nullptr);
}

// Moves each vertex by the share bounceDelta of what is left: 0.08 with a share of 0.25 leaves
// 0.06. The result judges the offsets as they were before this step.
bool CarDamageCharp::bounce(Mesh& mesh, const std::vector<Vec3>& originalMesh, float bounceDelta, MeshState* st) {
    bool sleeping = true;
    const size_t n = std::min(mesh.vertices.size(), originalMesh.size());
    const float cap2 = bounceBackSleepCap * bounceBackSleepCap;
    auto step = [&](size_t k) {
        const Vec3 o = originalMesh[k] - mesh.vertices[k];
        if (glm::dot(o, o) >= cap2) sleeping = false;
        mesh.vertices[k] += o * bounceDelta;
    };
    if (st && st->displaced.size() == n) {
        // Vertices at rest stay at rest: walk only those a dent moved.
        for (uint32_t k : st->displacedList) step(k);
        renormal(mesh, *st, st->displacedList);
    } else {
        for (size_t k = 0; k < n; ++k) step(k);
        mesh.recalculateNormals();
    }
    mesh.recalculateBounds();
    mesh.markChanged();
    return sleeping;
}

// Uses the same easing for position and tilt. The angle limit is twice the sleep cap, in degrees,
// while the position limit is the cap itself.
bool CarDamageCharp::BounceNode(Transform& T, Vec3 originalLocalPos, Vec3 originalLocalAngles, float bounceDelta) {
    const Vec3 dp = originalLocalPos - T.localPosition();
    const Vec3 angles = AnglesToVector(T.localEulerAngles());
    const Vec3 da = originalLocalAngles - angles;
    T.setLocalPosition(T.localPosition() + dp * bounceDelta);
    T.setLocalEulerAngles(angles + da * bounceDelta);
    return glm::length(dp) < bounceBackSleepCap && glm::length(da) < 2 * bounceBackSleepCap;
}

void CarDamageCharp::RestoreNode(Transform& T, Vec3 originalLocalPos, Vec3 originalLocalAngles) {
    T.setLocalPosition(originalLocalPos);
    T.setLocalEulerAngles(originalLocalAngles);
}

// The new mesh begins as a copy of the dented one, so its vertices are replaced whole; normals and
// bounds follow because the copy carries neither.
void CarDamageCharp::RestoreColliders() {
    rebuildColliders([](Mesh& m, const std::vector<Vec3>& rest, const Transform&) {
        if (m.vertices.size() == rest.size()) m.vertices = rest;
        m.recalculateNormals();
        m.recalculateBounds();
    });
}

void CarDamageCharp::restoreAll() {
    buildRest();
    for (i = 0; i < DeformMeshes.size(); ++i) {
        MeshFilter* f = DeformMeshes[i].get();
        // Without a mesh of its own the part still shows the shared model, which dents do not
        // touch.
        if (!f || !f->mesh) continue;
        Mesh& m = *f->mesh;
        MeshState& st = meshState_[i];
        if (m.vertices.size() == m_meshData[i].permaVerts.size()) {
            for (uint32_t k : st.displacedList) m.vertices[k] = m_meshData[i].permaVerts[k];
            // The model's own normals come back as they were at rest; recomputed ones could differ
            // from them.
            if (st.restNormals.size() == m.vertices.size()) m.normals = st.restNormals;
            else renormal(m, st, st.displacedList);
        } else {
            m.recalculateNormals();
        }
        // The list is the index of the set flags, so they are cleared through it before it is
        // emptied.
        for (uint32_t k : st.displacedList) st.displaced[k] = 0;
        st.displacedList.clear();
        m.recalculateBounds();
        m.markChanged();
    }
    for (i = 0; i < DeformNodes.size(); ++i)
        if (Transform* t = DeformNodes[i].get()) RestoreNode(*t, m_permaNodes[i], m_permaNodeAngles[i]);
    // Collision shapes are left out of the single bounce steps and return to rest here in one go.
    RestoreColliders();
}

void CarDamageCharp::bounceStep(float dt) {
    buildRest();
    bounceTime_ += dt;
    // Frame-rate independent easing: with the default speed a node tilted the full 14 degrees is
    // within its sleep cap after about a second, a dent well before.
    const float delta = std::clamp(1 - std::exp(-4 * bounceBackSpeed * dt), 0.0f, 1.0f);
    // Below, each call stands before `&& settled`, so that one unsettled mesh or part does not
    // keep the later ones from being moved.
    bool settled = true;
    for (i = 0; i < DeformMeshes.size(); ++i)
        if (MeshFilter* f = DeformMeshes[i].get(); f && f->mesh)
            settled = bounce(*f->mesh, m_meshData[i].permaVerts, delta, &meshState_[i]) && settled;
    for (i = 0; i < DeformNodes.size(); ++i)
        if (Transform* t = DeformNodes[i].get()) settled = BounceNode(*t, m_permaNodes[i], m_permaNodeAngles[i], delta) && settled;
    // The easing never quite arrives, so the remainder is snapped away. m_sleep then holds off
    // autoBounce until the next dent.
    if (settled || bounceTime_ >= kLongestBounce) {
        restoreAll();
        m_doBounce = false;
        m_sleep = true;
    }
}

void CarDamageCharp::update() {
    if (!usable_) return;
    if (controller_) {
        const int repairs = controller_->repairsStarted();
        // Compares counts, so several repairs started since the last frame lead to one
        // spring-back.
        if (repairs != repairsSeen_) {
            repairsSeen_ = repairs;
            DoBounce();
        }
    }
    // The m_doBounce test keeps the time limit from being reset in each frame of a running
    // spring-back.
    if (autoBounce && !m_sleep && !m_doBounce) DoBounce();
    if (m_doBounce) bounceStep(engine().time().deltaTime());
}

} // namespace rb
