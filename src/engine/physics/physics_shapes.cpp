// Collision shapes from collider settings (box, sphere, capsule, mesh, terrain heightfield), their
// placement in the world or in a body's compound, and a body's mass properties from its shapes.
#include "engine/physics/bullet_util.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/terrain_shape.h"
#include "platform/mesh.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace rb {

namespace {

constexpr float kPi = 3.14159265358979f;

// Maps a point from the transform's own space into its parent's: scale first, then rotation, then
// translation. relativePose multiplies these matrices together on its way up the hierarchy.
Mat4 localMatrix(const Transform& t) {
    return glm::translate(Mat4(1), t.localPosition()) * glm::mat4_cast(t.localRotation()) * glm::scale(Mat4(1), t.localScale());
}

float maxOf(Vec3 v) { return std::max(v.x, std::max(v.y, v.z)); }

// Bullet's convex tests lose the surface of boxes hundreds of metres long (rays miss, bodies sink):
// such static boxes are built as their surface in triangles no longer than this.
constexpr float kLargeBox = 100;
// Longest side of a grid cell. The diagonal its two triangles share can reach 8 * sqrt(2), about
// 11.3.
constexpr float kBoxCell = 8;

// The six faces of a box of half extents `h` around the origin, each in a grid of cells.
std::unique_ptr<btTriangleMesh> boxSurface(Vec3 h) {
    // The indices are 32-bit because vertices are not shared between triangles. A 1000 by 1000
    // face has 125 * 125 cells, so 31250 triangles and 93750 vertices, more than 16 bits can
    // number.
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    // Tessellates one face; u and v are the two axes that span it. A half extent of 60 gives
    // ceil(120 / 8) = 15 cells, and a very thin side still gets one, so no face vanishes and the
    // divisions by nu and nv stay valid.
    auto face = [&](int axis, float sign) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const int nu = std::max(1, static_cast<int>(std::ceil(2 * h[u] / kBoxCell)));
        const int nv = std::max(1, static_cast<int>(std::ceil(2 * h[v] / kBoxCell)));
        auto at = [&](int i, int j) {
            Vec3 p;
            p[axis] = sign * h[axis];
            p[u] = -h[u] + 2 * h[u] * static_cast<float>(i) / static_cast<float>(nu);
            p[v] = -h[v] + 2 * h[v] * static_cast<float>(j) / static_cast<float>(nv);
            return toBt(p);
        };
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                // Both triangles use the diagonal from (i, j) to (i + 1, j + 1). Neighbouring
                // cells compute their common corners with the same formula, so the coordinates
                // match exactly and the edge info can recognise the shared edges.
                mesh->addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                mesh->addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
    };
    for (int axis = 0; axis < 3; ++axis) {
        face(axis, 1);
        face(axis, -1);
    }
    return mesh;
}

