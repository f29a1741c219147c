// Uploads and caches: textures with mipmaps, render targets (2D and cube, 8-bit and half-float),
// interleaved meshes re-uploaded when their revision changes, programs and their uniform tables.
#include "engine/gl/gl_resources.h"

#include "engine/render/render_assets.h"
#include "engine/render/shader_library.h"
#include "platform/log.h"

#include <algorithm>
#include <cstring>

namespace rb {

namespace {
// The unit that rb_ShadowMap is set to once, in readUniforms(), right after linking. A material's
// own samplers are numbered from 0 and stop below kUploadUnit.
constexpr int kShadowUnit = 15;
// Uploads bind on a unit no material samples from, so they never disturb the renderer's bindings.
void uploadUnit() { glActiveTexture(GL_TEXTURE0 + GlResources::kUploadUnit); }
} // namespace

// Every step here is a GL call, so a context must be current on the thread. The small textures
// made here stand in wherever a caller has nothing to bind, which spares the draw code a special
// case.
GlResources::GlResources() {
    // compile() puts this string at the very start of each stage, because GLSL accepts nothing but
    // comments and blanks before the version line. GLES fragment shaders have no default float
    // precision, hence the extra lines there.
    if (epoxy_is_desktop_gl()) version_ = "#version 330 core\n";
    else version_ = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
    // Core in 4.1, and in every GLES; Mesa offers it on 3.3 through the ES2 compatibility extension.
    compilerReleasable_ = !epoxy_is_desktop_gl() || epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility");
    // texture() answers a null texture with the white one. A single texel is enough, since every
    // coordinate reads the same colour.
    white_ = solidTexture(255, 255, 255, 255);
    black_ = solidTexture(0, 0, 0, 0);
    grey_ = solidTexture(128, 128, 128, 255);
    // Handed out by cubeTexture() for a null texture or a render texture that is not a cube. All
    // six faces need the same size and format, or the cube counts as incomplete.
    glGenTextures(1, &blackCube_);
    uploadUnit();
    glBindTexture(GL_TEXTURE_CUBE_MAP, blackCube_);
    const uint8_t px[4] = {0, 0, 0, 0};
    for (int f = 0; f < 6; ++f) glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // The default minifying filter expects a mip chain. With one level only, the texture would be
    // incomplete and not sample properly, so the filter has to be set even for a single texel.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A depth texture that never shadows, bound while shadows are off (samplers must see a depth texture).
    glGenTextures(1, &dummyShadow_);
    uploadUnit();
    glBindTexture(GL_TEXTURE_2D, dummyShadow_);
    const float one = 1.0f;
    // The one texel holds the farthest depth. With the less-or-equal comparison set below, a
    // reference of 0.7 gives 0.7 <= 1, which passes and reads as lit.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    // Meshes without colours read this constant vertex colour.
    glVertexAttrib4f(kAttribColor, 1, 1, 1, 1);
}

// The context must still be current here, because the GL objects are deleted one by one. A program
// is owned either by programs_ or by internal_, never both: cacheProgram() clears the id in
// internal_ when it moves one over.
GlResources::~GlResources() {
    for (auto& [k, t] : textures_) freeTexture(t);
    for (auto& [k, m] : meshes_) freeMesh(m);
    for (auto& [k, p] : programs_)
        if (p.second.id) glDeleteProgram(p.second.id);
    for (auto& p : internal_)
        if (p->id) glDeleteProgram(p->id);
    GLuint t[] = {white_, black_, grey_, blackCube_, dummyShadow_};
    glDeleteTextures(5, t);
}

// Makes a one-texel texture that the caller owns; the constructor's three are deleted in the
// destructor.
GLuint GlResources::solidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    GLuint t;
    glGenTextures(1, &t);
    uploadUnit();
    glBindTexture(GL_TEXTURE_2D, t);
    const uint8_t px[4] = {r, g, b, a};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

// ---------------------------------------------------------------------------------------------
// [Textures]
// ---------------------------------------------------------------------------------------------

GpuTexture* GlResources::find(const Texture* t) {
    // A lookup only: it neither creates nor uploads. The key is a bare address, so an entry whose
    // owner has died counts as absent, even if a new texture now lives at that address.
    auto it = textures_.find(t);
    if (it == textures_.end()) return nullptr;
    if (it->second.owner.expired()) return nullptr;
    return &it->second;
}

// Brings one GL texture in line with the pixels and settings of `t`, reusing the name and, where
// size and format still match, the storage. The caller makes sure the pixels are in memory first,
// as texture() does.
void GlResources::upload(GpuTexture& g, const Texture& t) {
    if (!g.texture) glGenTextures(1, &g.texture);
    uploadUnit();
    glBindTexture(GL_TEXTURE_2D, g.texture);
    const bool coverage = t.channels == 1;
    const GLenum format = coverage ? GL_RED : GL_RGBA;
    // Guards the driver from reading past the end of the array. A 256x256 RGBA image needs 262144
    // bytes; with fewer, only storage is allocated and its contents are undefined.
    const bool hasData = t.rgba.size() >= static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * (coverage ? 1 : 4);
    // Nearest-mip linear filtering: trilinear costs twice the texture reads on a software rasteriser.
    const bool mips = !noMips_.count(&t) && t.filter && t.width > 1 && t.height > 1 && t.width * t.height > 64 * 64 && t.path != "(font atlas)";
    // Opaque images with a mip chain (on things in the world) in 5-6-5 bits: half the memory, and
    // filtered and minified their step of 1/32 does not show; the GUI's and see-through ones keep 8.
    bool compact = !coverage && hasData && mips && !fullColour_.count(&t);
    // Steps over the alpha bytes alone, at 3, 7, 11 and so on. The first one below 255 clears the
    // flag and thereby ends the loop, so a single see-through texel keeps the image at 8 bits.
    for (size_t i = 3; compact && i < t.rgba.size(); i += 4) compact = t.rgba[i] == 255;
    // The array has no padding between rows, while GL assumes rows start at multiples of 4. A
    // one-channel image 5 texels wide would otherwise be read in steps of 8 bytes instead of 5.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Writing in place is allowed only if size, coverage and compactness are all unchanged, since
    // the last two decide the internal format. An entry cleared by freeTexture() has size 0 and so
    // takes the allocating branch.
    if (g.width == t.width && g.height == t.height && g.coverage == coverage && g.compact == compact && hasData)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, format, GL_UNSIGNED_BYTE, t.rgba.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0,
                     coverage  ? GL_R8
                     : compact ? GL_RGB565
                               : GL_RGBA8,
                     std::max(1, t.width), std::max(1, t.height), 0, format, GL_UNSIGNED_BYTE, hasData ? t.rgba.data() : nullptr);
    g.compact = compact;
    // This must run before g.coverage is overwritten below. A texture that goes from one channel
    // to four enters because of its old flag and gets the plain red, green, blue, alpha order
    // back.
    if (coverage || g.coverage) {
        // A coverage texture samples as white with the coverage in alpha, like the RGBA8 it replaces.
        const GLint swizzle[4] = {coverage ? GL_ONE : GL_RED, coverage ? GL_ONE : GL_GREEN, coverage ? GL_ONE : GL_BLUE,
                                  coverage ? GL_RED : GL_ALPHA};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    g.coverage = coverage;
    g.width = t.width;
    g.height = t.height;
    const GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.filter ? GL_LINEAR : GL_NEAREST);
    // A mipmap filter is chosen only when the chain is built just below; otherwise the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, !t.filter ? GL_NEAREST : mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    // Needed after every upload, in place or not, because the upload replaces level 0 only and the
    // smaller levels would keep the old picture.
    if (mips) glGenerateMipmap(GL_TEXTURE_2D);
    // Recording the revision is what stops texture() from uploading again on the next call. The
    // bytes added below are those of the source array, so a 5-6-5 image counts at its four-byte
    // size.
    g.revision = t.revision;
    t.gpuHandle = g.texture;
    t.gpuRevision = t.revision;
    uploadedBytes_ += t.rgba.size();
}

