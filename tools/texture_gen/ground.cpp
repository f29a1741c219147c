// Tiling ground and material textures (grass, dirt, mud, snow, asphalt, rock, water, concrete...),
// the sky gradient and particle sprites. Noise is periodic over the image so every texture tiles.
#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "texture_gen/textures.h"
#include "toolkit/canvas.h"
#include "toolkit/noise.h"
#include "toolkit/rng.h"

namespace rb::tools {

namespace {

using glm::vec2;
using glm::vec3;

// Periodic fractal noise over an image of `size` pixels with `cells` lattice cells across.
float tfbm(float x, float y, int size, int cells, uint32_t seed, int octaves = 5, float gain = 0.5f) {
    // Maps the image width onto `cells` lattice units and passes the same count on as the noise
    // period, so opposite edges meet. With size 512 and 4 cells, pixel 512 lands on lattice 4,
    // which wraps to 0. Callers may stretch x or y by a whole factor and still tile.
    const float s = float(cells) / float(size);
    return fbm(x * s, y * s, seed, {octaves, 2.0f, gain, cells});
}

// Cellular counterpart of tfbm, with the same pixel-to-lattice scaling and period, so its cells
// also continue across the image edge.
float tcell(float x, float y, int size, int cells, uint32_t seed) {
    const float s = float(cells) / float(size);
    return cellular(x * s, y * s, seed, cells);
}

Color col(vec3 c) { return Color(glm::clamp(c, vec3(0.0f), vec3(1.0f)), 1.0f); }

// Runs f over a square canvas and saves it without alpha. f receives pixel coordinates, not 0..1,
// so the size passed here must match the one the recipe gives its noise calls.
void ground(ToolContext& ctx, const char* name, int size, const std::function<vec3(float, float)>& f) {
    Canvas c(size, size);
    c.shade([&](float x, float y) { return col(f(x, y)); });
    ctx.write(std::string("Textures/") + name + ".png", c.toImage(3));
}

} // namespace

// Noise seeds are grouped by texture (101 on for grass, 201 on for dirt) and none is shared, so
// one recipe can be reseeded without altering another.
void writeGroundTextures(ToolContext& ctx) {
    constexpr int S = 512;
    ground(ctx, "grass", S, [](float x, float y) {
        const float broad = tfbm(x, y, S, 4, 101, 4);
        const float clumps = tcell(x, y, S, 24, 102);
        // Tripling x gives 96 noise cells across against 32 down, which stretches the pattern
        // along y. Three is a whole number of periods, so it still tiles.
        const float blades = tfbm(x * 3.0f, y, S, 32, 103, 3); // streaky, like blades lying over
        vec3 c = glm::mix(vec3(0.24f, 0.42f, 0.14f), vec3(0.36f, 0.55f, 0.2f), 0.5f + 0.5f * broad);
        c *= 0.82f + 0.3f * smoothstep(0.1f, 0.8f, clumps);
        c += vec3(0.06f, 0.08f, 0.02f) * blades;
        // Noise below 0.35 leaves the grass untouched and above 0.6 counts as fully dry, which
        // blends in just 35% of the straw colour.
        const float dry = smoothstep(0.35f, 0.6f, tfbm(x, y, S, 8, 104, 3));
        return glm::mix(c, vec3(0.5f, 0.52f, 0.26f), dry * 0.35f);
    });
    ground(ctx, "dirt", S, [](float x, float y) {
        const float n = tfbm(x, y, S, 6, 201);
        const float pebbles = tcell(x, y, S, 48, 202);
        const float fine = tfbm(x, y, S, 96, 203, 2);
        vec3 c = glm::mix(vec3(0.45f, 0.34f, 0.22f), vec3(0.6f, 0.48f, 0.33f), 0.5f + 0.5f * n);
        // Low cell values become pebbles: 0.12 or less is full stone, 0.22 or more is bare dirt,
        // and 0.17 gives 0.5, hence a 40% blend on the next line.
        const float stone = 1.0f - smoothstep(0.12f, 0.22f, pebbles);
        c = glm::mix(c, vec3(0.66f, 0.62f, 0.56f) * (0.85f + 0.15f * fine), stone * 0.8f);
        c *= 0.92f + 0.1f * fine;
        return c;
    });
    ground(ctx, "mud", S, [](float x, float y) {
        const float n = tfbm(x, y, S, 5, 301);
        // Also the blend weight of the final mix: noise under 0.15 stays plain mud, and over 0.3
        // the pool colour replaces it entirely.
        const float puddle = smoothstep(0.15f, 0.3f, tfbm(x, y, S, 6, 302, 4));
        const float ripples = tfbm(x, y, S, 40, 303, 3);
        vec3 c = glm::mix(vec3(0.24f, 0.17f, 0.1f), vec3(0.36f, 0.26f, 0.16f), 0.5f + 0.5f * n);
        c *= 0.9f + 0.12f * ripples;
        // Wet pools: darker with a faint sky sheen.
        return glm::mix(c, vec3(0.2f, 0.16f, 0.12f) + vec3(0.06f, 0.07f, 0.08f) * (0.5f + 0.5f * ripples), puddle);
    });
    ground(ctx, "snow", S, [](float x, float y) {
        const float drift = tfbm(x, y, S, 4, 401, 4);
        const float grain = tfbm(x, y, S, 128, 402, 2);
        vec3 c = glm::mix(vec3(0.82f, 0.86f, 0.94f), vec3(0.97f, 0.98f, 1.0f), 0.5f + 0.5f * drift);
        c += vec3(0.03f) * grain;
        // Seeding from the pixel's own integer coordinates makes the sparkle independent of the
        // order in which pixels are shaded. The two multipliers give a different seed for each
        // pixel of the 512 image, and the 0.997 threshold lights about 0.3% of them, near 786.
        Rng sparkle(uint64_t(int(x) * 7919 + int(y) * 104729));
        if (sparkle.uniform() > 0.997f) {
            c = vec3(1.0f);
        }
        return c;
    });
    ground(ctx, "asphalt", S, [](float x, float y) {
        const float n = tfbm(x, y, S, 8, 501, 4);
        const float aggregate = tcell(x, y, S, 160, 502);
        vec3 c = vec3(0.2f, 0.2f, 0.21f) * (0.9f + 0.15f * n);
        // Chips lighten the base by up to 0.12, at full strength where the cell value is 0.05 or
        // less and fading out by 0.25.
        c += vec3(0.12f) * (1.0f - smoothstep(0.05f, 0.25f, aggregate));
        const float wear = smoothstep(0.2f, 0.6f, tfbm(x, y, S, 3, 503, 3));
        return glm::mix(c, vec3(0.3f, 0.3f, 0.3f), wear * 0.3f);
    });
    ground(ctx, "rock", S, [](float x, float y) {
        // Calls ridged directly, so the scaling done by tfbm is repeated by hand: the factor 6 and
        // the period 6 must change together or a seam appears.
        const float r = ridged(x * 6.0f / S, y * 6.0f / S, 601, {5, 2.0f, 0.5f, 6});
        const float n = tfbm(x, y, S, 12, 602, 4);
        // Over the full height the angle grows by 24 half-turns, which is 12 complete bands, so
        // the layers meet at the top and bottom edges. The noise term bends them.
        const float strata = 0.5f + 0.5f * std::sin((y / S * 24.0f + 2.0f * n) * 3.14159f);
        vec3 c = glm::mix(vec3(0.38f, 0.37f, 0.36f), vec3(0.58f, 0.56f, 0.53f), 0.5f + 0.5f * n);
        c *= 0.75f + 0.35f * r;
        c *= 0.93f + 0.07f * strata;
        const float lichen = smoothstep(0.45f, 0.7f, tfbm(x, y, S, 10, 603, 3));
        return glm::mix(c, vec3(0.42f, 0.46f, 0.3f), lichen * 0.35f);
    });
    ground(ctx, "water", S, [](float x, float y) {
        const float caustic = tcell(x, y, S, 12, 701) + 0.5f * tcell(x, y, S, 24, 702);
        const float n = tfbm(x, y, S, 4, 703, 3);
        vec3 c = glm::mix(vec3(0.06f, 0.22f, 0.32f), vec3(0.1f, 0.35f, 0.42f), 0.5f + 0.5f * n);
        // The two cell layers are summed before the threshold, hence an upper limit above 1.
        // Values of 0.6 in both give 0.9, which brightens by about 80% of the tint.
        c += vec3(0.05f, 0.08f, 0.08f) * smoothstep(0.4f, 1.1f, caustic);
        return c;
    });
    ground(ctx, "concrete", S, [](float x, float y) {
        const float n = tfbm(x, y, S, 10, 801, 4);
        const float speck = tfbm(x, y, S, 128, 802, 2);
        vec3 c = vec3(0.62f, 0.61f, 0.58f) * (0.92f + 0.08f * n + 0.05f * speck);
        // Slab joints every 128 px (the pad's texture is tiled every 4 m).
        const float jx = std::fmod(x, 128.0f), jy = std::fmod(y, 128.0f);
        // Distance to the nearest joint line: x = 126 gives min(126, 2) = 2, already full
        // brightness, while a pixel on the line drops to 70%.
        const float joint = std::min(std::min(jx, 128.0f - jx), std::min(jy, 128.0f - jy));
        c *= 0.7f + 0.3f * smoothstep(0.5f, 2.0f, joint);
        const float stain = smoothstep(0.35f, 0.65f, tfbm(x, y, S, 4, 803, 3));
        return glm::mix(c, vec3(0.35f, 0.34f, 0.32f), stain * 0.25f);
    });
    ground(ctx, "garage_floor", S, [](float x, float y) {
        // Polished chequered tiles, 8 across.
        const int tx = int(x / 64.0f), ty = int(y / 64.0f);
        // Odd tile sums are dark. Eight tiles across is an even count, so the chequer keeps
        // alternating when the texture repeats.
        const bool dark = ((tx + ty) & 1) != 0;
        const float n = tfbm(x, y, S, 16, 901, 3);
        vec3 c = dark ? vec3(0.16f, 0.17f, 0.19f) : vec3(0.74f, 0.75f, 0.77f);
        c *= 0.95f + 0.05f * n;
        const float jx = std::fmod(x, 64.0f), jy = std::fmod(y, 64.0f);
        const float joint = std::min(std::min(jx, 64.0f - jx), std::min(jy, 64.0f - jy));
        return c * (0.6f + 0.4f * smoothstep(0.3f, 1.5f, joint));
    });

    constexpr int M = 256;
    ground(ctx, "bark", M, [](float x, float y) {
        // Ten cells across against two down draws the furrows out along y. The period of 2 divides
        // both counts, which keeps the edges matching.
        const float furrows = ridged(x * 10.0f / M, y * 2.0f / M, 1001, {4, 2.0f, 0.5f, 2});
        const float n = tfbm(x, y, M, 8, 1002, 3);
        return glm::mix(vec3(0.22f, 0.16f, 0.11f), vec3(0.42f, 0.32f, 0.22f), furrows) * (0.9f + 0.12f * n);
    });
    ground(ctx, "birch_bark", M, [](float x, float y) {
        const float n = tfbm(x, y, M, 8, 1101, 3);
        // Multiplying y by 4 gives 16 cells down against 4 across, so the dark marks lie as
        // horizontal dashes.
        const float marks = smoothstep(0.18f, 0.32f, tfbm(x, y * 4.0f, M, 4, 1102, 3));
        vec3 c = vec3(0.88f, 0.87f, 0.82f) * (0.93f + 0.07f * n);
        return glm::mix(c, vec3(0.12f, 0.11f, 0.1f), marks * 0.85f);
    });
    ground(ctx, "metal", M, [](float x, float y) {
        // Sixteen cells down against two across makes long streaks along x.
        const float brushed = tfbm(x, y * 8.0f, M, 2, 1201, 3);
        const float n = tfbm(x, y, M, 4, 1202, 3);
        return vec3(0.66f, 0.67f, 0.7f) * (0.9f + 0.06f * brushed + 0.05f * n);
    });
    ground(ctx, "car_paint", M, [](float x, float y) {
        // Near-white base so the material colour decides the paint; fine metallic flake.
        const float flake = tfbm(x, y, M, 128, 1301, 2);
        const float orange = tfbm(x, y, M, 16, 1302, 3);
        return vec3(0.94f + 0.03f * flake + 0.02f * orange);
    });
    {
        // Tyre: tread blocks across the texture's u, repeating around the tyre along v.
        Canvas c(M, M);
        c.shade([](float x, float y) {
            const float n = tfbm(x, y, M, 32, 1401, 3);
            const float v = std::fmod(y, 32.0f);
            // Shifts alternate 32 px rows by half a block width offset of 16 px. The image holds
            // eight rows, an even number, so the stagger continues where v repeats.
            const float offset = (int(y / 32.0f) % 2) ? 16.0f : 0.0f;
            const float u = std::fmod(x + offset, 64.0f);
            // A groove is the first 6 px of a row, an 8 px slit in the 64 px block pattern, or a 6
            // px channel down the centre. At x = 16, y = 40 the offset makes u = 32, which falls
            // in the slit.
            const bool groove = v < 6.0f || (u > 28.0f && u < 36.0f) || std::fabs(x - M * 0.5f) < 3.0f;
            const float base = groove ? 0.05f : 0.13f;
            return col(vec3(base) * (0.9f + 0.2f * n));
        });
        ctx.write("Textures/tyre.png", c.toImage(3));
    }
    {
        // Leaves: alpha-cut clusters of leaf shapes over transparency.
        Canvas c(M, M);
        // One generator feeds all the leaves in sequence, so adding, removing or reordering a draw
        // in the loop changes the leaves after it.
        Rng rng(1501);
        for (int i = 0; i < 220; ++i) {
            const vec2 p(rng.range(0, M), rng.range(0, M));
            const float ang = rng.range(0.0f, 6.2832f);
            const float len = rng.range(14.0f, 26.0f), wid = len * 0.38f;
            const vec2 dir(std::cos(ang), std::sin(ang));
            const float shade = rng.range(0.7f, 1.1f);
            const vec3 green = glm::mix(vec3(0.18f, 0.36f, 0.1f), vec3(0.34f, 0.52f, 0.16f), rng.uniform()) * shade;
            // Each leaf is drawn at nine offsets of one sheet size. A leaf at x = 250 is also
            // drawn at x = -6, so the part cut off on the right reappears on the left.
            for (int wx = -1; wx <= 1; ++wx) {
                for (int wy = -1; wy <= 1; ++wy) { // wrap round the edges so the sheet tiles
                    const vec2 q = p + vec2(float(wx * M), float(wy * M));
                    c.fill(
                        [&](vec2 s) {
                            const vec2 d = s - q;
                            // Position in the leaf's own axes: a runs along its length, b across
                            // it.
                            const float a = glm::dot(d, dir), b = glm::dot(d, vec2(-dir.y, dir.x));
                            const float t = std::clamp(a / len, -1.0f, 1.0f);
                            // Negative inside the leaf. Half-width falls from wid in the middle to
                            // zero at the tips: with len 20 and wid 7.6 it is 5.7 at a = 10. The
                            // last term adds the distance past the tip, since t is clamped there.
                            return std::fabs(b) - wid * (1.0f - t * t) + std::max(0.0f, std::fabs(a) - len);
                        },
                        col(green));
                }
            }
        }
        ctx.write("Textures/leaves.png", c.toImage(4));
    }

    {
        // Sky: zenith blue to a pale horizon, a band of haze, soft clouds; row 0 is the zenith.
        constexpr int W = 512, H = 256;
        Canvas c(W, H);
        c.shade([](float x, float y) {
            const float t = y / float(H); // 0 zenith .. 1 horizon
            // The exponent holds the zenith blue longer: halfway down, the blend is only about 33%
            // towards the horizon colour.
            vec3 sky = glm::mix(vec3(0.22f, 0.42f, 0.78f), vec3(0.72f, 0.84f, 0.95f), std::pow(t, 1.6f));
            // Clouds thin out towards the horizon through 1 - t, and the cap on the next line
            // keeps some blue in the densest ones. Only the x direction has to wrap, so y can take
            // a fractional stretch.
            const float cloud = smoothstep(0.1f, 0.55f, tfbm(x, y * 2.5f, W, 6, 1601, 5)) * (1.0f - t) * 1.2f;
            sky = glm::mix(sky, vec3(0.97f, 0.97f, 0.99f), std::min(cloud, 0.85f));
            // Haze goes on last so that it covers sky and cloud alike in the bottom 15% of rows.
            return col(glm::mix(sky, vec3(0.86f, 0.89f, 0.92f), smoothstep(0.85f, 1.0f, t)));
        });
        ctx.write("Textures/sky.png", c.toImage(3));
    }

    // Particles and decals (RGBA, soft edges).
    constexpr int P = 128;
    // Draws one round, ragged particle; density scales its opacity and the seed varies its
    // outline.
    auto puff = [&](const char* name, vec3 inner, vec3 outer, uint32_t seed, float density) {
        Canvas c(P, P);
        c.shade([&](float x, float y) {
            const vec2 d = (vec2(x, y) - vec2(P * 0.5f)) / (P * 0.5f);
            const float r = glm::length(d);
            // Has a period of 0, unlike the ground textures, because a single sprite does not have
            // to tile.
            const float n = fbm(x / 24.0f, y / 24.0f, seed, {4, 2.0f, 0.5f, 0});
            // Noise shifts the radius before the fade, which breaks up the circle. For smoke at r
            // = 0.65, n = 0 gives alpha 0.4 and n = 0.4 about 0.23.
            const float a = std::clamp((1.0f - smoothstep(0.3f, 1.0f, r + 0.25f * n)) * density, 0.0f, 1.0f);
            // r reaches about 1.41 in the corners, so it is clamped to stop the mix running past
            // the outer colour.
            return Color(glm::mix(inner, outer, std::clamp(r, 0.0f, 1.0f)), a);
        });
        ctx.write(std::string("Textures/") + name + ".png", c.toImage(4));
    };
    puff("particle_smoke", vec3(0.35f), vec3(0.55f), 1701, 0.8f);
    puff("particle_fire", vec3(1.0f, 0.9f, 0.5f), vec3(0.95f, 0.3f, 0.05f), 1702, 1.0f);
    puff("particle_dust", vec3(0.62f, 0.52f, 0.38f), vec3(0.7f, 0.6f, 0.45f), 1703, 0.6f);
    puff("particle_snow", vec3(1.0f), vec3(0.9f, 0.93f, 1.0f), 1704, 0.9f);
    puff("particle_mud", vec3(0.25f, 0.18f, 0.1f), vec3(0.3f, 0.22f, 0.13f), 1705, 1.0f);
    {
        Canvas c(64, 256);
        c.shade([](float x, float y) {
            const float edge = std::fabs(x - 32.0f) / 32.0f;
            const float n = tfbm(x, y, 256, 32, 1801, 3);
            // Gives 32 whole waves over 256 px, one bar every 8 px, so the mark repeats along its
            // length. The factor swings between 0.5 and 1.
            const float tread = 0.75f + 0.25f * std::sin(y * (6.2831853f * 32.0f / 256.0f));
            // Opacity is full over the middle 55% of the half-width, then fades to zero at the
            // sides; noise and tread vary it along the way.
            const float a = (1.0f - smoothstep(0.55f, 1.0f, edge)) * (0.55f + 0.25f * n) * tread;
            return Color(0.05f, 0.05f, 0.05f, std::clamp(a, 0.0f, 1.0f));
        });
        ctx.write("Textures/skidmark.png", c.toImage(4));
    }
}

} // namespace rb::tools
