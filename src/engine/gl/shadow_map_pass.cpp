// The sun's shadow map: the light's box around the near part of the main camera's view, casters
// drawn depth-only with their simplest stand-ins, then the terrain.
#include "engine/gl/shadow_map_pass.h"

#include "engine/core/engine_core.h"
#include "engine/gl/terrain_pass.h"
#include "platform/scene.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace rb {

namespace {

const char* kShadowVertex = R"(
void main() { gl_Position = rb_MVP * vec4(a_position, 1.0); }
)";
const char* kShadowFragment = R"(
void main() { fragColor = vec4(1.0); }
)";
// Shadow casters with see-through parts (leaves): texels under the material's cutoff cast nothing.
const char* kCutoutShadowVertex = R"(
out vec2 v_uv;
out float v_alpha;
void main() {
    v_uv = a_uv;
    v_alpha = a_color.a;
    gl_Position = rb_MVP * vec4(a_position, 1.0);
}
)";
const char* kCutoutShadowFragment = R"(
in vec2 v_uv;
in float v_alpha;
uniform sampler2D u_texture;
uniform float u_cutoff;
uniform float u_alpha;
void main() {
    if (texture(u_texture, v_uv).a * v_alpha * u_alpha < u_cutoff) discard;
    fragColor = vec4(1.0);
}
)";

// Each ground layer's brightness pattern, relative to its mean and halved (0.5 = the mean), in one

} // namespace

ShadowMapPass::ShadowMapPass(DrawContext& ctx, TerrainPass& terrain) : ctx_(ctx), terrain_(terrain) {
    program_ = ctx_.res.compile("shadow caster", kShadowVertex, kShadowFragment);
    cutoutProgram_ = ctx_.res.compile("cutout shadow caster", kCutoutShadowVertex, kCutoutShadowFragment);
    if (cutoutProgram_ && !cutoutProgram_->failed) {
        cutoutCutoff_ = glGetUniformLocation(cutoutProgram_->id, "u_cutoff");
        cutoutAlpha_ = glGetUniformLocation(cutoutProgram_->id, "u_alpha");
    }
}

ShadowMapPass::~ShadowMapPass() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
}

void ShadowMapPass::update(Camera& camera) {
    const QualityPreset& q = ctx_.engine.quality().current();
    const RenderSettings* settings = ctx_.list.settings.get();
    const Light* sun = settings && settings->sun ? settings->sun.get() : nullptr;
    if (!sun)
        for (auto& lr : ctx_.list.lights)
            if (const Light* l = lr.get();
                l && l->isActiveAndEnabled() && l->type == LightType::Directional && (!sun || l->intensity > sun->intensity))
                sun = l;
    if (!sun || !sun->isActiveAndEnabled() || sun->shadows == LightShadows::None) return;
    if (ctx_.shadow.size != q.shadowMapSize) {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (texture_) glDeleteTextures(1, &texture_);
        ctx_.shadow.size = q.shadowMapSize;
        glGenTextures(1, &texture_);
        glActiveTexture(GL_TEXTURE0 + GlResources::kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, ctx_.shadow.size, ctx_.shadow.size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        linearClampSampling();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture_, 0);
        GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    }
    // The light's box around the part of the view the shadow distance covers: the frustum slice's
    // corners in light space, squared up, with room towards the sun for casters above it.
    const Transform& ct = camera.transform();
    const float near = camera.nearClipPlane, far = std::min(q.shadowDistance, camera.farClipPlane);
    const float tanY = std::tan(glm::radians(camera.fieldOfView) * 0.5f), tanX = tanY * camera.aspect();
    const Vec3 dir = glm::normalize(sun->transform().forward());
    const Quat rot = lookRotation(dir, std::fabs(dir.y) > 0.99f ? Vec3(0, 0, 1) : kWorldUp);
    const Quat toLight = glm::inverse(rot);
    Vec3 lo(1e30f), hi(-1e30f);
    for (float d : {near, far})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                const Vec3 corner = ct.position() + ct.rotation() * Vec3(sx * tanX * d, sy * tanY * d, d);
                const Vec3 l = toLight * corner;
                lo = glm::min(lo, l);
                hi = glm::max(hi, l);
            }
    // The box's size moves in steps of 8 m, so texels keep their size while the camera turns a
    // little; the centre snaps to whole texels so edges do not crawl as it moves.
    const float size = std::ceil(std::max(hi.x - lo.x, hi.y - lo.y) / 8.0f + 0.01f) * 8.0f;
    const float texel = size / static_cast<float>(ctx_.shadow.size);
    Vec3 centre = (lo + hi) * 0.5f;
    centre.x = std::floor(centre.x / texel) * texel;
    centre.y = std::floor(centre.y / texel) * texel;
    constexpr float kCasterReach = 60.0f; // casters this far towards the sun from the slice still count
    const float half = size * 0.5f;
    const Vec3 eye = rot * Vec3(centre.x, centre.y, lo.z - kCasterReach);
    const Mat4 view = viewFromPose(eye, rot);
    const Mat4 proj = glm::ortho(-half, half, -half, half, 0.0f, hi.z - lo.z + kCasterReach + 1.0f);
    const Mat4 lightViewProj = proj * view;
    const Mat4 bias = glm::translate(Mat4(1), Vec3(0.5f)) * glm::scale(Mat4(1), Vec3(0.5f));
    ctx_.shadow.matrix = bias * lightViewProj;
    ctx_.shadow.boxSize = size;
    ctx_.shadow.strength = std::clamp(sun->shadowStrength, 0.0f, 1.0f);
    // Four filtered taps cost four times one: soft edges only at the most detailed level.
    ctx_.shadow.soft = sun->shadows == LightShadows::Soft && ctx_.engine.quality().level() >= ctx_.engine.quality().count() - 1;
    const Vec3 snapped = rot * centre;

    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, ctx_.shadow.size, ctx_.shadow.size);
    glDisable(GL_SCISSOR_TEST);
    ctx_.res.invalidateState();
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(2.0f, 4.0f);
    drawCasters(lightViewProj, snapped);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ctx_.shadow.ready = true;
    camera_ = &camera;
    glFlush(); // rasterised while the cameras are set up
}

