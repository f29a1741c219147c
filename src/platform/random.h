// Seedable uniform random source (`--seed N` makes runs repeatable).
#pragma once

#include <cstdint>
#include <random>

namespace rb {

class Random {
public:
    explicit Random(uint64_t seed = 1) : rng_(seed) {}
    void seed(uint64_t s) { rng_.seed(s); }
    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive for an empty range.
    int range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) return minInclusive;
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
        return static_cast<int>(minInclusive + static_cast<int64_t>(next() % span));
    }
    // Uniform float in [min, max].
    float range(float min, float max) { return min + (max - min) * value(); }
    // Uniform float in [0, 1].
    float value() { return static_cast<float>(static_cast<double>(next() >> 11) * (1.0 / 9007199254740991.0)); }

private:
    uint64_t next() { return rng_(); }
    std::mt19937_64 rng_;
};

} // namespace rb
