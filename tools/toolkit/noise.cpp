// Gradient noise and fractal sums for terrain, textures and sound.
// Lattice gradients come from hash32, so results depend only on the inputs and the seed.
#include "toolkit/noise.h"

#include <algorithm>
#include <cmath>

#include "toolkit/rng.h"

namespace rb::tools {

namespace {

// Produces repeatable noise by hashing integer lattice cells, keeping no state between calls. The
// 2D gradient noise blends four corner gradients; the fractal sums call it once per octave,
// rescaling frequency and amplitude, then divide by the summed amplitudes. Tiling comes from
// folding cell indices into the period before hashing, so index -1 with period 4 becomes 3.
int wrap(int i, int period) { return period > 0 ? ((i % period) + period) % period : i; }

float grad(int ix, int iy, uint32_t seed, float dx, float dy) {
    const uint32_t h = hash32(ix, iy, 0, seed);
    const float angle = float(h & 0xFFFF) * (6.28318530718f / 65536.0f);
    return std::cos(angle) * dx + std::sin(angle) * dy;
}

// First and second derivatives are zero at 0 and 1, so neighbouring cells join without creases.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

} // namespace

// The edges must differ; reversed edges give a falling ramp: edges 10 and 0 with x = 2.5 give t =
// 0.75 and about 0.84.
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float gradientNoise(float x, float y, uint32_t seed, int periodX, int periodY) {
    // Floor, not truncation, keeps the offsets non-negative: x = -0.25 gives cell -1 and dx =
    // 0.75.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const float dx = x - fx, dy = y - fy;
    const int x0 = wrap(ix, periodX), x1 = wrap(ix + 1, periodX);
    const int y0 = wrap(iy, periodY), y1 = wrap(iy + 1, periodY);
    const float n00 = grad(x0, y0, seed, dx, dy);
    const float n10 = grad(x1, y0, seed, dx - 1, dy);
    const float n01 = grad(x0, y1, seed, dx, dy - 1);
    const float n11 = grad(x1, y1, seed, dx - 1, dy - 1);
    const float u = fade(dx), v = fade(dy);
    const float a = n00 + (n10 - n00) * u;
    const float b = n01 + (n11 - n01) * u;
    // Unit gradients peak at about 0.707 in 2D, so this factor stretches the result to roughly
    // [-1, 1].
    return (a + (b - a) * v) * 1.41421356f;
}

float gradientNoise1(float x, uint32_t seed) {
    const float fx = std::floor(x);
    const int ix = int(fx);
    const float d = x - fx;
    const float g0 = float(hash32(ix, 0, 7, seed) & 0xFFFF) / 32768.0f - 1.0f;
    const float g1 = float(hash32(ix + 1, 0, 7, seed) & 0xFFFF) / 32768.0f - 1.0f;
    const float u = fade(d);
    return (g0 * d + (g1 * (d - 1.0f) - g0 * d) * u) * 2.0f;
}

float fbm(float x, float y, uint32_t seed, const FbmParams& p) {
    float sum = 0.0f, amp = 1.0f, norm = 0.0f, freq = 1.0f;
    int period = p.period;
    for (int o = 0; o < p.octaves; ++o) {
        sum += amp * gradientNoise(x * freq, y * freq, seed + uint32_t(o) * 1013u, period, period);
        norm += amp;
        amp *= p.gain;
        freq *= p.lacunarity;
        // Must grow exactly as the frequency does, so tiling needs period * lacunarity to stay
        // whole: 4, 8, 16 at lacunarity 2.
        period = period > 0 ? int(float(period) * p.lacunarity) : 0;
    }
    return sum / norm;
}

float ridged(float x, float y, uint32_t seed, const FbmParams& p) {
    float sum = 0.0f, amp = 1.0f, norm = 0.0f, freq = 1.0f;
    int period = p.period;
    for (int o = 0; o < p.octaves; ++o) {
        // Zero crossings of the noise become crests of height 1, and squaring below narrows them.
        const float n = 1.0f - std::fabs(gradientNoise(x * freq, y * freq, seed + uint32_t(o) * 7919u, period, period));
        sum += amp * n * n;
        norm += amp;
        amp *= p.gain;
        freq *= p.lacunarity;
        period = period > 0 ? int(float(period) * p.lacunarity) : 0;
    }
    return sum / norm;
}

float cellular(float x, float y, uint32_t seed, int period) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    float best = 1e9f;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            const int cx = ix + i, cy = iy + j;
            const uint32_t h = hash32(wrap(cx, period), wrap(cy, period), 3, seed);
            // The hash uses the wrapped cell but the position the unwrapped one, so distances stay
            // right across the tiling seam.
            const float px = float(cx) + float(h & 0xFFFF) / 65536.0f;
            const float py = float(cy) + float(h >> 16) / 65536.0f;
            best = std::min(best, (px - x) * (px - x) + (py - y) * (py - y));
        }
    }
    return std::sqrt(best);
}

} // namespace rb::tools