void ShadowMapPass::drawCasters(const Mat4& lightViewProj, const Vec3& focus) {
    if (!program_ || program_->failed) return;
    // Leaves with holes in their texture cast dappled shadows at the most detailed level; below it
    // they cast solid ones (a texture read and a discard per shadow-map pixel are dear in software).
    const bool cutouts = cutoutProgram_ && !cutoutProgram_->failed && ctx_.engine.quality().level() >= ctx_.engine.quality().count() - 1;
    Program* bound = nullptr;
    auto use = [&](Program* prog) {
        if (bound == prog) return;
        glUseProgram(prog->id);
        bound = ctx_.currentProgram = prog;
        ctx_.currentMaterial = nullptr;
    };
    Vec4 planes[6];
    extractPlanes(lightViewProj, planes);
    for (auto& rr : ctx_.list.renderers) {
        MeshRenderer* r = rr.renderer.get();
        MeshFilter* f = rr.filter.get();
        if (!r || !f || !r->castShadows || !r->isActiveAndEnabled()) continue;
        Mesh* mesh = f->current();
        if (!mesh || mesh->vertexCount() == 0) continue;
        const Mat4 model = r->transform().localToWorldMatrix();
        const Vec3 c = Vec3(model * Vec4(mesh->bounds.center, 1));
        const float scale = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
        const float rad = glm::length(mesh->bounds.extents) * scale;
        if (!sphereVisible(planes, c, rad)) continue;
        // A silhouette is all a shadow shows: the simplest stand-in casts it, also for a dented
        // body (a dent is a few centimetres, under a texel of the map).
        const std::shared_ptr<Mesh>& meshPtr = f->simplestStandIn();
        if (!meshPtr || meshPtr->vertexCount() == 0) continue;
        GpuMesh* gm = ctx_.res.mesh(meshPtr);
        if (!gm || !gm->indexCount) continue;
        const Mat4 mvp = lightViewProj * model;
        glBindVertexArray(gm->vao);
        // Submesh by submesh: each casts as its material says (not at all when transparent).
        const size_t subCount = std::max<size_t>(1, meshPtr->subMeshes.size());
        for (size_t sIndex = 0; sIndex < subCount; ++sIndex) {
            const auto& mat = r->materials.empty() ? ctx_.defaultMaterial : r->materials[std::min(sIndex, r->materials.size() - 1)];
            if (!mat || !mat->shader || !mat->shader->castShadows || mat->queue() >= 2500) continue;
            uint32_t first = 0, count = gm->indexCount;
            if (!meshPtr->subMeshes.empty()) {
                first = std::min(meshPtr->subMeshes[sIndex].firstIndex, gm->indexCount);
                count = std::min(meshPtr->subMeshes[sIndex].indexCount, gm->indexCount - first);
            }
            if (!count) continue;
            const bool cutout = cutouts && mat->shader->property("_Cutoff") && mat->mainTexture();
            Program* prog = cutout ? cutoutProgram_ : program_;
            use(prog);
            if (cutout) {
                ctx_.res.apply({BlendMode::Off, true, true, mat->shader->passes.empty() ? CullMode::Back : mat->shader->passes[0].cull}, false);
                ctx_.bindTexture(0, GL_TEXTURE_2D, ctx_.res.texture(mat->mainTexture()));
                glUniform1f(cutoutCutoff_, mat->getFloat("_Cutoff"));
                glUniform1f(cutoutAlpha_, mat->getColor("_Color").a);
            } else {
                ctx_.res.apply({BlendMode::Off, true, true, CullMode::Back}, false);
            }
            glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(mvp));
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, reinterpret_cast<void*>(static_cast<uintptr_t>(first) * 4));
            ++ctx_.stats.drawCalls;
            ctx_.stats.triangles += count / 3;
        }
    }
    use(program_);
    ctx_.res.apply({BlendMode::Off, true, true, CullMode::Back}, false);
    for (auto& tr : ctx_.list.terrains) {
        Terrain* t = tr.get();
        if (!t || !t->castShadows || !t->isActiveAndEnabled() || !t->terrainData) continue;
        CameraPass p;
        p.viewProj = lightViewProj;
        p.camPos = focus;
        p.farClip = 1e9f;
        extractPlanes(lightViewProj, p.planes);
        const Mat4 model = glm::translate(Mat4(1), t->transform().position());
        const Mat4 mvp = lightViewProj * model;
        glUniformMatrix4fv(program_->mvp, 1, GL_FALSE, glm::value_ptr(mvp));
        terrain_.drawCasters(p, *t, *program_);
    }
    glBindVertexArray(0);
}

} // namespace rb
