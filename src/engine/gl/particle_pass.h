// Particles: each system's live particles as camera-facing quads streamed from the CPU, alpha-blended
// ones sorted far to near; the built-in particle materials, one per texture and blend.
#pragma once

#include "engine/gl/draw_context.h"

#include <memory>
#include <utility>
#include <vector>

namespace rb {

class ParticlePass {
public:
    explicit ParticlePass(DrawContext& ctx) : ctx_(ctx) {}

    void draw(CameraPass& pass, ParticleSystem& system);
    // The built-in particle material for a texture (skid marks without a material use it too).
    std::shared_ptr<Material> material(const std::shared_ptr<Texture>& texture, bool additive);

private:
    DrawContext& ctx_;
    std::vector<std::pair<std::pair<const Texture*, bool>, std::shared_ptr<Material>>> materials_;
    std::vector<GpuVertex> scratch_;
};

} // namespace rb
