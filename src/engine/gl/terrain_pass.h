// The terrain: heightfields cut into chunks of 32 x 32 cells with skirts, four levels of detail
// sharing one index buffer, near chunks first; the built-in ground materials made from the layers.
#pragma once

#include "engine/gl/draw_context.h"

#include <memory>
#include <vector>

namespace rb {

class TerrainPass {
public:
    explicit TerrainPass(DrawContext& ctx);
    ~TerrainPass();
    TerrainPass(const TerrainPass&) = delete;
    TerrainPass& operator=(const TerrainPass&) = delete;

    // The terrain as a camera sees it: lit, fogged, shadowed where the shadow map reaches.
    void draw(CameraPass& pass, Terrain& terrain) { drawChunks(pass, terrain, nullptr); }
    // Depth only into the shadow map, through the caster program (bound, with its matrix set).
    void drawCasters(CameraPass& pass, Terrain& terrain, Program& caster) { drawChunks(pass, terrain, &caster); }

private:
    struct TerrainGpu;
    TerrainGpu& terrainGpu(Terrain& terrain);
    void drawChunks(CameraPass& pass, Terrain& terrain, Program* caster);
    DrawContext& ctx_;
    std::vector<std::unique_ptr<TerrainGpu>> terrains_;
};

} // namespace rb
