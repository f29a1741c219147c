// Small synthesis kit for the sound generator: filters, noise, envelopes, mixing into float
// buffers, and conversion to 16-bit PCM. Header-only; everything is deterministic.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/formats/wav_file.h"
#include "toolkit/rng.h"

namespace rb::tools::synth {

constexpr float kRate = 44100.0f;
constexpr float kTwoPi = 6.28318530718f;

using Buffer = std::vector<float>;

inline float midiToHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

struct OnePoleLowPass {
    float a = 0.0f, z = 0.0f;
    // Ties the smoothing factor to the fixed sample rate; for a positive cutoff it stays between 0
    // and 1. At 2500 Hz the exponent is -0.356 and a is about 0.30, so z moves 30% of the way to
    // the input per sample.
    void setCutoff(float hz) { a = 1.0f - std::exp(-kTwoPi * hz / kRate); }
    float operator()(float x) { return z += a * (x - z); }
};

struct OnePoleHighPass {
    OnePoleLowPass lp;
    void setCutoff(float hz) { lp.setCutoff(hz); }
    float operator()(float x) { return x - lp(x); }
};

// RBJ biquad band-pass (constant skirt gain) and low-pass.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void bandPass(float hz, float q) {
        const float w = kTwoPi * hz / kRate, alpha = std::sin(w) / (2.0f * q), c = std::cos(w);
        const float a0 = 1.0f + alpha;
        b0 = alpha / a0, b1 = 0.0f, b2 = -alpha / a0, a1 = -2.0f * c / a0, a2 = (1.0f - alpha) / a0;
    }
    void lowPass(float hz, float q) {
        const float w = kTwoPi * hz / kRate, alpha = std::sin(w) / (2.0f * q), c = std::cos(w);
        const float a0 = 1.0f + alpha;
        b0 = (1.0f - c) * 0.5f / a0, b1 = (1.0f - c) / a0, b2 = b0, a1 = -2.0f * c / a0, a2 = (1.0f - alpha) / a0;
    }
    float operator()(float x) {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The history shifts after y is computed, and x2 and y2 must take the old values before x1
        // and y1 are overwritten.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

inline Buffer noise(size_t n, uint64_t seed) {
    Rng rng(seed);
    Buffer b(n);
    for (float& v : b) {
        v = rng.uniform() * 2.0f - 1.0f;
    }
    return b;
}

// Runs `filter` over a periodic signal twice and keeps the second lap, so the result loops
// without a click (the filter's state at the end matches the state at the start).
template <typename F> Buffer filterPeriodic(const Buffer& in, F filter) {
    // The first lap's output is thrown away; it just settles the state. The filter is a by-value
    // copy, so the caller's own filter is not advanced.
    for (float v : in) {
        filter(v);
    }
    Buffer out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        out[i] = filter(in[i]);
    }
    return out;
}

inline void addAt(Buffer& dst, size_t offset, const Buffer& src, float gain = 1.0f) {
    if (dst.size() < offset + src.size()) {
        dst.resize(offset + src.size(), 0.0f);
    }
    for (size_t i = 0; i < src.size(); ++i) {
        dst[offset + i] += src[i] * gain;
    }
}

inline float softClip(float x) { return std::tanh(x); }

inline void normalize(Buffer& b, float peak) {
    // The tiny floor keeps the division below finite when the buffer is silent.
    float m = 1e-9f;
    for (float v : b) {
        m = std::max(m, std::fabs(v));
    }
    for (float& v : b) {
        v *= peak / m;
    }
}

inline void fadeEdges(Buffer& b, float inSeconds, float outSeconds) {
    // A zero length skips its loop, so neither division below meets a zero. A fade longer than the
    // buffer stops at the buffer's end, short of full gain.
    const size_t fi = size_t(inSeconds * kRate), fo = size_t(outSeconds * kRate);
    for (size_t i = 0; i < std::min(fi, b.size()); ++i) {
        b[i] *= float(i) / float(fi);
    }
    for (size_t i = 0; i < std::min(fo, b.size()); ++i) {
        b[b.size() - 1 - i] *= float(i) / float(fo);
    }
}

inline formats::SoundData toSound(const Buffer& b) {
    formats::SoundData s;
    s.sampleRate = uint32_t(kRate);
    s.channels = 1;
    s.samples.resize(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
        // Clipping comes before the cast because a value such as 1.2 would scale to 39320, which
        // does not fit in 16 bits. The result spans -32767 to 32767, symmetric round zero.
        const float v = std::clamp(b[i], -1.0f, 1.0f);
        s.samples[i] = int16_t(std::lround(v * 32767.0f));
    }
    return s;
}

} // namespace rb::tools::synth
