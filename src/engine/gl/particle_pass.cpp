// Particle systems as streamed camera-facing quads.
#include "engine/gl/particle_pass.h"

#include "platform/scene.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace rb {

// Each system's particles become quads in world space, built on the CPU in scratch_ and sent in
// one streamed draw. draw() uses the system's own material or else asks material() for a built-in
// one, kept in materials_ by texture address and blend flag. The shader's first pass decides both
// the render state and whether the particles are sorted.
std::shared_ptr<Material> ParticlePass::material(const std::shared_ptr<Texture>& texture, bool additive) {
    const auto key = std::make_pair(static_cast<const Texture*>(texture.get()), additive);
    // A hit counts only while the material still holds this very texture; otherwise the entry is
    // replaced, so a key occurs at most once. The loop must stop after the erase, which
    // invalidates its iterator.
    for (auto it = materials_.begin(); it != materials_.end(); ++it)
        if (it->first == key) {
            if (it->second->mainTexture() == texture) return it->second;
            materials_.erase(it); // the texture at that address changed
            break;
        }
    auto m = std::make_shared<Material>(Shader::find(additive ? "Particles/Additive" : "Particles/Alpha Blended"));
    m->setMainTexture(texture);
    materials_.push_back({key, m});
    return m;
}

void ParticlePass::draw(CameraPass& p, ParticleSystem& ps) {
    const auto& parts = ps.particles();
    // Particles past the stream's capacity are dropped in storage order, before any sorting.
    const size_t n = std::min(parts.size(), ctx_.streamCapacity());
    if (!n) return;
    std::shared_ptr<Material> mat = ps.material ? ps.material : material(ps.texture, ps.additive);
    if (!mat || !mat->shader) return;
    Program* prog = ctx_.res.program(mat->shader, 0);
    if (!prog) return;
    const bool local = ps.simulationSpace == ParticleSpace::Local;
    const Mat4 toWorld = local ? ps.transform().localToWorldMatrix() : Mat4(1);
    // Alpha-blended sprites are drawn far to near.
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    const ShaderPass& sp = mat->shader->passes[0];
    if (sp.blend == BlendMode::Alpha) {
        std::vector<float> dist(n);
        for (size_t i = 0; i < n; ++i) {
            const Vec3 w = local ? Vec3(toWorld * Vec4(parts[i].position, 1)) : parts[i].position;
            // Depth along the view direction, not straight-line distance; it needs world
            // positions, so local ones are transformed first.
            dist[i] = glm::dot(w - p.camPos, p.camForward);
        }
        // Only indices are sorted; the system's particles stay where they are.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return dist[a] > dist[b]; });
    }
    scratch_.resize(n * 4);
    for (size_t qi = 0; qi < n; ++qi) {
        const Particle& pt = parts[order[qi]];
        // Share of life spent, 0 to 1; the floor keeps a zero lifetime from dividing by zero.
        const float t = std::clamp(pt.age / std::max(pt.lifetime, 0.0001f), 0.0f, 1.0f);
        // endSize is a factor on the starting size, and the result is half a side: size 2 with
        // endSize 3 at t 0.5 gives 2, a quad 4 across.
        const float size = pt.size * (1 + (ps.endSize - 1) * t) * 0.5f;
        const Color c{pt.color.r + (ps.endColor.r - pt.color.r) * t, pt.color.g + (ps.endColor.g - pt.color.g) * t,
                      pt.color.b + (ps.endColor.b - pt.color.b) * t, pt.color.a + (ps.endColor.a - pt.color.a) * t};
        // Clamped before the cast, as a float outside the byte's range has no defined conversion;
        // 0.5 truncates to 127.
        const uint8_t r = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255), g = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255);
        const uint8_t b = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255), a = static_cast<uint8_t>(std::clamp(c.a, 0.0f, 1.0f) * 255);
        const Vec3 w = local ? Vec3(toWorld * Vec4(pt.position, 1)) : pt.position;
        const float rad = glm::radians(pt.rotation), cr = std::cos(rad), sr = std::sin(rad);
        // The camera's axes turned by the particle's rotation: at 90 degrees R points along camUp
        // and U against camRight. A local system's transform moves the centre only, so its scale
        // does not change the quad's size.
        const Vec3 R = (p.camRight * cr + p.camUp * sr) * size, U = (p.camUp * cr - p.camRight * sr) * size;
        const Vec3 corners[4] = {w - R - U, w + R - U, w + R + U, w - R + U};
        const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int k = 0; k < 4; ++k)
            scratch_[qi * 4 + static_cast<size_t>(k)] = {corners[k].x, corners[k].y, corners[k].z, 0, 1, 0, uvs[k][0], uvs[k][1], r, g, b, a};
    }
    ctx_.bindProgram(p, *prog);
    if (ctx_.currentMaterial != mat.get()) {
        ctx_.bindMaterial(*prog, *mat, nullptr);
        ctx_.currentMaterial = mat.get();
    }
    ctx_.res.apply({sp.blend, sp.zWrite, sp.zTest, sp.cull}, p.target.flip);
    // The corners are already in world space, so the model matrix is identity and the MVP is
    // viewProj alone.
    const Mat4 identity(1);
    if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(identity));
    if (prog->mvp >= 0) glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(p.viewProj));
    ctx_.drawStreamed(scratch_.data(), n);
    ++ctx_.stats.drawCalls;
    ctx_.stats.particles += static_cast<int>(n);
    ctx_.stats.triangles += static_cast<long>(n * 2);
}

} // namespace rb