namespace {
// The GPU copy kept for an asset, by address. An entry whose asset has died is freed first: a new
// asset may have been made at the same address.
template <class Map, class Asset, class Free> typename Map::mapped_type& cacheEntry(Map& map, const std::shared_ptr<Asset>& asset, Free free) {
    // The stale entry is freed through the callback before it is erased, because erasing it alone
    // would lose the GL names it holds.
    auto it = map.find(asset.get());
    if (it != map.end() && it->second.owner.expired()) {
        free(it->second);
        map.erase(it);
        it = map.end();
    }
    auto& g = it != map.end() ? it->second : map[asset.get()];
    // A newly made entry has no owner yet, which also counts as expired, so it is filled in here;
    // a live entry passes untouched. The owner can expire, so the cache does not keep its asset
    // alive.
    if (g.owner.expired()) {
        g.owner = asset;
        g.raw = asset.get();
    }
    return g;
}
} // namespace

// Returns the GL name to bind as a 2D texture, uploading first if the revision moved on. It may
// bind on the upload unit, and for a render texture it may allocate and change the framebuffer
// binding, so call it before binding a target.
GLuint GlResources::texture(const std::shared_ptr<Texture>& t) {
    if (!t) return white_;
    if (auto* rt = dynamic_cast<RenderTexture*>(t.get())) {
        GpuTexture& g = renderTarget(std::static_pointer_cast<RenderTexture>(t));
        // A cube cannot be bound to the 2D target, so the caller gets 0, which unbinds.
        return rt->isCube() ? 0 : g.texture;
    }
    GpuTexture& g = cacheEntry(textures_, t, [&](GpuTexture& stale) { freeTexture(stale); });
    if (g.revision != t->revision || !g.texture) {
        ensureTexturePixels(*t); // given up after an earlier upload
        // The pixels are dropped only after this call has handed them to GL. Swapping with an
        // empty vector gives the memory back, which clear() would not do. A texture that also has
        // a cube copy keeps its pixels.
        upload(g, *t);
        // A texture read from a file needs no copy on this side once the driver holds one: a
        // reader on the CPU (the terrain) decodes it again.
        if (!t->sourceFile.empty() && !g.asCube) std::vector<uint8_t>().swap(t->rgba);
    }
    return g.texture;
}

