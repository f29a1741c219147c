// Dents in a car's body: on a hard enough hit the body meshes, the collision meshes and the loose
// parts (bumpers, mirrors, spare wheel) near the contact are pushed along the impact, each clamped
// against the shape the car had when it appeared. A repair of the vehicle controller springs them
// back to that shape over about a second.
#pragma once

#include "platform/mesh.h"
#include "platform/object.h"
#include "platform/physics.h"

#include <vector>

namespace rb {

class VehicleController;

class CarDamageCharp : public Component {
public:
    // The rest shape of one mesh: vertex k of the mesh rests at permaVerts[k] (mesh space).
    class VertexData {
    public:
        std::vector<Vec3> permaVerts;
    };

    float minForce = 1;
    float multiplier = 0.1f;
    float deformRadius = 1;
    float deformNoise = 0.1f;
    float deformNodeRadius = 0.5f;
    float maxDeform = 0.5f;
    float maxNodeRotationStep = 10;
    float maxNodeRotation = 14;
    // Bounce-back: the share of what is left that springs back grows with this speed; below the
    // sleep cap (metres, twice that in degrees for nodes) everything snaps to the rest shape.
    float bounceBackSpeed = 2;
    float bounceBackSleepCap = 0.002f;
    bool autoBounce = false; // spring back on its own after every dent, not only on a repair
    std::vector<Ref<MeshFilter>> DeformMeshes;
    std::vector<Ref<Transform>> DeformNodes;
    std::vector<Ref<MeshCollider>> DeformColliders;

    void start() override;
    void update() override;
    void onCollisionEnter(const Collision& collision) override;

    // Starts the spring-back to the rest shape (run over the next frames).
    void DoBounce();
    // False when the set-up was unusable and the component does nothing.
    bool usable() const { return usable_; }
    bool bouncing() const { return m_doBounce; }

    // -- the steps, public for tests and benchmarks --
    void DeformMesh(Mesh& mesh, const std::vector<Vec3>& originalMesh, const Transform& localTransform,
                    const std::vector<ContactPoint>& contactPoints, Vec3 contactForce);
    bool DeformNode(Transform& T, Vec3 originalLocalPos, Vec3 originalLocalRot, Vec3 contactPoint, Vec3 contactVector);
    bool BounceMesh(Mesh& mesh, const std::vector<Vec3>& originalMesh, float bounceDelta);
    bool BounceNode(Transform& T, Vec3 originalLocalPos, Vec3 originalLocalAngles, float bounceDelta);
    void RestoreNode(Transform& T, Vec3 originalLocalPos, Vec3 originalLocalAngles);
    void RestoreColliders();
    static Vec3 AnglesToVector(Vec3 Angles);

    // The rest shapes (read when first needed, see start).
    const std::vector<VertexData>& meshData() const {
        buildRest();
        return m_meshData;
    }
    const std::vector<VertexData>& colliderData() const {
        buildRest();
        return m_colliderData;
    }
    const std::vector<Vec3>& permaNodes() const { return m_permaNodes; }
    const std::vector<Vec3>& permaNodeAngles() const { return m_permaNodeAngles; }

private:
    // What a visible mesh needs beyond its rest shape to dent and spring back cheaply: the
    // triangles at each vertex (so only normals around moved vertices are summed again, in the
    // same order a full recalculation would) and the vertices that are off their rest positions.
    struct MeshState {
        std::vector<uint32_t> firstCorner; // per vertex, into corners; one past the end at [n]
        std::vector<uint32_t> corners;     // triangle indices, ascending per vertex
        std::vector<Vec3> restNormals;     // as the mesh came: the repair puts them back too
        std::vector<uint8_t> displaced;    // per vertex: off its rest position
        std::vector<uint32_t> displacedList;
        std::vector<uint8_t> touched; // scratch: normal to sum again
        std::vector<uint32_t> touchedList;
    };
    static void buildState(MeshState& st, const Mesh& mesh);
    // The rest shapes and mesh states from the meshes as they were at the start, once.
    void buildRest() const;
    // Normals of the vertices sharing a triangle with one of `moved`, as recalculateNormals would give.
    void renormal(Mesh& mesh, MeshState& st, const std::vector<uint32_t>& moved);
    void deform(Mesh& mesh, const std::vector<Vec3>& originalMesh, const Transform& localTransform, const std::vector<ContactPoint>& contactPoints,
                Vec3 contactForce, MeshState* st);
    bool bounce(Mesh& mesh, const std::vector<Vec3>& originalMesh, float bounceDelta, MeshState* st);
    Vec3 randomOnUnitSphere();
    // The collision meshes get `build` applied to a fresh copy each, with the centre of mass kept.
    template <class F> void rebuildColliders(F&& build);
    void bounceStep(float dt);
    void restoreAll();

    // Built by buildRest, which a const reader may be the first to call.
    mutable std::vector<VertexData> m_meshData;
    mutable std::vector<VertexData> m_colliderData;
    mutable std::vector<MeshState> meshState_;                              // one per DeformMeshes entry
    mutable std::vector<std::shared_ptr<Mesh>> restMeshes_, restColliders_; // until then: the meshes at the start
    mutable bool restBuilt_ = false;
    std::vector<Vec3> m_permaNodes;
    std::vector<Vec3> m_permaNodeAngles;
    std::vector<bool> m_nodeModified;
    bool m_sleep = true;
    bool m_doBounce = false;
    size_t i = 0;
    size_t c = 0;

    std::vector<uint32_t> moved_; // scratch
    bool usable_ = false;
    float bounceTime_ = 0;
    Ref<VehicleController> controller_;
    int repairsSeen_ = 0;
};

} // namespace rb
