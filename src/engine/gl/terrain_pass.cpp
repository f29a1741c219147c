// The terrain's chunks, their levels of detail and its built-in materials.
#include "engine/gl/terrain_pass.h"

#include "engine/core/engine_core.h"
#include "engine/render/render_assets.h"
#include "platform/scene.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace rb {

namespace {

// A chunk's vertex, 24 bytes instead of a mesh's 36 (the landscape's 256 chunks hold about 4 MB
// less): the normal in 10-10-10-2 (the shaders normalise it again, a 1/511 step moves a lit pixel
// by less than one level) and the grid's 0..1 position in 16-bit fractions.
struct TerrainVertex {
    float px, py, pz;
    uint32_t normal;
    uint16_t u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(TerrainVertex) == 24);

uint32_t packNormal(const Vec3& n) {
    auto q = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::clamp(c, -1.0f, 1.0f) * 511.0f)) & 0x3ff); };
    return q(n.x) | (q(n.y) << 10) | (q(n.z) << 20);
}

uint16_t unitFraction(float f) { return static_cast<uint16_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 65535.0f)); }

void bindTerrainVertexLayout() {
    const auto stride = static_cast<GLsizei>(sizeof(TerrainVertex));
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kAttribNormal);
    glVertexAttribPointer(kAttribNormal, 4, GL_INT_2_10_10_10_REV, GL_TRUE, stride, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(kAttribUv);
    glVertexAttribPointer(kAttribUv, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(kAttribColor);
    glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(20));
}

} // namespace

struct TerrainPass::TerrainGpu {
    Ref<Terrain> owner;
    std::weak_ptr<TerrainData> data;
    uint64_t revision = ~0ull;
    struct Chunk {
        GLuint vao = 0, vbo = 0;
        Vec3 min{0}, max{0}; // terrain-local
        int cx = 0, cz = 0;
        // A chunk's buffer holds the vertices of its finest level a camera has asked for lately
        // (each level's vertices are a prefix of the next finer one's): the far ground, most of
        // the chunks, keeps a tenth of its vertices or less.
        int level = 3;
        int wanted = 3;               // the finest level asked for since the last sweep
        std::vector<uint8_t> weights; // ground-layer weights a vertex (grid order), to build it again
    };
    std::vector<Chunk> chunks;
    GLuint ibo = 0;
    float skirt = 0;
    std::chrono::steady_clock::time_point lastSweep;
    struct Lod {
        uint32_t first = 0, count = 0;
        uint32_t lastVertex = 0; // the highest vertex its triangles use
    } lods[4];
    std::shared_ptr<Material> material;                   // template, or the built-in two-read terrain
    std::shared_ptr<Material> layered;                    // near ground at high detail: one read per layer
    std::vector<std::shared_ptr<Texture>> materialInputs; // what the built-in materials were made from
    std::vector<float> tilingInputs;
    void release() {
        for (Chunk& c : chunks) {
            if (c.vao) glDeleteVertexArrays(1, &c.vao);
            if (c.vbo) glDeleteBuffers(1, &c.vbo);
        }
        chunks.clear();
        if (ibo) glDeleteBuffers(1, &ibo);
        ibo = 0;
    }
    void upload(const TerrainData& d, Chunk& c, int level);
};