// Returns a name to bind as a cube map. An ordinary texture becomes one by putting the same image
// on all six faces, kept in asCube next to its 2D copy.
GLuint GlResources::cubeTexture(const std::shared_ptr<Texture>& t) {
    if (!t) return blackCube_;
    if (auto* rt = dynamic_cast<RenderTexture*>(t.get())) {
        GpuTexture& g = renderTarget(std::static_pointer_cast<RenderTexture>(t));
        return rt->isCube() ? g.texture : blackCube_;
    }
    // Called for its effect: it creates the cache entry, with its owner set, so that the lookup on
    // the next line finds a live one.
    texture(t);
    GpuTexture& g = textures_[t.get()];
    if (!g.asCube || g.revision != t->revision) {
        if (!g.asCube) glGenTextures(1, &g.asCube);
        uploadUnit();
        glBindTexture(GL_TEXTURE_CUBE_MAP, g.asCube);
        // The call to texture() above may just have given the pixels up, so they are fetched again
        // before the faces are filled.
        ensureTexturePixels(*t);
        // Faces are filled from four-channel images only. A one-channel texture gets storage with
        // undefined contents.
        const bool hasData = t->channels == 4 && t->rgba.size() >= static_cast<size_t>(t->width) * static_cast<size_t>(t->height) * 4;
        for (int f = 0; f < 6; ++f)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, std::max(1, t->width), std::max(1, t->height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         hasData ? t->rgba.data() : nullptr);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return g.asCube;
}

// Rebuilds everything for one render texture: colour storage, optional depth, one framebuffer (or
// six for a cube), then a clear. Whatever was drawn into it before is lost.
void GlResources::allocateTarget(GpuTexture& g, RenderTexture& t) {
    // Frees the previous texture, depth buffer and framebuffers and zeroes their names, so a
    // resize leaks nothing and the tests for 0 further down hold.
    freeTexture(g);
    g.width = std::max(1, t.width);
    g.height = std::max(1, t.height);
    g.cube = t.isCube();
    const GLenum internal = t.isHalfFloat() ? GL_RGBA16F : GL_RGBA8;
    const GLenum type = t.isHalfFloat() ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
    const GLenum target = g.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glGenTextures(1, &g.texture);
    uploadUnit();
    glBindTexture(target, g.texture);
    if (g.cube)
        for (int f = 0; f < 6; ++f) glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, internal, g.width, g.width, 0, GL_RGBA, type, nullptr);
    else if (!t.isHalfFloat() && epoxy_is_desktop_gl())
        // Blue-first, like the window: copied into it (the minimap's picture), Mesa's software
        // rasteriser takes its fast path for plain textured rectangles.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g.width, g.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    else glTexImage2D(GL_TEXTURE_2D, 0, internal, g.width, g.height, 0, GL_RGBA, type, nullptr);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (g.cube) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // A depth of 0 means no depth buffer at all. Requests from 1 to 16 bits get 16, and anything
    // above, such as 24 or 32, gets 24.
    if (t.depth > 0) {
        glGenRenderbuffers(1, &g.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, g.depth);
        // A cube has just one depth buffer, shared by its six framebuffers. Depth left by one face
        // is therefore still there when the next is drawn, unless it is cleared.
        glRenderbufferStorage(GL_RENDERBUFFER, t.depth > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, g.width, g.cube ? g.width : g.height);
    }
    auto makeFbo = [&](GLenum attachTarget) {
        GLuint fbo;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, attachTarget, g.texture, 0);
        if (g.depth) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
        // An incomplete framebuffer is reported but still returned, so the entry keeps its name
        // and freeTexture() can delete it later.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            log::warn("render texture {}x{} ({}) is not renderable on this device", g.width, g.height, t.isHalfFloat() ? "half float" : "8-bit");
        return fbo;
    };
    if (g.cube)
        for (int f = 0; f < 6; ++f) g.faceFbo[f] = makeFbo(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f);
    else g.fbo = makeFbo(GL_TEXTURE_2D);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // renderTarget() compares this number with the render texture's own to tell whether the
    // storage is still current.
    g.generation = t.generation();
    t.gpuHandle = g.texture;
    // A fresh target reads as transparent black until something draws into it.
    for (GLuint fbo : {g.fbo, g.faceFbo[0], g.faceFbo[1], g.faceFbo[2], g.faceFbo[3], g.faceFbo[4], g.faceFbo[5]}) {
        // A 2D target fills only the first name and a cube only the other six; the rest are 0
        // after freeTexture(). Clearing framebuffer 0 here would wipe the window.
        if (!fbo) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // The scissor test limits glClear and the depth mask can suppress its depth part, so both
        // are set first; a rectangle left from earlier drawing would leave part of the target
        // uncleared.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | (g.depth ? GL_DEPTH_BUFFER_BIT : 0));
    }
    // The default framebuffer stays bound on return. A caller that was drawing into another target
    // has to bind it again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The depth mask was changed directly above, behind the back of apply(), so its record of the
    // current state no longer holds.
    invalidateState();
}

