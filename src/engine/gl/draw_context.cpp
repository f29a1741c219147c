// The state every pass of the GL renderer shares: bound program, material and textures, the
// camera pass's uniforms, and the unit and streamed quads.
#include "engine/gl/draw_context.h"

#include "engine/core/engine_core.h"
#include "platform/time.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace rb {

namespace {
// Keeps the GL state that drawing code shares and skips work that is already done. A draw first
// binds its program, which uploads the camera values once per pass, then its material, which fills
// the remaining uniforms and texture units, and then draws the mesh or one of the quads here.
// Remembered program, material and texture bindings decide what can be skipped, so GL calls made
// around this class must be matched by resetting them. Free helpers build view matrices and test
// spheres and boxes against frustum planes. Everything that touches GL needs the context to be
// current.
constexpr size_t kMaxStreamQuads = 16384;
} // namespace

// A point is inside the clip volume when -w <= x <= w, and likewise for y and z. Each pair of
// planes is therefore the matrix's last row plus and minus another row, with normals pointing
// inwards. GLM indexes by column first, so the rows are gathered by hand.
void extractPlanes(const Mat4& m, Vec4 planes[6]) {
    const Vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const Vec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const Vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const Vec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    planes[0] = r3 + r0;
    planes[1] = r3 - r0;
    planes[2] = r3 + r1;
    planes[3] = r3 - r1;
    planes[4] = r3 + r2;
    planes[5] = r3 - r2;
    // Dividing all four components by the normal's length turns the plane equation into a true
    // distance, which sphereVisible compares with a radius. A normal of length 2 with w = 6
    // becomes a unit normal with w = 3.
    for (int i = 0; i < 6; ++i) planes[i] /= glm::length(Vec3(planes[i]));
}

// Rejects a sphere only when it lies wholly behind one plane. One near a frustum corner can pass
// though it is outside, which costs a draw but never drops a visible object.
bool sphereVisible(const Vec4 planes[6], Vec3 c, float r) {
    for (int i = 0; i < 6; ++i)
        if (glm::dot(Vec3(planes[i]), c) + planes[i].w < -r) return false;
    return true;
}

bool boxVisible(const Vec4 planes[6], Vec3 mn, Vec3 mx) {
    for (int i = 0; i < 6; ++i) {
        const Vec3 n(planes[i]);
        // Picks the box corner farthest along the plane's normal; if even that one is behind, the
        // whole box is. For n = (1, -1, 0) it is (mx.x, mn.y, mx.z).
        const Vec3 p(n.x >= 0 ? mx.x : mn.x, n.y >= 0 ? mx.y : mn.y, n.z >= 0 ? mx.z : mn.z);
        if (glm::dot(n, p) + planes[i].w < 0) return false;
    }
    return true;
}

// The inverse pose takes world points into camera space, where forward is +Z. The z flip then
// suits GL, which looks down -Z: a point 5 units ahead ends at z = -5. The flip also mirrors the
// space, so it reverses the apparent winding of triangles.
Mat4 viewFromPose(Vec3 position, Quat rotation) {
    const Mat4 world = glm::translate(Mat4(1), position) * glm::mat4_cast(rotation);
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(world);
}

