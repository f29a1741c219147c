// Gradient noise and fractal sums for terrain, textures and sound, optionally periodic so
// textures tile. Deterministic for a given seed; values roughly in [-1, 1].
#pragma once

#include <cstdint>

namespace rb::tools {

// periodX/periodY > 0 make the noise repeat every that many lattice cells.
float gradientNoise(float x, float y, uint32_t seed, int periodX = 0, int periodY = 0);
float gradientNoise1(float x, uint32_t seed);

struct FbmParams {
    int octaves = 5;
    float lacunarity = 2.0f;
    float gain = 0.5f;
    int period = 0; // base period in lattice cells; doubled per octave (0: no tiling)
};

// Normalised fractal sum of gradient noise.
float fbm(float x, float y, uint32_t seed, const FbmParams& params = {});
// Ridged fractal (sharp crests), in [0, 1].
float ridged(float x, float y, uint32_t seed, const FbmParams& params = {});
// 2D cellular (Worley) distance to the nearest feature point, in lattice units; periodic if period > 0.
float cellular(float x, float y, uint32_t seed, int period = 0);

float smoothstep(float edge0, float edge1, float x);

} // namespace rb::tools