// Returns the entry for a render texture, with storage that matches its present size, kind and
// generation. An entry left by a dead texture at the same address is freed first, as in
// cacheEntry().
GpuTexture& GlResources::renderTarget(const std::shared_ptr<RenderTexture>& t) {
    auto it = textures_.find(t.get());
    if (it != textures_.end() && it->second.owner.expired()) {
        freeTexture(it->second);
        textures_.erase(it);
        it = textures_.end();
    }
    GpuTexture& g = it != textures_.end() ? it->second : textures_[t.get()];
    if (g.owner.expired()) {
        g.owner = t;
        g.raw = t.get();
    }
    // A cube's faces are square, so its width stands for its height.
    const int h = t->isCube() ? t->width : t->height;
    if (!g.texture || g.generation != t->generation() || g.width != std::max(1, t->width) || g.height != std::max(1, h) || g.cube != t->isCube()) {
        // create() runs before allocateTarget() reads generation(), so the number stored is the
        // one in force after the call.
        t->create();
        allocateTarget(g, *t);
    }
    return g;
}

// Releases the GL objects but leaves the entry in the map, usable again: names and size go to 0,
// and the revision becomes a value that makes the next texture() call upload afresh. The owner is
// not touched.
void GlResources::freeTexture(GpuTexture& g) {
    if (g.texture) glDeleteTextures(1, &g.texture);
    if (g.asCube) glDeleteTextures(1, &g.asCube);
    if (g.fbo) glDeleteFramebuffers(1, &g.fbo);
    for (GLuint& f : g.faceFbo)
        if (f) glDeleteFramebuffers(1, &f);
    if (g.depth) glDeleteRenderbuffers(1, &g.depth);
    g.texture = g.asCube = g.fbo = g.depth = 0;
    for (GLuint& f : g.faceFbo) f = 0;
    g.width = g.height = 0;
    g.revision = ~0ull;
}

// ---------------------------------------------------------------------------------------------
// [Meshes]
// ---------------------------------------------------------------------------------------------

