// The sky dome and the sun's disc.
#include "engine/gl/sky_pass.h"

#include "platform/scene.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace rb {

SkyPass::Dome SkyPass::makeDome(int cols) {
    // Sky dome: unit directions from 90 degrees below the horizon to the zenith, with a seam column
    // so the panorama's u runs 0..1 around without wrapping inside a triangle.
    const float elev[] = {-90, -40, -15, -5, 0, 4, 9, 15, 22, 30, 40, 52, 65, 78, 90};
    const int rings = static_cast<int>(std::size(elev));
    std::vector<GpuVertex> dv;
    for (int r = 0; r < rings; ++r)
        for (int c = 0; c <= cols; ++c) {
            const float th = -3.14159265f + 6.2831853f * static_cast<float>(c) / static_cast<float>(cols), el = glm::radians(elev[r]);
            const Vec3 d(std::cos(el) * std::sin(th), std::sin(el), std::cos(el) * std::cos(th));
            // Rows stop a hair short of the panorama's bottom edge, which would blend with its top.
            const float v = 0.002f + 0.996f * (1.0f - std::max(d.y, 0.0f));
            dv.push_back({d.x, d.y, d.z, d.x, d.y, d.z, static_cast<float>(c) / static_cast<float>(cols), v, 255, 255, 255, 255});
        }
    std::vector<uint32_t> di;
    for (int r = 0; r + 1 < rings; ++r)
        for (int c = 0; c < cols; ++c) {
            const uint32_t a = static_cast<uint32_t>(r * (cols + 1) + c), b = a + 1, cc = a + static_cast<uint32_t>(cols + 1), d = cc + 1;
            di.insert(di.end(), {a, cc, b, b, cc, d});
        }
    Dome dome;
    glGenVertexArrays(1, &dome.vao);
    glGenBuffers(1, &dome.vbo);
    glGenBuffers(1, &dome.ibo);
    glBindVertexArray(dome.vao);
    glBindBuffer(GL_ARRAY_BUFFER, dome.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(dv.size() * sizeof(GpuVertex)), dv.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, dome.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(di.size() * 4), di.data(), GL_STATIC_DRAW);
    bindGpuVertexLayout();
    dome.indices = static_cast<GLsizei>(di.size());
    glBindVertexArray(0);
    return dome;
}

SkyPass::SkyPass(DrawContext& ctx) : ctx_(ctx), dome_(makeDome(48)), coarseDome_(makeDome(16)) {
    material_ = std::make_shared<Material>(Shader::find("Skybox/Hemisphere"));
}

SkyPass::~SkyPass() {
    for (Dome* d : {&dome_, &coarseDome_}) {
        glDeleteVertexArrays(1, &d->vao);
        GLuint bufs[] = {d->vbo, d->ibo};
        glDeleteBuffers(2, bufs);
    }
}

void SkyPass::draw(CameraPass& p) {
    const RenderSettings* s = ctx_.list.settings.get();
    std::shared_ptr<Material> mat = s && s->skybox ? s->skybox : material_;
    if (!mat->shader) return;
    if (auto t = mat->mainTexture()) ctx_.res.setMipmaps(*t, false); // stretched over the sky: magnified
    for (int pass = 0; pass < std::min(2, mat->shader->passCount()); ++pass) {
        Program* prog = ctx_.res.program(mat->shader, pass);
        if (!prog) continue;
        ctx_.bindProgram(p, *prog);
        if (ctx_.currentMaterial != mat.get()) {
            ctx_.bindMaterial(*prog, *mat, nullptr);
            ctx_.currentMaterial = mat.get();
        }
        const ShaderPass& sp = mat->shader->passes[static_cast<size_t>(pass)];
        ctx_.res.apply({sp.blend, false, true, CullMode::Off}, p.target.flip);
        if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(Mat4(1)));
        if (pass == 0) {
            // Columns of 22.5 degrees in a texture picture of 128 pixels or fewer: a face of 90
            // degrees spans four of them.
            const Dome& dome = p.smallPicture() ? coarseDome_ : dome_;
            glBindVertexArray(dome.vao);
            glDrawElements(GL_TRIANGLES, dome.indices, GL_UNSIGNED_INT, nullptr);
        } else {
            // The sun's disc: a small quad around the direction it shines from.
            if (glm::dot(p.sunColor, p.sunColor) <= 0) break;
            const Vec3 c = -p.sunDir;
            const float size = 0.03f * std::max(mat->getFloat("_SunSize"), 0.05f);
            // Not where the view does not reach it (most of a reflection's six faces): the disc is
            // within `size` of its direction, the view within the angle to its corners.
            const float sx = std::fabs(p.proj[0][0]), sy = std::fabs(p.proj[1][1]); // flipped targets turn y over
            if (!p.orthographic && sx > 0 && sy > 0) {
                const float corner = std::atan(std::hypot(1 / sx, 1 / sy));
                if (glm::dot(c, p.camForward) < std::cos(std::min(corner + 2 * size, glm::pi<float>()))) break;
            }
            const Vec3 right = glm::normalize(glm::cross(std::fabs(c.y) > 0.99f ? Vec3(1, 0, 0) : kWorldUp, c));
            const Vec3 up = glm::cross(c, right);
            const Vec3 q[4] = {c - (right + up) * size, c + (right - up) * size, c + (right + up) * size, c - (right - up) * size};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            GpuVertex v[4];
            for (int k = 0; k < 4; ++k) v[k] = {q[k].x, q[k].y, q[k].z, 0, 0, 1, uv[k][0], uv[k][1], 255, 255, 255, 255};
            ctx_.drawStreamed(v, 1);
        }
        ++ctx_.stats.drawCalls;
    }
}

} // namespace rb