// Bilinear, edges clamped: for the bound 2D texture of a render target (scene picture, shadow map).
void linearClampSampling() {
    // GL's default minifying filter expects mipmaps; a target with a single level would be
    // incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The matrix maps the shadow box to 0..1, so the radius is scaled to the same units: 5 in a box of
// 50 becomes 0.1, and a centre at x = -0.05 still counts. Depth is not tested, and there is no
// division by w, so the matrix must be affine.
bool ShadowUniforms::inBox(Vec3 centre, float radius) const {
    const Vec4 c = matrix * Vec4(centre, 1);
    const float r = radius / std::max(boxSize, 0.001f);
    return c.x + r >= 0 && c.x - r <= 1 && c.y + r >= 0 && c.y - r <= 1;
}

DrawContext::DrawContext(EngineCore& engineCore, GlResources& resources, const Graphics& graphics)
    : engine(engineCore), res(resources), graphics_(graphics) {
    defaultMaterial = std::make_shared<Material>(Shader::find("Standard"));
    // Unit quad for blits and the sky: positions and uvs 0..1.
    const GpuVertex quad[6] = {
        {0, 0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255}, {1, 0, 0, 0, 0, 1, 1, 0, 255, 255, 255, 255}, {1, 1, 0, 0, 0, 1, 1, 1, 255, 255, 255, 255},
        {0, 0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255}, {1, 1, 0, 0, 0, 1, 1, 1, 255, 255, 255, 255}, {0, 1, 0, 0, 0, 1, 0, 1, 255, 255, 255, 255},
    };
    glGenVertexArrays(1, &quadVao_);
    glGenBuffers(1, &quadVbo_);
    glBindVertexArray(quadVao_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    bindGpuVertexLayout();

    // Streamed quads (particles, viewport quads) with a fixed quad index pattern.
    glGenVertexArrays(1, &streamVao_);
    glGenBuffers(1, &streamVbo_);
    glGenBuffers(1, &streamIbo_);
    glBindVertexArray(streamVao_);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    // The index buffer binding is stored in the bound vertex array, so streamVao_ must be bound
    // before this line and stay bound until the indices are uploaded.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo_);
    bindGpuVertexLayout();
    std::vector<uint32_t> idx;
    idx.reserve(kMaxStreamQuads * 6);
    // Two triangles share each quad's first and third corners: quad 1 gives 4, 5, 6 and 4, 6, 7.
    // The pattern never changes, so only vertices are streamed later.
    for (uint32_t q = 0; q < kMaxStreamQuads; ++q) idx.insert(idx.end(), {q * 4, q * 4 + 1, q * 4 + 2, q * 4, q * 4 + 2, q * 4 + 3});
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
    streamQuads_ = kMaxStreamQuads;
    // Unbinding keeps a later index buffer bind from replacing the one stored in streamVao_.
    glBindVertexArray(0);
}

// Keeps the CPU from running far ahead of the GPU. Once enough triangles have gathered, it sets a
// fence, flushes, and waits for the fence of the batch before, so about one batch stays in flight.
// The count restarts at 0 with no carry: two calls of 2000 trigger one flush.
void DrawContext::submitted(long triangles) {
    constexpr long kFlushTriangles = 3500;
    sinceFlush_ += triangles;
    if (sinceFlush_ < kFlushTriangles) return;
    sinceFlush_ = 0;
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    if (flushed_) {
        // Waits at most one second (the timeout is in nanoseconds) and then goes on whatever the
        // result, so a stalled GPU cannot hang this call forever.
        glClientWaitSync(flushed_, 0, 1'000'000'000);
        glDeleteSync(flushed_);
    }
    flushed_ = fence;
}

DrawContext::~DrawContext() {
    if (flushed_) glDeleteSync(flushed_);
    GLuint vaos[] = {quadVao_, streamVao_};
    glDeleteVertexArrays(2, vaos);
    GLuint bufs[] = {quadVbo_, streamVbo_, streamIbo_};
    glDeleteBuffers(3, bufs);
}

// Call this after textures were bound or deleted without bindTexture; otherwise a matching cached
// name would make it skip a bind that is needed.
void DrawContext::forgetTextures() {
    for (GLuint& b : boundTextures_) b = 0;
}

// Compares the target as well as the name. On a hit the active texture unit is not changed, so
// callers must not assume that unit is active afterwards.
void DrawContext::bindTexture(int unit, GLenum target, GLuint texture) {
    if (boundTextures_[unit] == texture && boundTargets_[unit] == target) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
    boundTextures_[unit] = texture;
    boundTargets_[unit] = target;
}

bool DrawContext::bindProgram(CameraPass& p, Program& prog) {
    if (currentProgram != &prog) {
        glUseProgram(prog.id);
        currentProgram = &prog;
        // Uniform values belong to a program, so the last material's values do not carry over.
        // Clearing this makes useMaterial upload again.
        currentMaterial = nullptr;
    }
    // Camera uniforms go up once per program and pass. Changes to the pass or the shadow state
    // after that first bind reach this program only with a new stamp.
    if (prog.passStamp == p.stamp) return true;
    prog.passStamp = p.stamp;
    auto m4 = [](GLint loc, const Mat4& m) {
        if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(m));
    };
    auto v3 = [](GLint loc, Vec3 v) {
        if (loc >= 0) glUniform3f(loc, v.x, v.y, v.z);
    };
    auto v4 = [](GLint loc, Vec4 v) {
        if (loc >= 0) glUniform4f(loc, v.x, v.y, v.z, v.w);
    };
    m4(prog.view, p.view);
    m4(prog.proj, p.proj);
    m4(prog.viewProj, p.viewProj);
    m4(prog.invViewProj, p.invViewProj);
    v3(prog.cameraPos, p.camPos);
    v3(prog.sunDir, p.sunDir);
    v3(prog.sunColor, p.sunColor);
    v3(prog.ambientSky, p.ambientSky);
    v3(prog.ambientGround, p.ambientGround);
    v3(prog.fogColor, p.fogColor);
    v4(prog.fogParams, p.fogParams);
    const float t = engine.time().time();
    // Gives shaders ready-made speeds: at t = 10 the vector is (0.5, 10, 20, 30).
    v4(prog.time, Vec4(t / 20, t, t * 2, t * 3));
    m4(prog.shadowMatrix, shadow.matrix);
    // Strength 0 stands for no shadows, so the shader needs no separate switch. The second value
    // is the size of one shadow map texel, 1/2048 for a 2048 map, and 0 when there is no map size.
    v4(prog.shadowParams, Vec4(p.shadows && shadow.ready ? shadow.strength : 0.0f, shadow.size > 0 ? 1.0f / static_cast<float>(shadow.size) : 0.0f,
                               shadow.soft ? 1.0f : 0.0f, 1.0f));
    // Uploaded even when zero, so that lights left from an earlier pass are not used; the arrays
    // below are then skipped.
    if (prog.pointCount >= 0) glUniform1i(prog.pointCount, p.pointCount);
    if (prog.pointPos >= 0 && p.pointCount > 0) glUniform4fv(prog.pointPos, p.pointCount, glm::value_ptr(p.pointPos[0]));
    if (prog.pointColor >= 0 && p.pointCount > 0) glUniform4fv(prog.pointColor, p.pointCount, glm::value_ptr(p.pointColor[0]));
    return true;
}

// Fills each material uniform the program has, trying the material first and the renderer's
// globals after it. The program must already be bound, since glUniform calls act on the current
// one. A non-null mainTex replaces "_MainTex" for this call, even if it points to an empty
// texture, which then ends in the default.
void DrawContext::bindMaterial(Program& prog, const Material& mat, const std::shared_ptr<Texture>* mainTex) {
    const Shader* shader = mat.shader.get();
    auto textureFor = [&](const std::string& name) -> std::shared_ptr<Texture> {
        if (mainTex && name == "_MainTex") return *mainTex;
        if (auto it = mat.textures.find(name); it != mat.textures.end() && it->second) return it->second;
        return graphics_.globalTexture(name);
    };
    for (const UniformInfo& u : prog.materialUniforms) {
        switch (u.type) {
        case GL_SAMPLER_2D: {
            auto t = textureFor(u.name);
            GLuint id = 0;
            // A cube render texture cannot be bound to a 2D target, so it is treated as missing
            // and the default below takes its place.
            if (t && !(dynamic_cast<RenderTexture*>(t.get()) && static_cast<RenderTexture*>(t.get())->isCube())) id = res.texture(t);
            if (!id) {
                const ShaderProperty* sp = shader ? shader->property(u.name) : nullptr;
                const std::string def = sp ? sp->defaultTexture : "white";
                // A default name other than "black" or "grey" ends up white.
                id = def == "black" ? res.blackTexture() : def == "grey" ? res.greyTexture() : res.whiteTexture();
            }
            bindTexture(u.unit, GL_TEXTURE_2D, id);
            break;
        }
        case GL_SAMPLER_CUBE: bindTexture(u.unit, GL_TEXTURE_CUBE_MAP, res.cubeTexture(textureFor(u.name))); break;
        case GL_FLOAT: {
            float v = 0;
            if (auto it = mat.floats.find(u.name); it != mat.floats.end()) v = it->second;
            else v = graphics_.globalFloat(u.name);
            glUniform1f(u.location, v);
            break;
        }
        case GL_INT: {
            float v = mat.getFloat(u.name);
            glUniform1i(u.location, static_cast<int>(v));
            break;
        }
        case GL_FLOAT_VEC2:
        case GL_FLOAT_VEC3:
        case GL_FLOAT_VEC4: {
            Vec4 v(0);
            // A texel-size uniform is computed from its texture and not looked up: 512 x 256 gives
            // (1/512, 1/256, 512, 256), and a missing texture gives all ones. For other vectors a
            // colour entry wins over a vector entry of the same name.
            if (!u.texelSizeOf.empty()) {
                auto t = textureFor(u.texelSizeOf);
                const float w = t ? static_cast<float>(std::max(t->width, 1)) : 1.0f, h = t ? static_cast<float>(std::max(t->height, 1)) : 1.0f;
                v = Vec4(1 / w, 1 / h, w, h);
            } else if (auto c = mat.colors.find(u.name); c != mat.colors.end()) v = Vec4(c->second.r, c->second.g, c->second.b, c->second.a);
            else if (auto vv = mat.vectors.find(u.name); vv != mat.vectors.end()) v = vv->second;
            else {
                const Color g = graphics_.globalColor(u.name);
                v = Vec4(g.r, g.g, g.b, g.a);
            }
            if (u.type == GL_FLOAT_VEC2) glUniform2f(u.location, v.x, v.y);
            else if (u.type == GL_FLOAT_VEC3) glUniform3f(u.location, v.x, v.y, v.z);
            else glUniform4f(u.location, v.x, v.y, v.z, v.w);
            break;
        }
        default: break;
        }
    }
}

// Materials are compared by address, so edits to the current one are not uploaded until
// currentMaterial is cleared or another material is used.
void DrawContext::useMaterial(Program& prog, const Material& mat) {
    if (currentMaterial == &mat) return;
    bindMaterial(prog, mat, nullptr);
    currentMaterial = &mat;
}

void DrawContext::drawUnitQuad() {
    glBindVertexArray(quadVao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    ++stats.drawCalls;
}

void DrawContext::drawUvQuad(const Program& prog, bool flip, Vec2 uvMin, Vec2 uvMax) {
    Mat4 unit = glm::ortho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    // Applied after the projection, so y = 0 lands at +1 instead of -1 and the picture turns
    // upside down. It also reverses the quad's winding, which matters if face culling is on.
    if (flip) unit = glm::scale(Mat4(1), Vec3(1, -1, 1)) * unit;
    if (prog.mvp >= 0) glUniformMatrix4fv(prog.mvp, 1, GL_FALSE, glm::value_ptr(unit));
    if (prog.model >= 0) glUniformMatrix4fv(prog.model, 1, GL_FALSE, glm::value_ptr(Mat4(1)));
    const GpuVertex v[4] = {
        {0, 0, 0, 0, 0, 1, uvMin.x, uvMin.y, 255, 255, 255, 255},
        {1, 0, 0, 0, 0, 1, uvMax.x, uvMin.y, 255, 255, 255, 255},
        {1, 1, 0, 0, 0, 1, uvMax.x, uvMax.y, 255, 255, 255, 255},
        {0, 1, 0, 0, 0, 1, uvMin.x, uvMax.y, 255, 255, 255, 255},
    };
    drawStreamed(v, 1);
    // Counted here because drawStreamed leaves the statistics to its callers.
    ++stats.drawCalls;
    glBindVertexArray(0);
}

// Expects four vertices per quad, in order around its edge, and no more than kMaxStreamQuads
// quads, as the index buffer covers only that many.
void DrawContext::drawStreamed(const GpuVertex* vertices, size_t quads) {
    glBindVertexArray(streamVao_);
    // Unlike the index buffer, the array buffer binding is not part of the vertex array, so it has
    // to be set before the upload.
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    // Giving the buffer new storage each time lets the driver keep the old data for draws still in
    // flight instead of waiting for them.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads * 4 * sizeof(GpuVertex)), vertices, GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
}

} // namespace rb