void GlResources::uploadMesh(GpuMesh& g, const Mesh& m) {
    const size_t n = m.vertices.size();
    // The buffer is a member, so its memory is reused from one mesh upload to the next.
    scratch_.resize(n);
    // An array counts only if it has exactly one element per vertex. Otherwise the whole attribute
    // falls back: normals point up, texture coordinates are 0 and colours are opaque white. This
    // also keeps the loop from indexing past a shorter array.
    const bool hasNormals = m.normals.size() == n, hasUv = m.uv.size() == n, hasColors = m.colors.size() == n;
    for (size_t i = 0; i < n; ++i) {
        GpuVertex& v = scratch_[i];
        v.px = m.vertices[i].x;
        v.py = m.vertices[i].y;
        v.pz = m.vertices[i].z;
        if (hasNormals) {
            v.nx = m.normals[i].x;
            v.ny = m.normals[i].y;
            v.nz = m.normals[i].z;
        } else {
            v.nx = 0;
            v.ny = 1;
            v.nz = 0;
        }
        if (hasUv) {
            v.u = m.uv[i].x;
            v.v = m.uv[i].y;
        } else v.u = v.v = 0;
        if (hasColors) {
            v.r = m.colors[i][0];
            v.g = m.colors[i][1];
            v.b = m.colors[i][2];
            v.a = m.colors[i][3];
        } else v.r = v.g = v.b = v.a = 255;
    }
    // The vertex array object records the layout and the index buffer, so they are set up once,
    // with the vertex buffer bound before the layout is described.
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        bindGpuVertexLayout();
    } else {
        glBindVertexArray(g.vao);
        // The plain array buffer binding is not part of the vertex array object, so it has to be
        // bound again for the writes below. The index buffer comes back with the object itself.
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    }
    const GLenum usage = m.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    // Storage is kept while the vertices fit. With room for 1000, a mesh of 800 is written in
    // place and the capacity stays 1000, while one of 1200 gets new storage.
    if (n <= g.vertexCapacity && n > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n * sizeof(GpuVertex)), scratch_.data());
    else {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(GpuVertex)), n ? scratch_.data() : nullptr, usage);
        g.vertexCapacity = n;
    }
    uploadedBytes_ += n * sizeof(GpuVertex);
    // Indices change only when the topology does; dents move vertices alone.
    const size_t ni = m.triangles.size() / 3 * 3;
    // Only the count is compared, and only for dynamic meshes, so such a mesh must not rewire its
    // triangles while keeping their number. Incomplete triangles are cut off first: 10 indices
    // count as 9. If invalid triangles were dropped earlier, the stored count is smaller and the
    // list is checked again.
    bool sameIndices = g.indexCount == ni && g.revision != ~0ull && m.dynamic;
    if (!sameIndices) {
        std::vector<uint32_t> idx;
        const uint32_t* src = m.triangles.data();
        bool valid = std::all_of(m.triangles.begin(), m.triangles.begin() + static_cast<long>(ni), [n](uint32_t i) { return i < n; });
        // With 4 vertices, the triangle 1, 2, 4 is left out and 1, 2, 3 stays. The copy is built
        // only in this case; a valid list goes to GL straight from the mesh.
        if (!valid) {
            // Triangles that point past the vertices are dropped rather than read out of bounds.
            for (size_t i = 0; i < ni; i += 3)
                if (src[i] < n && src[i + 1] < n && src[i + 2] < n) idx.insert(idx.end(), {src[i], src[i + 1], src[i + 2]});
            src = idx.data();
        }
        const size_t count = valid ? ni : idx.size();
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(uint32_t)), count ? src : nullptr, GL_STATIC_DRAW);
        g.indexCount = static_cast<uint32_t>(count);
        g.indexCapacity = count;
        uploadedBytes_ += count * sizeof(uint32_t);
    }
    // Unbinding matters because any later index buffer binding would otherwise be recorded in this
    // mesh's vertex array object.
    glBindVertexArray(0);
    g.hasColors = hasColors;
    g.revision = m.revision;
}

// Returns the mesh ready to draw, or null if there is nothing to draw: no mesh, no vertices, or
// arrays that cannot be had. In the last case the revision stays as it was, so the next call tries
// again.
GpuMesh* GlResources::mesh(const std::shared_ptr<Mesh>& m) {
    if (!m || m->vertexCount() == 0) return nullptr;
    GpuMesh& g = cacheEntry(meshes_, m, [&](GpuMesh& stale) { freeMesh(stale); });
    if (g.revision != m->revision || !g.vao) {
        if (!m->ensureArrays()) return nullptr;
        uploadMesh(g, *m);
        // A mesh read from a file needs no copy on this side once the driver holds one: a reader
        // on the CPU reads the file again.
        m->giveUpArrays();
    }
    return &g;
}

// Resets the names only, not the capacities or the revision. That is enough because the code that
// calls it drops the entry straight afterwards; an entry meant for reuse would need those reset
// too.
void GlResources::freeMesh(GpuMesh& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ibo) glDeleteBuffers(1, &m.ibo);
    m.vao = m.vbo = m.ibo = 0;
}

// Frees the GL objects of textures, meshes and shaders that no longer exist. Deleting needs the
// context, so it happens here rather than when an asset dies. Pointers obtained earlier to such
// entries are invalid afterwards.
void GlResources::collectGarbage() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired()) {
            freeTexture(it->second);
            // These settings are keyed by address as well. Left behind, they would apply to an
            // unrelated texture created later at the same address.
            noMips_.erase(it->first);
            fullColour_.erase(it->first);
            it = textures_.erase(it);
        } else ++it;
    }
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.owner.expired()) {
            freeMesh(it->second);
            it = meshes_.erase(it);
        } else ++it;
    }
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->second.first.expired()) {
            if (it->second.second.id) glDeleteProgram(it->second.second.id);
            it = programs_.erase(it);
        } else ++it;
    }
}

// ---------------------------------------------------------------------------------------------
// [Programs]
// ---------------------------------------------------------------------------------------------

