// Deterministic random numbers for content generation (SplitMix64 seeding a xoshiro128**).
// Never use std:: distributions here: their output differs between standard libraries.
#pragma once

#include <cstdint>

namespace rb::tools {

inline uint64_t splitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Stateless hash of up to three integers and a seed, for noise lattices.
inline uint32_t hash32(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    uint64_t s = uint64_t(uint32_t(x)) * 0x8DA6B343ull ^ uint64_t(uint32_t(y)) * 0xD8163841ull ^ uint64_t(uint32_t(z)) * 0xCB1AB31Full ^
                 (uint64_t(seed) << 32);
    return uint32_t(splitMix64(s) >> 32);
}

class Rng {
public:
    explicit Rng(uint64_t seed) {
        uint64_t sm = seed;
        for (uint32_t& word : s_) {
            word = uint32_t(splitMix64(sm) >> 16);
        }
    }

    uint32_t next() {
        const uint32_t result = rotl(s_[1] * 5, 7) * 9;
        const uint32_t t = s_[1] << 9;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 11);
        return result;
    }
    // [0, 1)
    float uniform() { return float(next() >> 8) * (1.0f / 16777216.0f); }
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
    // [0, n)
    int below(int n) { return n <= 0 ? 0 : int((uint64_t(next()) * uint64_t(n)) >> 32); }
    bool chance(float p) { return uniform() < p; }
    // Roughly normal, mean 0, deviation 1 (sum of uniforms; deterministic and cheap).
    float gaussian() {
        float sum = 0.0f;
        for (int i = 0; i < 6; ++i) {
            sum += uniform();
        }
        return (sum - 3.0f) * 1.41421356f;
    }

private:
    static uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
    uint32_t s_[4];
};

} // namespace rb::tools