namespace {

// The pixels of a file texture read on the CPU while the terrain is built: decoded again if its
// upload gave them up, and given up when the read is over (an upload decodes them again; the
// splat map is never uploaded at all, the ground layers only by some materials).
class PixelLoan {
public:
    explicit PixelLoan(const std::shared_ptr<Texture>& t) : t_(t.get()) {
        if (!t_) return;
        ensureTexturePixels(*t_);
        giveBack_ = !t_->sourceFile.empty();
    }
    ~PixelLoan() {
        if (giveBack_) std::vector<uint8_t>().swap(t_->rgba);
    }
    PixelLoan(const PixelLoan&) = delete;
    PixelLoan& operator=(const PixelLoan&) = delete;

private:
    Texture* t_;
    bool giveBack_ = false;
};

constexpr int kTerrainCells = 32; // cells per chunk side
constexpr int kTerrainSide = kTerrainCells + 1;
constexpr int kTerrainVertices = kTerrainSide * kTerrainSide + 4 * kTerrainSide;

// Where each vertex of a chunk (grid samples row by row, then the four skirts) is stored: the ones
// the coarsest level of detail uses first, then those each finer level adds. A level's triangles
// then use only the start of the buffer, and the rasteriser, which shades the whole range of
// vertices a draw names, shades only those.
const std::vector<uint32_t>& terrainVertexOrder() {
    static const std::vector<uint32_t> order = [] {
        auto level = [](int k) { // the coarsest level (step 1, 2, 4, 8) on which sample k lies
            int l = 0;
            while (l < 3 && k % (2 << l) == 0) ++l;
            return l;
        };
        std::vector<int> levels(kTerrainVertices);
        for (int v = 0; v < kTerrainVertices; ++v) {
            if (v < kTerrainSide * kTerrainSide) levels[static_cast<size_t>(v)] = std::min(level(v % kTerrainSide), level(v / kTerrainSide));
            else levels[static_cast<size_t>(v)] = level((v - kTerrainSide * kTerrainSide) % kTerrainSide);
        }
        std::vector<uint32_t> byLevel(kTerrainVertices);
        for (uint32_t v = 0; v < byLevel.size(); ++v) byLevel[v] = v;
        std::stable_sort(byLevel.begin(), byLevel.end(), [&](uint32_t a, uint32_t b) { return levels[a] > levels[b]; });
        std::vector<uint32_t> position(kTerrainVertices);
        for (uint32_t i = 0; i < byLevel.size(); ++i) position[byLevel[i]] = i;
        return position;
    }();
    return order;
}

// A chunk's vertices in stored order: grid samples row by row, then the four skirts, each carrying
// its ground-layer weights (grid order); `mn` and `mx` get the chunk's bounds.
void buildChunkVertices(const TerrainData& d, int cx, int cz, float skirt, const uint8_t* weights, std::vector<TerrainVertex>& stored, Vec3& mn,
                        Vec3& mx) {
    const std::vector<uint32_t>& order = terrainVertexOrder();
    stored.resize(static_cast<size_t>(kTerrainVertices));
    mn = Vec3(1e30f);
    mx = Vec3(-1e30f);
    auto sample = [&](int v, int i, int j, float drop) {
        const int gx = std::min(cx * kTerrainCells + i, d.width - 1), gz = std::min(cz * kTerrainCells + j, d.depth - 1);
        const float x = static_cast<float>(gx) * d.spacing, z = static_cast<float>(gz) * d.spacing;
        const float u = static_cast<float>(gx) / static_cast<float>(d.width - 1), w = static_cast<float>(gz) / static_cast<float>(d.depth - 1);
        const uint8_t* l = weights + static_cast<size_t>(v) * 4;
        const TerrainVertex vert{x, d.at(gx, gz) - drop, z, packNormal(d.normalAt(x, z)), unitFraction(u), unitFraction(w), l[0], l[1], l[2], l[3]};
        mn = glm::min(mn, Vec3(vert.px, vert.py, vert.pz));
        mx = glm::max(mx, Vec3(vert.px, vert.py, vert.pz));
        stored[order[static_cast<size_t>(v)]] = vert;
    };
    for (int j = 0; j < kTerrainSide; ++j)
        for (int i = 0; i < kTerrainSide; ++i) sample(j * kTerrainSide + i, i, j, 0);
    const int base = kTerrainSide * kTerrainSide;
    for (int k = 0; k < kTerrainSide; ++k) {
        sample(base + k, k, 0, skirt);
        sample(base + kTerrainSide + k, kTerrainCells, k, skirt);
        sample(base + 2 * kTerrainSide + k, k, kTerrainCells, skirt);
        sample(base + 3 * kTerrainSide + k, 0, k, skirt);
    }
}

// Each ground layer's brightness pattern, relative to its mean and halved (0.5 = the mean), in one
// channel of a small tiling texture; `means` gets each layer's mean colour.
std::shared_ptr<Texture> terrainDetailAtlas(const std::vector<std::shared_ptr<Texture>>& layers, Vec4 means[4]) {
    constexpr int kSize = 256;
    std::vector<std::unique_ptr<PixelLoan>> loans;
    for (const auto& l : layers) loans.push_back(std::make_unique<PixelLoan>(l));
    auto t = std::make_shared<Texture>();
    t->width = t->height = kSize;
    t->path = "(terrain detail)";
    t->rgba.assign(static_cast<size_t>(kSize * kSize * 4), 128);
    for (int i = 0; i < 4; ++i) {
        means[i] = Vec4(0.5f, 0.5f, 0.5f, 1);
        const Texture* l = static_cast<size_t>(i) < layers.size() ? layers[static_cast<size_t>(i)].get() : nullptr;
        if (!l || l->width <= 0 || l->height <= 0 || l->rgba.size() < static_cast<size_t>(l->width) * l->height * 4) continue;
        double sum[3] = {0, 0, 0};
        const size_t n = static_cast<size_t>(l->width) * static_cast<size_t>(l->height);
        for (size_t p = 0; p < n; ++p)
            for (int c = 0; c < 3; ++c) sum[c] += l->rgba[p * 4 + static_cast<size_t>(c)];
        const Vec3 mean(static_cast<float>(sum[0] / n / 255), static_cast<float>(sum[1] / n / 255), static_cast<float>(sum[2] / n / 255));
        means[i] = Vec4(mean, 1);
        const float meanLum = std::max(glm::dot(mean, Vec3(0.3f, 0.59f, 0.11f)), 0.01f);
        // Box-average the layer down to the atlas size.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const int x0 = x * l->width / kSize, x1 = std::max(x0 + 1, (x + 1) * l->width / kSize);
                const int y0 = y * l->height / kSize, y1 = std::max(y0 + 1, (y + 1) * l->height / kSize);
                float lum = 0;
                int count = 0;
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx) {
                        const uint8_t* px = &l->rgba[(static_cast<size_t>(yy) * l->width + xx) * 4];
                        lum += (0.3f * px[0] + 0.59f * px[1] + 0.11f * px[2]) / 255.0f;
                        ++count;
                    }
                const float d = lum / static_cast<float>(count) / meanLum * 0.5f;
                t->rgba[(static_cast<size_t>(y) * kSize + x) * 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(d, 0.0f, 1.0f) * 255);
            }
    }
    return t;
}

} // namespace