namespace {

// Returns the stage's name, or 0 with the driver's log in `error`; the failed shader object is
// deleted here, so the caller has nothing to release.
GLuint compileStage(GLenum type, const std::string& src, std::string& error) {
    GLuint s = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        // At least one character is reserved, so the buffer is valid even when the driver reports
        // an empty log.
        std::string log(static_cast<size_t>(std::max(len, 1)), '\0');
        glGetShaderInfoLog(s, len, nullptr, log.data());
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Sorts a linked program's active uniforms into two groups: the engine's, whose locations go into
// fixed slots, and the material's, which go into a list. It leaves no program in use, so a caller
// must select its own again.
void readUniforms(Program& p) {
    GLint count = 0;
    glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
    // glUniform1i acts on the program in use, so the sampler units below could not be set without
    // this.
    glUseProgram(p.id);
    int unit = 0;
    char name[256];
    for (GLint i = 0; i < count; ++i) {
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p.id, static_cast<GLuint>(i), sizeof(name), &len, &size, &type, name);
        std::string n(name, static_cast<size_t>(len));
        // GL reports an array as its first element: "rb_PointPos[0]" becomes "rb_PointPos", which
        // matches the table and still yields the location of element 0.
        if (auto b = n.find('['); b != std::string::npos) n.resize(b);
        const GLint loc = glGetUniformLocation(p.id, n.c_str());
        if (n.rfind("rb_", 0) == 0) {
            struct Entry {
                const char* name;
                GLint Program::*slot;
            };
            // A new engine uniform needs a row here as well as a slot in Program. A name that
            // starts with rb_ but has no row is passed over silently and does not reach the
            // material's list either.
            static const Entry kEntries[] = {
                {"rb_Model", &Program::model},
                {"rb_View", &Program::view},
                {"rb_Proj", &Program::proj},
                {"rb_ViewProj", &Program::viewProj},
                {"rb_MVP", &Program::mvp},
                {"rb_InvViewProj", &Program::invViewProj},
                {"rb_NormalMatrix", &Program::normalMatrix},
                {"rb_CameraPos", &Program::cameraPos},
                {"rb_SunDir", &Program::sunDir},
                {"rb_SunColor", &Program::sunColor},
                {"rb_AmbientSky", &Program::ambientSky},
                {"rb_AmbientGround", &Program::ambientGround},
                {"rb_FogColor", &Program::fogColor},
                {"rb_FogParams", &Program::fogParams},
                {"rb_Time", &Program::time},
                {"rb_ShadowMatrix", &Program::shadowMatrix},
                {"rb_ShadowParams", &Program::shadowParams},
                {"rb_ShadowMap", &Program::shadowMap},
                {"rb_PointCount", &Program::pointCount},
                {"rb_PointPos", &Program::pointPos},
                {"rb_PointColor", &Program::pointColor},
            };
            for (const auto& e : kEntries)
                if (n == e.name) p.*(e.slot) = loc;
            if (n == "rb_ShadowMap") glUniform1i(loc, kShadowUnit);
            continue;
        }
        UniformInfo u;
        u.name = n;
        u.location = loc;
        u.type = type;
        u.size = size;
        if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE || type == GL_SAMPLER_2D_SHADOW) {
            // Samplers beyond the limit are left out of the list, which keeps kUploadUnit free for
            // uploads.
            if (unit >= GlResources::kUploadUnit) {
                log::warn("a shader samples more than {} textures; the rest read nothing", GlResources::kUploadUnit);
                continue;
            }
            u.unit = unit++;
            // The unit is stored in the program object and stays there, so a draw only has to bind
            // the right texture on u.unit.
            glUniform1i(loc, u.unit);
        }
        // "_TexelSize" has 10 characters, so "_MainTex_TexelSize", with 18, leaves "_MainTex": the
        // texture whose size this uniform describes.
        if (n.size() > 11 && n.ends_with("_TexelSize")) u.texelSizeOf = n.substr(0, n.size() - 10);
        p.materialUniforms.push_back(std::move(u));
    }
    glUseProgram(0);
}

} // namespace

