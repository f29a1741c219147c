// The mesh renderers a camera sees, as draw items.
#include "engine/gl/object_pass.h"

#include "platform/scene.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

namespace rb {

void ObjectPass::collect(CameraPass& p, DrawLists& lists) {
    std::vector<DrawItem>& opaque = lists.opaque;
    std::vector<DrawItem>& transparent = lists.transparent;
    const Vec3 position = p.camPos;
    const int shadowVariant = p.shadowVariant;
    // A picture of 128 pixels or fewer (a reflection face) picks stand-ins by the distance to a
    // thing's middle rather than its nearest side: a merged tile of scenery around the camera has
    // most of its trees tens of metres away, a few pixels tall there.
    const bool byMiddle = p.smallPicture();
    for (auto& rr : ctx_.list.renderers) {
        MeshRenderer* r = rr.renderer.get();
        MeshFilter* f = rr.filter.get();
        // The layer first: a camera of one layer (a reflection's face writer) skips the rest at once.
        if (!r || !f || !(p.cullingMask & (1 << r->gameObject().layer()))) continue;
        if (!r->isActiveAndEnabled()) continue;
        Mesh* mesh = f->current();
        if (!mesh || mesh->vertexCount() == 0) continue;
        const Mat4 model = r->transform().localToWorldMatrix();
        const Vec3 center = Vec3(model * Vec4(mesh->bounds.center, 1));
        const float scale = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
        const float radius = glm::length(mesh->bounds.extents) * scale;
        if (!sphereVisible(p.planes, center, radius)) continue;
        // Small things go first as the preset's draw distance shrinks: a 1 m rock at a quarter of
        // it, a 5 m tree at about two thirds, anything 8 m across or more at the full distance; the
        // preset's detail density pulls small things in further. Nothing is drawn past far clip.
        const float dist = glm::length(center - position);
        const float reach = p.drawDistance * std::clamp(radius / 8.0f, 0.25f, 1.0f) * (radius < 8.0f ? p.detailReach : 1.0f);
        if (dist - radius > (p.orthographic ? p.farClip : std::min(reach, p.objectDistance))) continue;
        const float lodDistance = p.lodFixed >= 0 ? p.lodFixed : std::max(byMiddle ? dist : dist - radius, 0.0f) * p.lodScale;
        const std::shared_ptr<Mesh>& meshPtr = f->meshForDistance(lodDistance);
        if (!meshPtr || meshPtr->vertexCount() == 0) continue;
        mesh = meshPtr.get();
        GpuMesh* gm = ctx_.res.mesh(meshPtr);
        if (!gm) continue;
        const size_t subCount = std::max<size_t>(1, mesh->subMeshes.size());
        for (size_t s = 0; s < subCount; ++s) {
            // A renderer without materials draws in plain white, as a sign that one is missing.
            const auto& mat = r->materials.empty() ? ctx_.defaultMaterial : r->materials[std::min(s, r->materials.size() - 1)];
            if (!mat || !mat->shader) continue;
            DrawItem it;
            it.mesh = gm;
            it.material = mat.get();
            it.model = model;
            it.distance = dist;
            it.queue = mat->queue();
            // Things wholly outside the shadow map's box are not shadowed (the far half of the view).
            it.receiveShadows = r->receiveShadows && (!shadowVariant || ctx_.shadow.inBox(center, radius));
            if (mesh->subMeshes.empty()) {
                it.firstIndex = 0;
                it.indexCount = gm->indexCount;
            } else {
                it.firstIndex = std::min(mesh->subMeshes[s].firstIndex, gm->indexCount);
                it.indexCount = std::min(mesh->subMeshes[s].indexCount, gm->indexCount - it.firstIndex);
            }
            if (!it.indexCount) continue;
            for (int pass = 0; pass < mat->shader->passCount(); ++pass) {
                it.program = ctx_.res.program(mat->shader, pass, p.litVariant);
                if (!it.program) continue;
                const ShaderPass& sp = mat->shader->passes[static_cast<size_t>(pass)];
                it.state = {sp.blend, sp.zWrite, sp.zTest, sp.cull};
                (it.queue >= 2500 ? transparent : opaque).push_back(it);
            }
        }
    }
    std::sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        return a.distance < b.distance;
    });
}

void ObjectPass::draw(CameraPass& p, const std::vector<DrawItem>& items) {
    for (const DrawItem& it : items) draw(p, it);
}

void ObjectPass::draw(CameraPass& p, const DrawItem& it) {
    if (!ctx_.bindProgram(p, *it.program)) return;
    ctx_.useMaterial(*it.program, *it.material);
    ctx_.res.apply(it.state, p.target.flip);
    Program& prog = *it.program;
    if (prog.model >= 0) glUniformMatrix4fv(prog.model, 1, GL_FALSE, glm::value_ptr(it.model));
    if (prog.mvp >= 0) glUniformMatrix4fv(prog.mvp, 1, GL_FALSE, glm::value_ptr(p.viewProj * it.model));
    if (prog.normalMatrix >= 0) {
        const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(it.model)));
        glUniformMatrix3fv(prog.normalMatrix, 1, GL_FALSE, glm::value_ptr(n));
    }
    if (prog.shadowParams >= 0 && p.shadows && ctx_.shadow.ready)
        glUniform4f(prog.shadowParams, ctx_.shadow.strength, 1.0f / static_cast<float>(std::max(ctx_.shadow.size, 1)), ctx_.shadow.soft ? 1.0f : 0.0f,
                    it.receiveShadows ? 1.0f : 0.0f);
    glBindVertexArray(it.mesh->vao);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(it.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(it.firstIndex) * 4));
    ++ctx_.stats.drawCalls;
    ctx_.stats.triangles += it.indexCount / 3;
    if (p.viewport[2] * p.viewport[3] > 256 * 256) ctx_.submitted(it.indexCount / 3); // not the reflection faces
}

void ObjectPass::drawSkidMarks(CameraPass& p, SkidMarks& sk, const std::shared_ptr<Material>& mat) {
    const std::shared_ptr<Mesh>& m = sk.mesh();
    GpuMesh* gm = ctx_.res.mesh(m);
    if (!gm || !gm->indexCount) return;
    if (!mat || !mat->shader) return;
    DrawItem it;
    it.mesh = gm;
    it.material = mat.get();
    it.indexCount = gm->indexCount;
    it.program = ctx_.res.program(mat->shader, 0);
    if (!it.program) return;
    const ShaderPass& sp = mat->shader->passes[0];
    it.state = {sp.blend, sp.zWrite, sp.zTest, sp.cull};
    draw(p, it);
}

} // namespace rb