TerrainPass::TerrainPass(DrawContext& ctx) : ctx_(ctx) {}

TerrainPass::~TerrainPass() {
    for (auto& t : terrains_) t->release();
}

TerrainPass::TerrainGpu& TerrainPass::terrainGpu(Terrain& terrain) {
    TerrainGpu* found = nullptr;
    for (auto it = terrains_.begin(); it != terrains_.end();) {
        if (!(*it)->owner) {
            (*it)->release();
            it = terrains_.erase(it);
            continue;
        }
        if ((*it)->owner.get() == &terrain) found = it->get();
        ++it;
    }
    if (!found) {
        terrains_.push_back(std::make_unique<TerrainGpu>());
        found = terrains_.back().get();
        found->owner.reset(&terrain);
    }
    TerrainGpu& g = *found;
    const std::shared_ptr<TerrainData>& data = terrain.terrainData;
    const bool stale = g.data.lock() != data || g.revision != terrain.revision();
    if (stale && data && data->width >= 2 && data->depth >= 2 && data->heights.size() >= static_cast<size_t>(data->width) * data->depth) {
        g.release();
        g.data = data;
        g.revision = terrain.revision();
        const TerrainData& d = *data;
        const PixelLoan splatPixels(d.splat);
        g.skirt = std::max(2.0f, d.spacing * 3.0f);
        // Shared indices: four levels of detail (every 1st, 2nd, 4th, 8th sample) with skirts.
        std::vector<uint32_t> idx;
        auto grid = [](int i, int j) { return static_cast<uint32_t>(j * kTerrainSide + i); };
        auto skirtIndex = [](int edge, int k) { return static_cast<uint32_t>(kTerrainSide * kTerrainSide + edge * kTerrainSide + k); };
        // Winding: seen from above (+y) the grid is front facing; skirts face outwards.
        auto tri = [&](uint32_t a, uint32_t b, uint32_t c, Vec3 pa, Vec3 pb, Vec3 pc, Vec3 out) {
            if (glm::dot(glm::cross(pb - pa, pc - pa), out) >= 0) idx.insert(idx.end(), {a, b, c});
            else idx.insert(idx.end(), {a, c, b});
        };
        auto pos = [](uint32_t v) {
            if (v < static_cast<uint32_t>(kTerrainSide * kTerrainSide))
                return Vec3(static_cast<float>(v % kTerrainSide), 0, static_cast<float>(v / kTerrainSide));
            const int e = static_cast<int>(v - kTerrainSide * kTerrainSide) / kTerrainSide,
                      k = static_cast<int>(v - kTerrainSide * kTerrainSide) % kTerrainSide;
            const float kk = static_cast<float>(k), n = static_cast<float>(kTerrainCells);
            const Vec3 p = e == 0 ? Vec3(kk, 0, 0) : e == 1 ? Vec3(n, 0, kk) : e == 2 ? Vec3(kk, 0, n) : Vec3(0, 0, kk);
            return p - Vec3(0, 1, 0);
        };
        for (int lod = 0; lod < 4; ++lod) {
            const int s = 1 << lod;
            g.lods[lod].first = static_cast<uint32_t>(idx.size());
            for (int j = 0; j < kTerrainCells; j += s)
                for (int i = 0; i < kTerrainCells; i += s) {
                    const uint32_t a = grid(i, j), b = grid(i + s, j), c = grid(i + s, j + s), dd = grid(i, j + s);
                    tri(a, b, c, pos(a), pos(b), pos(c), Vec3(0, 1, 0));
                    tri(a, c, dd, pos(a), pos(c), pos(dd), Vec3(0, 1, 0));
                }
            const Vec3 outs[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
            for (int e = 0; e < 4; ++e)
                for (int k = 0; k < kTerrainCells; k += s) {
                    uint32_t t0, t1;
                    if (e == 0) t0 = grid(k, 0), t1 = grid(k + s, 0);
                    else if (e == 1) t0 = grid(kTerrainCells, k), t1 = grid(kTerrainCells, k + s);
                    else if (e == 2) t0 = grid(k, kTerrainCells), t1 = grid(k + s, kTerrainCells);
                    else t0 = grid(0, k), t1 = grid(0, k + s);
                    const uint32_t b0 = skirtIndex(e, k), b1 = skirtIndex(e, k + s);
                    tri(t0, t1, b1, pos(t0), pos(t1), pos(b1), outs[e]);
                    tri(t0, b1, b0, pos(t0), pos(b1), pos(b0), outs[e]);
                }
            g.lods[lod].count = static_cast<uint32_t>(idx.size()) - g.lods[lod].first;
        }
        // Into stored order; each level's vertices are a prefix of the buffer.
        const std::vector<uint32_t>& order = terrainVertexOrder();
        for (int lod = 0; lod < 4; ++lod) {
            uint32_t last = 0;
            for (uint32_t i = g.lods[lod].first; i < g.lods[lod].first + g.lods[lod].count; ++i) {
                idx[i] = order[idx[i]];
                last = std::max(last, idx[i]);
            }
            g.lods[lod].lastVertex = last;
        }
        glGenBuffers(1, &g.ibo);

        const int chunksX = (d.width - 2) / kTerrainCells + 1, chunksZ = (d.depth - 2) / kTerrainCells + 1;
        // Vertices carry the ground-layer weights of the splat map at their spot.
        const Texture* splat = d.splat && d.splat->width > 0 && d.splat->rgba.size() >= static_cast<size_t>(d.splat->width) * d.splat->height * 4
                                   ? d.splat.get()
                                   : nullptr;
        auto weights = [&](int gx, int gz, uint8_t* out) {
            if (!splat) {
                out[0] = 255, out[1] = out[2] = out[3] = 0;
                return;
            }
            const float u = static_cast<float>(gx) / static_cast<float>(d.width - 1), v = static_cast<float>(gz) / static_cast<float>(d.depth - 1);
            const float fx = std::clamp(u * static_cast<float>(splat->width) - 0.5f, 0.0f, static_cast<float>(splat->width - 1));
            const float fy = std::clamp(v * static_cast<float>(splat->height) - 0.5f, 0.0f, static_cast<float>(splat->height - 1));
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const int x1 = std::min(x0 + 1, splat->width - 1), y1 = std::min(y0 + 1, splat->height - 1);
            const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
            auto px = [&](int x, int y, int ch) { return static_cast<float>(splat->rgba[(static_cast<size_t>(y) * splat->width + x) * 4 + ch]); };
            for (int ch = 0; ch < 4; ++ch)
                out[ch] = static_cast<uint8_t>(std::lround((px(x0, y0, ch) * (1 - ax) + px(x1, y0, ch) * ax) * (1 - ay) +
                                                           (px(x0, y1, ch) * (1 - ax) + px(x1, y1, ch) * ax) * ay));
        };
        std::vector<TerrainVertex> stored;
        for (int cz = 0; cz < chunksZ; ++cz)
            for (int cx = 0; cx < chunksX; ++cx) {
                TerrainGpu::Chunk c;
                c.cx = cx;
                c.cz = cz;
                c.weights.resize(static_cast<size_t>(kTerrainVertices) * 4);
                auto at = [&](int v, int i, int j) {
                    weights(std::min(cx * kTerrainCells + i, d.width - 1), std::min(cz * kTerrainCells + j, d.depth - 1),
                            &c.weights[static_cast<size_t>(v) * 4]);
                };
                for (int j = 0; j < kTerrainSide; ++j)
                    for (int i = 0; i < kTerrainSide; ++i) at(j * kTerrainSide + i, i, j);
                const int base = kTerrainSide * kTerrainSide;
                for (int k = 0; k < kTerrainSide; ++k) {
                    at(base + k, k, 0);
                    at(base + kTerrainSide + k, kTerrainCells, k);
                    at(base + 2 * kTerrainSide + k, k, kTerrainCells);
                    at(base + 3 * kTerrainSide + k, 0, k);
                }
                buildChunkVertices(d, cx, cz, g.skirt, c.weights.data(), stored, c.min, c.max);
                glGenVertexArrays(1, &c.vao);
                glGenBuffers(1, &c.vbo);
                glBindVertexArray(c.vao);
                glBindBuffer(GL_ARRAY_BUFFER, c.vbo);
                // The coarsest level to start with: drawing asks for finer ones where it needs them.
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>((g.lods[3].lastVertex + 1) * sizeof(TerrainVertex)), stored.data(),
                             GL_STATIC_DRAW);
                bindTerrainVertexLayout();
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
                g.chunks.push_back(std::move(c));
            }
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        g.lastSweep = std::chrono::steady_clock::now();
    }
    // Every few seconds, chunks holding finer levels than any camera asked for since give them up.
    if (const auto now = std::chrono::steady_clock::now(); now - g.lastSweep > std::chrono::seconds(4)) {
        g.lastSweep = now;
        if (const std::shared_ptr<TerrainData> d = g.data.lock())
            for (TerrainGpu::Chunk& c : g.chunks) {
                if (c.level < c.wanted) g.upload(*d, c, c.wanted);
                c.wanted = 3;
            }
    }
    // Materials: the terrain's own template, or the built-in ones made from its layer textures.
    std::vector<std::shared_ptr<Texture>> inputs = terrain.layers;
    inputs.push_back(data ? data->splat : nullptr);
    if (terrain.materialTemplate) {
        g.material = terrain.materialTemplate;
        g.layered.reset();
        g.materialInputs.clear();
    } else if (!g.material || g.materialInputs != inputs || g.tilingInputs != terrain.layerTiling) {
        g.materialInputs = inputs;
        g.tilingInputs = terrain.layerTiling;
        auto tiling = [&](size_t i) { return i < terrain.layerTiling.size() ? std::max(terrain.layerTiling[i], 0.01f) : 8.0f; };
        g.material = std::make_shared<Material>(Shader::find("Terrain"));
        g.layered = std::make_shared<Material>(Shader::find("Terrain Layers"));
        Vec4 means[4];
        g.material->setTexture("_Detail", terrainDetailAtlas(terrain.layers, means));
        g.material->setFloat("_DetailTiling", 1.0f / tiling(0));
        Vec4 t;
        for (int i = 0; i < 4; ++i) {
            g.material->setColor("_Mean" + std::to_string(i), {means[i].x, means[i].y, means[i].z, 1});
            if (static_cast<size_t>(i) < terrain.layers.size() && terrain.layers[static_cast<size_t>(i)])
                g.layered->setTexture("_Layer" + std::to_string(i), terrain.layers[static_cast<size_t>(i)]);
            t[i] = 1.0f / tiling(static_cast<size_t>(i));
        }
        g.layered->setVector("_Tiling", t);
        if (data && data->splat) {
            ctx_.res.setMipmaps(*data->splat, false); // magnified almost everywhere
            g.material->setTexture("_Splat", data->splat);
            g.layered->setTexture("_Splat", data->splat);
        }
    }
    return g;
}