// Builds one program and returns it, never null; check `failed` before use. The result is always
// the last element of internal_, where cacheProgram() expects it, so nothing else may be compiled
// between the two calls.
Program* GlResources::compile(const std::string& name, const std::string& vertex, const std::string& fragment, int variant) {
    holdCompiler();
    // Notes that the compiler has been used, without which releaseCompiler() would have nothing to
    // let go. The guard below gives the hold back on every way out, including the early return.
    compilerHeld_ = true;
    struct Release {
        GlResources& res;
        ~Release() { res.releaseCompiler(); }
    } release{*this};
    auto p = std::make_unique<Program>();
    std::string error;
    std::string defines;
    if (variant & kVariantShadows) defines += "#define RB_SHADOWS 1\n";
    if (variant & kVariantSoft) defines += "#define RB_SOFT_SHADOWS 1\n";
    const std::string vs = version_ + defines + "#define RB_VERTEX 1\n" + shaderPreamble(true) + "#line 1\n" + vertex;
    const std::string fs = version_ + defines + "#define RB_FRAGMENT 1\n" + shaderPreamble(false) + "#line 1\n" + fragment;
    GLuint v = compileStage(GL_VERTEX_SHADER, vs, error);
    // After a failed vertex stage the fragment stage is not tried, so `error` holds the first
    // failure.
    GLuint f = v ? compileStage(GL_FRAGMENT_SHADER, fs, error) : 0;
    if (!v || !f) {
        if (v) glDeleteShader(v);
        log::error("shader '{}' does not compile: {}", name, error);
        failed_.push_back(name);
        p->failed = true;
        // The failed program is kept, with no GL object behind it, so that the caller still gets a
        // valid pointer to look at.
        internal_.push_back(std::move(p));
        return internal_.back().get();
    }
    p->id = glCreateProgram();
    glAttachShader(p->id, v);
    glAttachShader(p->id, f);
    // Locations take effect only at linking, so they are bound before it. As all programs use the
    // same numbers, one vertex array object per mesh serves every shader.
    glBindAttribLocation(p->id, kAttribPosition, "a_position");
    glBindAttribLocation(p->id, kAttribNormal, "a_normal");
    glBindAttribLocation(p->id, kAttribUv, "a_uv");
    glBindAttribLocation(p->id, kAttribColor, "a_color");
    if (epoxy_is_desktop_gl()) glBindFragDataLocation(p->id, 0, "fragColor"); // beside a second output at 1
    glLinkProgram(p->id);
    // Detached, the stages (their source and compiled form) are freed now rather than with the
    // program: the linked program is all a draw needs.
    glDetachShader(p->id, v);
    glDetachShader(p->id, f);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p->id, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(p->id, GL_INFO_LOG_LENGTH, &len);
        std::string log(static_cast<size_t>(std::max(len, 1)), '\0');
        glGetProgramInfoLog(p->id, len, nullptr, log.data());
        log::error("shader '{}' does not link: {}", name, log);
        failed_.push_back(name);
        glDeleteProgram(p->id);
        // With the id at 0, the destructor and the cache skip the deletion.
        p->id = 0;
        p->failed = true;
    } else {
        readUniforms(*p);
        log::debug("program '{}' linked", name);
    }
    internal_.push_back(std::move(p));
    return internal_.back().get();
}

// Lets the driver's compiler go only when the last hold ends and something was compiled since.
// With two holds, the first call leaves one and returns; the second reaches 0 and releases. This
// way a batch of programs does not restart the compiler for each one.
void GlResources::releaseCompiler() {
    if (compilerHolds_ > 0) --compilerHolds_;
    if (compilerHolds_ > 0 || !compilerHeld_) return;
    compilerHeld_ = false;
    if (compilerReleasable_) glReleaseShaderCompiler();
}

// Can be called before or after the upload, and a repeated call does nothing. Resetting the
// revision makes texture() upload again; as the compact flag then differs, upload() allocates new
// 8-bit storage instead of writing in place.
void GlResources::keepFullColour(const Texture& t) {
    if (!fullColour_.insert(&t).second) return;
    // Uploaded in 16 bits already (ahead of the first frame that shows it): again, in full.
    if (auto it = textures_.find(&t); it != textures_.end() && it->second.compact) it->second.revision = ~0ull;
}

void GlResources::setMipmaps(const Texture& t, bool on) {
    if (on) noMips_.erase(&t);
    else if (noMips_.emplace(&t, true).second) {
        if (auto it = textures_.find(&t); it != textures_.end()) it->second.revision = ~0ull; // upload again without
    }
}

// Finds or builds the program for one pass of a shader. Null means there is no shader, the pass is
// out of range or the program failed to build, so the caller has to check.
Program* GlResources::program(const std::shared_ptr<Shader>& shader, int pass, int variant) {
    if (!shader || pass < 0 || pass >= shader->passCount()) return nullptr;
    // Soft shadows mean nothing without shadows, so the soft flag alone falls back to the plain
    // program instead of filling a second cache entry.
    if (!(variant & kVariantShadows)) variant = 0;
    const ShaderPass& sp = shader->passes[static_cast<size_t>(pass)];
    auto name = [&](int v) { return shader->name + " pass " + std::to_string(pass) + (v ? " (shadows)" : ""); };
    if (variant) {
        // A pass with no shadow code of its own differs from its plain program only if a helper it
        // calls reads the shadow map: a shadowed variant that reads none is the plain program over
        // again, and every program costs the driver about a megabyte. Checked once a pass.
        const auto pk = std::make_pair(static_cast<const Shader*>(shader.get()), pass);
        auto checked = shadowless_.find(pk);
        // The note belongs to a shader that has died, and a new one at the same address may read
        // the shadow map, so the check is made again.
        if (checked != shadowless_.end() && checked->second.owner.expired()) checked = shadowless_.erase(checked);
        if (checked == shadowless_.end()) {
            bool plainServes = false;
            if (sp.vertex.find("RB_SHADOWS") == std::string::npos && sp.fragment.find("RB_SHADOWS") == std::string::npos) {
                Program* shadowed = compile(name(variant), sp.vertex, sp.fragment, variant);
                // The linker drops uniforms that are not used, so a missing rb_ShadowMap location
                // shows that no code in the program reads the map.
                plainServes = !shadowed->failed && shadowed->shadowMap < 0;
                if (plainServes) {
                    // The trial program is the last element of internal_, so it can be deleted and
                    // popped at once. The plain variant is then looked up or built below.
                    glDeleteProgram(shadowed->id);
                    internal_.pop_back();
                } else {
                    // The trial is worth keeping: the lookup below finds it under the same key and
                    // does not compile it again. That holds for a failed one too.
                    cacheProgram(shader, pass, variant);
                }
            }
            checked = shadowless_.emplace(pk, Shadowless{shader, plainServes}).first;
        }
        // The answer is kept per shader and pass, not per variant, so the soft and the hard
        // variant both follow the one check.
        if (checked->second.plainServes) variant = 0;
    }
    const auto key = std::make_tuple(static_cast<const Shader*>(shader.get()), pass, variant);
    auto it = programs_.find(key);
    // Failures are cached like successes and answered with null, so a broken shader is not
    // compiled again at every draw.
    if (it != programs_.end() && !it->second.first.expired()) return it->second.second.failed ? nullptr : &it->second.second;
    compile(name(variant), sp.vertex, sp.fragment, variant);
    Program& slot = cacheProgram(shader, pass, variant);
    return slot.failed ? nullptr : &slot;
}