// Contacts on a static triangle mesh: smooth over the seams between triangles, so a body sliding
// across them is not kicked up at every internal edge.
bool adjustInternalEdges(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0, const btCollisionObjectWrapper* w1,
                         int part1, int index1) {
    (void)part0;
    (void)index0;
    // The second object is passed as the one holding the triangle, together with its part and
    // triangle index, and the first as what touches it. Bullet calls this only for objects flagged
    // CF_CUSTOM_MATERIAL_CALLBACK, which attachCollider sets when a shape has edge info.
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [Poses]
// ---------------------------------------------------------------------------------------------

Pose PhysicsWorld::relativePose(const BodyRecord& b, const Transform& t, Vec3& scale) const {
    const Transform& bodyT = b.owner->transform();
    // The collider's whole scale in the world, not its scale relative to the body, with the signs
    // dropped as buildShape drops them when it bakes the scale into a shape.
    scale = glm::abs(t.lossyScale());
    if (&t == &bodyT) return Pose{};
    // Composed from local poses up to the body, so a collider that did not move relative to its
    // body reads back exactly the same pose every step.
    Mat4 m(1);
    // The rotation is gathered apart from the matrix, because the matrix also holds scale and a
    // rotation could not be read back from it directly.
    Quat q(1, 0, 0, 0);
    const Transform* cur = &t;
    while (cur && cur != &bodyT) {
        // Each parent goes on the left, so the collider's own local pose is applied first. The
        // loop stops at the body without applying the body's own local pose, which keeps the
        // result in the body's frame.
        m = localMatrix(*cur) * m;
        q = cur->localRotation() * q;
        cur = cur->parent();
    }
    // The walk reached the root without meeting the body, so the relative pose comes from the two
    // world poses instead.
    if (!cur) {
        const Quat inv = glm::inverse(bodyT.rotation());
        return Pose{inv * (t.position() - bodyT.position()), glm::normalize(inv * t.rotation())};
    }
    // The Bullet body carries no scale, so the body's scale goes into the offset here: with a body
    // scale of 2, a child at local (1, 0, 0) ends up at (2, 0, 0).
    m = glm::scale(Mat4(1), bodyT.lossyScale()) * m;
    return Pose{Vec3(m[3]), glm::normalize(q)};
}

// Moves a collision object of its own (a static collider or a trigger volume) to its transform and
// records what was applied, for placeStatic to compare against. The bounding box in the broadphase
// is not refreshed here: placeStatic does that afterwards, and attachCollider places the object
// before adding it.
void PhysicsWorld::placeObject(ColliderRecord& r) {
    const Transform& t = r.owner->transform();
    const bool root = t.parent() == nullptr;
    const Pose now = root ? Pose{t.localPosition(), t.localRotation()} : Pose{t.position(), t.rotation()};
    r.object->setWorldTransform(toBt(now.p + now.q * r.shapeOffset, now.q));
    // The interpolation pose follows at once, so the jump is not taken for motion.
    r.object->setInterpolationWorldTransform(r.object->getWorldTransform());
    r.applied = now;
    r.appliedScale = root ? t.localScale() : t.lossyScale();
    r.placed = true;
}

// Places a solid collider inside its body's compound, whose origin is the centre of mass; hence
// the subtraction. With the centre of mass at (0, -0.3, 0), a shape at the object's origin goes to
// (0, 0.3, 0). Needs a valid childIndex. updateMass passes false to move all children first and
// work out the bounds once.
void PhysicsWorld::placeChild(BodyRecord& b, ColliderRecord& r, bool recomputeBounds) {
    Vec3 scale;
    const Pose rel = relativePose(b, r.owner->transform(), scale);
    const Vec3 origin = rel.p + rel.q * r.shapeOffset - b.com;
    b.compound->updateChildTransform(r.childIndex, toBt(origin, rel.q), recomputeBounds);
    r.applied = rel;
    r.appliedScale = r.owner->transform().lossyScale();
    r.placed = true;
}

// ---------------------------------------------------------------------------------------------
// [Shapes]
// ---------------------------------------------------------------------------------------------

void PhysicsWorld::buildShape(ColliderRecord& r) {
    gContactAddedCallback = &adjustInternalEdges;
    r.dirty = false;
    // The shape goes before what it points into: the BVH shape refers to its triangle mesh and
    // edge info, and the terrain shape to the heights held by keepAlive. The old shape must
    // already be out of the world, which is why callers detach a collider before attaching it
    // again.
    r.shape.reset();
    r.edges.reset();
    r.mesh.reset();
    r.keepAlive.reset();
    Collider& c = *r.owner;
    const Vec3 s = glm::abs(c.transform().lossyScale());
    r.scale = s;
    r.shapeOffset = Vec3(0);
    r.centroid = Vec3(0);
    r.volume = 0;
    switch (c.kind()) {
    case ColliderKind::Box: {
        auto& b = static_cast<BoxCollider&>(c);
        // Negative sizes count as positive, and the lower limit of 0.001 keeps a box with a zero
        // side from becoming degenerate.
        const Vec3 half = glm::max(glm::abs(b.size()) * s * 0.5f, Vec3(0.001f));
        // Taken only by solid boxes outside a body, since a triangle mesh cannot move with one.
        // The full length is compared: a half extent of 50 gives exactly 100 and stays a box, 50.1
        // becomes a surface.
        if (!r.body && !r.trigger && 2 * maxOf(half) > kLargeBox) {
            r.mesh = boxSurface(half);
            auto bvh = std::make_unique<btBvhTriangleMeshShape>(r.mesh.get(), true);
            r.edges = std::make_unique<btTriangleInfoMap>();
            btGenerateInternalEdgeInfo(bvh.get(), r.edges.get());
            r.shape = std::move(bvh);
        } else {
            r.shape = std::make_unique<btBoxShape>(toBt(half));
        }
        r.shapeOffset = r.centroid = b.center() * s;
        r.volume = 8 * half.x * half.y * half.z;
        break;
    }
    case ColliderKind::Sphere: {
        auto& sp = static_cast<SphereCollider&>(c);
        // A sphere cannot be stretched, so the largest axis scale counts: radius 0.5 under scale
        // (1, 2, 1) becomes 1.
        const float radius = std::max(0.001f, std::fabs(sp.radius()) * maxOf(s));
        r.shape = std::make_unique<btSphereShape>(radius);
        r.shapeOffset = r.centroid = sp.center() * s;
        r.volume = 4.0f / 3.0f * kPi * radius * radius * radius;
        break;
    }
    case ColliderKind::Capsule: {
        auto& cp = static_cast<CapsuleCollider&>(c);
        // The direction is used as an index into the scale, so values outside 0 to 2 are clamped.
        const int dir = std::clamp(cp.direction(), 0, 2);
        const float axisScale = s[dir];
        const float radial = std::max(s[(dir + 1) % 3], s[(dir + 2) % 3]);
        const float radius = std::max(0.001f, std::fabs(cp.radius()) * radial);
        // The collider's height includes both round ends, while Bullet wants the straight part
        // alone. Height 2 with radius 0.5 leaves 1; height 0.5 with the same radius leaves 0,
        // which makes a sphere.
        const float cyl = std::max(0.0f, std::fabs(cp.height()) * axisScale - 2 * radius);
        if (dir == 0) r.shape = std::make_unique<btCapsuleShapeX>(radius, cyl);
        else if (dir == 2) r.shape = std::make_unique<btCapsuleShapeZ>(radius, cyl);
        else r.shape = std::make_unique<btCapsuleShape>(radius, cyl);
        r.shapeOffset = r.centroid = cp.center() * s;
        r.volume = kPi * radius * radius * cyl + 4.0f / 3.0f * kPi * radius * radius * radius;
        break;
    }
    case ColliderKind::Mesh: {
        auto& mc = static_cast<MeshCollider&>(c);
        const std::shared_ptr<Mesh>& mesh = mc.sharedMesh();
        // Noted before the early exit below, so a mesh too small to use is not rebuilt in each
        // step; rebuildDirty compares this number with the mesh's revision.
        mc.builtRevision_ = mesh ? mesh->revision : 0;
        const MeshArrays arrays(mesh.get()); // Bullet keeps its own copy of what it needs
        if (!mesh || mesh->vertices.size() < 3) {
            r.shape = std::make_unique<btEmptyShape>();
            break;
        }
        Vec3 lo = mesh->vertices[0] * s, hi = lo;
        for (const Vec3& v : mesh->vertices) {
            lo = glm::min(lo, v * s);
            hi = glm::max(hi, v * s);
        }
        // The centre of the bounds stands for the centroid. shapeOffset stays zero, because the
        // vertices are already in the object's own space.
        r.centroid = (lo + hi) * 0.5f;
        const Vec3 ext = glm::max(hi - lo, Vec3(0.01f));
        // An estimate, 0.6 of the bounding box: a mesh of 2 by 1 by 4 counts as 4.8. updateMass
        // uses it as the shape's share of the body's mass. The minimum extent of 0.01 gives flat
        // meshes some volume too.
        r.volume = ext.x * ext.y * ext.z * 0.6f;
        // A moving body carries its mesh as the mesh's convex hull.
        if (mc.convex() || (r.body && !r.trigger)) {
            auto full = std::make_unique<btConvexHullShape>();
            for (const Vec3& v : mesh->vertices) full->addPoint(toBt(v * s), false);
            full->recalcLocalAabb();
            // Collision tests go through all points of a hull, so a large one is reduced to the
            // outermost points in a limited set of directions. The reduced hull copies its points,
            // so both helpers may go afterwards.
            if (full->getNumPoints() > 64) {
                btShapeHull hull(full.get());
                hull.buildHull(full->getMargin());
                r.shape = std::make_unique<btConvexHullShape>(reinterpret_cast<const btScalar*>(hull.getVertexPointer()), hull.numVertices(),
                                                              static_cast<int>(sizeof(btVector3)));
            } else {
                r.shape = std::move(full);
            }
        } else {
            auto tm = std::make_unique<btTriangleMesh>(true, false);
            const size_t nv = mesh->vertices.size();
            for (size_t i = 0; i + 2 < mesh->triangles.size(); i += 3) {
                const uint32_t a = mesh->triangles[i], b = mesh->triangles[i + 1], d = mesh->triangles[i + 2];
                // A triangle naming a vertex the mesh does not have is skipped, and the loop's
                // bound leaves out an incomplete last triangle.
                if (a >= nv || b >= nv || d >= nv) continue;
                tm->addTriangle(toBt(mesh->vertices[a] * s), toBt(mesh->vertices[b] * s), toBt(mesh->vertices[d] * s));
            }
            if (tm->getNumTriangles() == 0) {
                r.shape = std::make_unique<btEmptyShape>();
                break;
            }
            auto bvh = std::make_unique<btBvhTriangleMeshShape>(tm.get(), true);
            r.edges = std::make_unique<btTriangleInfoMap>();
            btGenerateInternalEdgeInfo(bvh.get(), r.edges.get());
            r.shape = std::move(bvh);
            // The BVH shape keeps a plain pointer to the triangle mesh, so the record must own it
            // for as long as the shape lives. Moving the unique_ptr does not change the address.
            r.mesh = std::move(tm);
        }
        break;
    }
    case ColliderKind::Terrain: {
        auto& tc = static_cast<TerrainCollider&>(c);
        const std::shared_ptr<TerrainData>& data = tc.terrainData();
        // A heightfield needs at least one cell, so two samples each way, and a height for each
        // sample. The sizes are widened before the product, so it cannot overflow an int.
        if (!data || data->width < 2 || data->depth < 2 ||
            data->heights.size() < static_cast<size_t>(data->width) * static_cast<size_t>(data->depth)) {
            r.shape = std::make_unique<btEmptyShape>();
            break;
        }
        auto [mn, mx] = std::minmax_element(data->heights.begin(), data->heights.end());
        // Flat terrain gets a height range of at least 0.001, so its bounds have some thickness.
        const float lo = *mn, hi = std::max(*mx, *mn + 0.001f);
        auto hf = std::make_unique<TerrainShape>(data->width, data->depth, data->heights.data(), lo, hi);
        hf->setLocalScaling(btVector3(data->spacing * s.x, s.y, data->spacing * s.z));
        hf->buildAccelerator();
        // Bullet centres a heightfield on its bounds; our grid starts at the object's origin.
        r.shapeOffset = Vec3(data->sizeX() * 0.5f * s.x, (lo + hi) * 0.5f * s.y, data->sizeZ() * 0.5f * s.z);
        r.centroid = r.shapeOffset;
        r.keepAlive = data;
        r.shape = std::move(hf);
        break;
    }
    case ColliderKind::Wheel: r.shape = std::make_unique<btEmptyShape>(); break;
    }
}

// ---------------------------------------------------------------------------------------------
// [Mass]
// ---------------------------------------------------------------------------------------------

void PhysicsWorld::updateMass(BodyRecord& b) {
    if (!b.body) return;
    b.massDirty = false;
    const Rigidbody::Settings& s = b.owner->settings();
    struct Part {
        ColliderRecord* r;
        Vec3 origin, centroid;
        Quat q;
        float volume;
    };
    std::vector<Part> parts;
    float total = 0;
    Vec3 weighted(0);
    // Gathers the real shapes with their place relative to the object; a null entry is the
    // placeholder of an empty body. Volumes are raised to at least 1e-6, so the total is above
    // zero as soon as there is one part, even when its shape is empty.
    for (ColliderRecord* r : b.children) {
        if (!r) continue;
        Vec3 scale;
        const Pose rel = relativePose(b, r->owner->transform(), scale);
        const float v = std::max(r->volume, 1e-6f);
        parts.push_back({r, rel.p + rel.q * r->shapeOffset, rel.p + rel.q * r->centroid, rel.q, v});
        total += v;
        weighted += parts.back().centroid * v;
    }
    const Vec3 oldCom = b.com;
    // The volume-weighted mean of the centroids, unless the settings give a centre: volume 1 at x
    // = 0 and volume 3 at x = 4 put it at x = 3. Without parts it is the object's origin.
    b.com = s.explicitCenterOfMass ? s.centerOfMass : (total > 0 ? weighted / total : Vec3(0));
    // Child positions are measured from the centre of mass, so all of them move when it does. This
    // must come before the bounds are worked out.
    for (ColliderRecord* r : b.children)
        if (r) placeChild(b, *r, false);
    b.compound->recalculateLocalAabb();

    const float mass = std::max(s.mass, 1e-3f);
    glm::mat3 inertia(0.0f);
    for (const Part& p : parts) {
        const float m = mass * p.volume / total;
        btVector3 li(0, 0, 0);
        // The mass is shared out by volume. A shape that is not convex, such as an empty one, gets
        // the inertia of a box around its bounds.
        if (p.r->shape->isConvex()) {
            p.r->shape->calculateLocalInertia(m, li);
        } else {
            btVector3 mn, mx;
            p.r->shape->getAabb(btTransform::getIdentity(), mn, mx);
            btBoxShape box((mx - mn) * 0.5f);
            box.calculateLocalInertia(m, li);
        }
        const glm::mat3 rot = glm::mat3_cast(p.q);
        const glm::mat3 local = rot * glm::mat3(glm::vec3(li.x(), 0, 0), glm::vec3(0, li.y(), 0), glm::vec3(0, 0, li.z())) * glm::transpose(rot);
        const Vec3 d = p.origin - b.com;
        // Turns the part's inertia into the body's axes and moves it to the common centre of mass
        // (parallel axis theorem): 2 units of mass at distance (3, 0, 0) add 18 about y and z and
        // nothing about x.
        inertia += local + m * (glm::dot(d, d) * glm::mat3(1.0f) - glm::outerProduct(d, d));
    }
    if (parts.empty()) inertia = glm::mat3(mass * 0.1f);
    // Bullet takes one inertia value per axis, so only the diagonal is kept. The lower limit keeps
    // the inverse inertia finite.
    const Vec3 diag = glm::max(Vec3(inertia[0][0], inertia[1][1], inertia[2][2]), Vec3(1e-4f));
    if (s.isKinematic) b.body->setMassProps(0, btVector3(0, 0, 0));
    else b.body->setMassProps(mass, toBt(diag));
    b.body->updateInertiaTensor();

    // The object stays where it is: the body's origin follows the centre of mass.
    const btTransform x = b.body->getWorldTransform();
    const Quat q = toGlm(x.getRotation());
    const Vec3 objectPos = toGlm(x.getOrigin()) - q * oldCom;
    const btVector3 origin = toBt(objectPos + q * b.com);
    // The origin moves to another point of a turning body, and that point has a velocity of its
    // own. Done before the new pose is set, as it needs the distance between the two. For the
    // position: origin at y = 1.3 with an old centre at 0.3 means the object is at 1; a new centre
    // at 0.5 puts the origin at 1.5.
    b.body->setLinearVelocity(b.body->getLinearVelocity() + b.body->getAngularVelocity().cross(origin - x.getOrigin()));
    b.body->setWorldTransform(btTransform(x.getRotation(), origin));
    b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
    b.body->setCenterOfMassTransform(b.body->getWorldTransform());

    btVector3 mn, mx;
    b.compound->getAabb(btTransform::getIdentity(), mn, mx);
    const btVector3 ext = mx - mn;
    const float minExt = std::max(0.02f, std::min(ext.x(), std::min(ext.y(), ext.z())));
    // Movement beyond half the thinnest side within a step makes Bullet sweep a small sphere along
    // the path, so thin bodies do not pass through walls. For bounds of 4 by 1.5 by 2 the
    // threshold is 0.75 and the sphere's radius 0.3.
    b.body->setCcdMotionThreshold(minExt * 0.5f);
    b.body->setCcdSweptSphereRadius(minExt * 0.2f);
    if (b.body->isInWorld()) world_->updateSingleAabb(b.body.get());
}

} // namespace rb