void TerrainPass::TerrainGpu::upload(const TerrainData& d, Chunk& c, int level) {
    std::vector<TerrainVertex> stored;
    Vec3 mn, mx;
    buildChunkVertices(d, c.cx, c.cz, skirt, c.weights.data(), stored, mn, mx);
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>((lods[level].lastVertex + 1) * sizeof(TerrainVertex)), stored.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    c.level = level;
}

void TerrainPass::drawChunks(CameraPass& p, Terrain& terrain, Program* caster) {
    const bool shadowPass = caster != nullptr;
    if (!terrain.terrainData) return;
    TerrainGpu& g = terrainGpu(terrain);
    if (g.chunks.empty() || !g.material || !g.material->shader) return;
    const Vec3 origin = terrain.transform().position();
    const Mat4 model = glm::translate(Mat4(1), origin);
    const float chunkSize = static_cast<float>(kTerrainCells) * terrain.terrainData->spacing;
    const QualityPreset& q = ctx_.engine.quality().current();
    const float k = std::clamp(q.drawDistance / 650.0f, 0.5f, 1.5f);
    // Near chunks in front first, so the hills in front hide the ground behind them early.
    struct Visible {
        TerrainGpu::Chunk* chunk;
        float distance;
        int lod;
        bool inShadow;
    };
    std::vector<Visible> visible;
    visible.reserve(g.chunks.size());
    // A texture camera of a few dozen pixels (a reflection face): detail scaled to eight times the
    // distance or more.
    const bool smallPicture = !shadowPass && !p.target.screen && !p.orthographic && p.lodScale >= 8.0f;
    for (auto& c : g.chunks) {
        const Vec3 mn = c.min + origin, mx = c.max + origin;
        if (!boxVisible(p.planes, mn, mx)) continue;
        const float d = glm::length(glm::clamp(p.camPos, mn, mx) - p.camPos);
        if (d > p.farClip) continue;
        // A camera drawing into a texture (a reflection face of a few hundred pixels) picks the
        // detail its own pixels can show: the window's views keep the distances as they are.
        const float pixelScale = !p.target.screen && !p.orthographic ? std::max(p.lodScale, 1.0f) : 1.0f;
        const float rel = d * pixelScale / (chunkSize * k);
        int lod = rel < 1.0f ? 0 : rel < 2.2f ? 1 : rel < 4.5f ? 2 : 3;
        // In a picture this small the finest level's two-metre cells are never more than a few
        // pixels apart past the first metres, and the ground under the camera shows no more of it.
        if (smallPicture) lod = std::max(lod, 1);
        // A map: cells of about four of its pixels, whatever the level and the camera's height
        // (finer costs the rasteriser a triangle a pixel and shows no more of the road).
        if (p.orthographic && !shadowPass) {
            const float cells = 4 * p.metresPerPixel / std::max(terrain.terrainData->spacing, 0.001f);
            lod = std::clamp(static_cast<int>(std::lround(std::log2(std::max(cells, 1.0f)))), 0, 3);
        }
        const bool inShadow = !shadowPass && p.shadowVariant != 0 && ctx_.shadow.inBox((mn + mx) * 0.5f, glm::length(mx - mn) * 0.5f);
        c.wanted = std::min(c.wanted, lod);
        if (c.level > lod) g.upload(*terrain.terrainData, c, lod);
        visible.push_back({&c, d, lod, inShadow});
    }
    std::sort(visible.begin(), visible.end(), [](const Visible& a, const Visible& b) { return a.distance < b.distance; });
    // Each layer's own texture on the nearest ground at the most detailed level only: five reads a
    // pixel instead of one.
    const bool layeredNear = g.layered && ctx_.engine.quality().level() >= ctx_.engine.quality().count() - 1 && !shadowPass && !smallPicture;
    // Up to four groups: the layered or the one-read material, shadowed or not (chunks wholly
    // outside the shadow map's box draw with the same program, their shadow weighted to nothing).
    const bool shadowed = !shadowPass && p.shadowVariant != 0;
    for (int round = 0; round < 4; ++round) {
        const bool layered = (round & 1) != 0, inShadow = (round & 2) != 0;
        if ((layered && !layeredNear) || (inShadow && !shadowed)) continue;
        Material& mat = layered ? *g.layered : *g.material;
        Program* prog = shadowPass ? caster : ctx_.res.program(mat.shader, 0, p.litVariant);
        if (!prog || prog->failed) return;
        bool bound = shadowPass;
        for (const Visible& v : visible) {
            if (layeredNear && (v.lod == 0) != layered) continue;
            if (shadowed && v.inShadow != inShadow) continue;
            if (!bound) {
                ctx_.bindProgram(p, *prog);
                ctx_.useMaterial(*prog, mat);
                const ShaderPass& sp = mat.shader->passes[0];
                ctx_.res.apply({sp.blend, sp.zWrite, sp.zTest, sp.cull}, p.target.flip);
                if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(model));
                if (prog->mvp >= 0) glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(p.viewProj * model));
                if (prog->shadowParams >= 0 && shadowed)
                    glUniform4f(prog->shadowParams, ctx_.shadow.strength, 1.0f / static_cast<float>(std::max(ctx_.shadow.size, 1)),
                                ctx_.shadow.soft ? 1.0f : 0.0f, inShadow ? 1.0f : 0.0f);
                bound = true;
            }
            glBindVertexArray(v.chunk->vao);
            glDrawRangeElements(GL_TRIANGLES, 0, g.lods[v.lod].lastVertex, static_cast<GLsizei>(g.lods[v.lod].count), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(g.lods[v.lod].first) * 4));
            ++ctx_.stats.drawCalls;
            ++ctx_.stats.terrainChunks;
            ctx_.stats.triangles += g.lods[v.lod].count / 3;
            if (p.viewport[2] * p.viewport[3] > 256 * 256) ctx_.submitted(g.lods[v.lod].count / 3);
        }
    }
}

} // namespace rb