// Moves the program just compiled from the end of internal_ to the cache, and must therefore
// follow compile() directly. An entry already under the key, such as one from a dead shader, is
// deleted first.
Program& GlResources::cacheProgram(const std::shared_ptr<Shader>& shader, int pass, int variant) {
    const auto key = std::make_tuple(static_cast<const Shader*>(shader.get()), pass, variant);
    if (auto it = programs_.find(key); it != programs_.end()) {
        if (it->second.second.id) glDeleteProgram(it->second.second.id);
        programs_.erase(it);
    }
    Program copy = *internal_.back();
    // The copy carries the same GL name, so it is cleared here to leave one owner; two would mean
    // deleting it twice.
    internal_.back()->id = 0; // ownership moves to the cache entry
    internal_.pop_back();
    auto& slot = programs_[key];
    slot.first = shader;
    slot.second = std::move(copy);
    return slot.second;
}

// ---------------------------------------------------------------------------------------------
// [State]
// ---------------------------------------------------------------------------------------------

void GlResources::apply(const PassState& s, bool flip) {
    // Only what differs from the last call is sent to GL, unless the record has been marked
    // invalid. Code that changes blending, depth, culling or winding directly must call
    // invalidateState(), or the next pass may run with the wrong state.
    if (!stateValid_ || s.blend != state_.blend) {
        switch (s.blend) {
        case BlendMode::Off: glDisable(GL_BLEND); break;
        case BlendMode::Alpha:
            glEnable(GL_BLEND);
            // Alpha has factors of its own so that it adds up properly in a target. Drawing alpha
            // 0.5 over 0 gives 0.5 * 1 + 0 = 0.5; with the colour's factors it would be 0.5 * 0.5
            // = 0.25.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Additive:
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            break;
        case BlendMode::Premultiplied:
            glEnable(GL_BLEND);
            // The colour already contains its alpha, so it is added whole and only the background
            // is dimmed.
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Multiply:
            glEnable(GL_BLEND);
            // Source times destination: 0.5 drawn over 0.8 leaves 0.4, and white leaves the
            // picture unchanged.
            glBlendFunc(GL_DST_COLOR, GL_ZERO);
            break;
        }
    }
    if (!stateValid_ || s.zWrite != state_.zWrite) glDepthMask(s.zWrite ? GL_TRUE : GL_FALSE);
    if (!stateValid_ || s.zTest != state_.zTest) {
        if (s.zTest) {
            glEnable(GL_DEPTH_TEST);
            // Equal depth passes, so a further pass over the same surface is not rejected by the
            // depth the first one wrote.
            glDepthFunc(GL_LEQUAL);
        } else glDisable(GL_DEPTH_TEST);
    }
    if (!stateValid_ || s.cull != state_.cull) {
        if (s.cull == CullMode::Off) glDisable(GL_CULL_FACE);
        else {
            glEnable(GL_CULL_FACE);
            glCullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
        }
    }
    if (!stateValid_ || flip != flipped_) {
        // Front faces wind clockwise on screen in the left-handed world; a y-flipped target mirrors them.
        glFrontFace(flip ? GL_CCW : GL_CW);
        // The winding is remembered apart from the pass state because it depends on the target,
        // not on the material.
        flipped_ = flip;
    }
    state_ = s;
    stateValid_ = true;
}

} // namespace rb
