// Sound effects: a seamless engine loop meant to be pitched, a skid loop, three crashes, a UI
// click, a coin chime, a lever clunk and a splash.
#include <cmath>
#include <string>

#include "sound_gen/sounds.h"
#include "sound_gen/synth.h"

namespace rb::tools {

namespace {

using namespace synth;

// One second of a four-cylinder engine near the top of its range: 200 firing pulses a second.
// Every periodic part repeats a whole number of times per loop, and the noise is filtered
// periodically, so the loop has no seam. Lower pitches give lower revolutions.
Buffer engineLoop() {
    const size_t n = size_t(kRate); // 1 s
    const int firing = 200;         // pulses per loop
    Rng rng(0xE1);
    std::vector<float> pulseGain(firing);
    for (float& g : pulseGain) {
        g = 0.85f + 0.3f * rng.uniform();
    }
    Buffer rumble = filterPeriodic(noise(n, 0xE2), [lp = [] {
                                       Biquad f;
                                       f.lowPass(900.0f, 0.7f);
                                       return f;
                                   }()](float x) mutable { return lp(x); });
    Buffer out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        const float phase = t * float(firing); // pulses so far
        const int k = int(phase) % firing;
        const float within = phase - std::floor(phase);
        // Each combustion pulse: a sharp rise and exponential fall.
        const float pulse = pulseGain[size_t(k)] * std::exp(-within * 5.5f) * std::min(1.0f, within * 40.0f);
        float tone = 0.0f;
        const float harmonics[6] = {1.0f, 0.55f, 0.35f, 0.22f, 0.12f, 0.08f};
        for (int h = 0; h < 6; ++h) {
            tone += harmonics[h] * std::sin(kTwoPi * float(firing * (h + 1)) * t + float(h) * 0.7f);
        }
        const float crank = 0.35f * std::sin(kTwoPi * float(firing / 2) * t); // half-order roughness
        out[i] = 0.5f * tone * (0.55f + 0.45f * pulse) + crank + 0.9f * rumble[i] * pulse;
    }
    for (float& v : out) {
        v = softClip(v * 0.9f);
    }
    normalize(out, 0.8f);
    return out;
}

// Tyre squeal: a wavering tone over band-passed hiss; 1.5 s, seamless.
Buffer skidLoop() {
    const size_t n = size_t(kRate * 1.5f);
    Buffer hiss = filterPeriodic(noise(n, 0x5C1D), [bp = [] {
                                     Biquad f;
                                     f.bandPass(1600.0f, 1.2f);
                                     return f;
                                 }()](float x) mutable { return bp(x); });
    Buffer out(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        // Vibrato at 4 and 10 Hz: whole cycles in 1.5 s keep the loop seamless (6 and 15 cycles).
        const float f = 920.0f + 35.0f * std::sin(kTwoPi * 4.0f * t) + 12.0f * std::sin(kTwoPi * 10.0f * t);
        phase += double(f) / double(kRate);
        // Round the tone's total phase so the loop ends on a whole cycle.
        out[i] = 0.45f * float(std::sin(kTwoPi * phase)) + 0.25f * float(std::sin(kTwoPi * 2.0 * phase)) + 1.6f * hiss[i];
    }
    // The tone's accumulated phase is not a whole number of cycles: crossfade the last 60 ms
    // into the start so the seam is inaudible.
    const size_t xf = size_t(0.06f * kRate);
    for (size_t i = 0; i < xf; ++i) {
        const float w = float(i) / float(xf);
        out[i] = out[i] * w + out[n - xf + i] * (1.0f - w);
    }
    out.resize(n - xf);
    normalize(out, 0.7f);
    return out;
}

Buffer crash(uint64_t seed, float weight, bool glass) {
    Rng rng(seed);
    const size_t n = size_t(kRate * 1.4f);
    Buffer out(n, 0.0f);
    Buffer grit = noise(n, seed + 1);
    Biquad body;
    body.lowPass(1800.0f * (1.2f - weight * 0.5f), 0.8f);
    // Metal panels: a few inharmonic partials with their own decays.
    float freqs[5], decays[5], amps[5];
    for (int k = 0; k < 5; ++k) {
        freqs[k] = rng.range(180.0f, 1400.0f);
        decays[k] = rng.range(3.0f, 9.0f);
        amps[k] = rng.range(0.1f, 0.3f);
    }
    // A second, smaller hit shortly after the first.
    const float second = rng.range(0.08f, 0.2f);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        float env = std::exp(-t * 9.0f);
        if (t > second) {
            env += 0.5f * std::exp(-(t - second) * 12.0f);
        }
        const float thumpF = 40.0f + 90.0f * std::exp(-t * 18.0f);
        const float thump = weight * std::sin(kTwoPi * thumpF * t) * std::exp(-t * 7.0f);
        float ring = 0.0f;
        for (int k = 0; k < 5; ++k) {
            ring += amps[k] * std::sin(kTwoPi * freqs[k] * t) * std::exp(-t * decays[k]);
        }
        out[i] = 1.2f * body(grit[i]) * env + thump + ring * 0.8f;
        if (glass && t > 0.03f) {
            // Tinkle: sparse high grains.
            if (rng.uniform() < 0.004f * std::exp(-(t - 0.03f) * 4.0f)) {
                for (size_t g = 0; g < 600 && i + g < n; ++g) {
                    const float gt = float(g) / kRate;
                    out[i + g] += 0.3f * std::sin(kTwoPi * (3000.0f + 2000.0f * rng.uniform()) * gt) * std::exp(-gt * 80.0f);
                }
            }
        }
    }
    for (float& v : out) {
        v = softClip(v * 1.3f);
    }
    fadeEdges(out, 0.001f, 0.2f);
    normalize(out, 0.9f);
    return out;
}

Buffer click() {
    const size_t n = size_t(kRate * 0.05f);
    Buffer out(n);
    Buffer tick = noise(n, 0xC11C);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        out[i] = std::sin(kTwoPi * 2200.0f * t) * std::exp(-t * 140.0f) + 0.4f * tick[i] * std::exp(-t * 600.0f);
    }
    fadeEdges(out, 0.0005f, 0.01f);
    normalize(out, 0.7f);
    return out;
}

Buffer chime() {
    const size_t n = size_t(kRate * 0.7f);
    Buffer out(n, 0.0f);
    const float notes[2] = {midiToHz(83.0f), midiToHz(88.0f)};
    for (int k = 0; k < 2; ++k) {
        const size_t start = size_t(float(k) * 0.08f * kRate);
        for (size_t i = start; i < n; ++i) {
            const float t = float(i - start) / kRate;
            const float env = std::exp(-t * 6.0f) * std::min(1.0f, t * 400.0f);
            out[i] += env * (std::sin(kTwoPi * notes[k] * t) + 0.3f * std::sin(kTwoPi * notes[k] * 2.76f * t));
        }
    }
    fadeEdges(out, 0.0f, 0.05f);
    normalize(out, 0.7f);
    return out;
}

Buffer clunk() {
    const size_t n = size_t(kRate * 0.25f);
    Buffer out(n);
    Buffer grit = noise(n, 0xC1A4);
    Biquad bp;
    bp.bandPass(700.0f, 2.0f);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        out[i] = std::sin(kTwoPi * 140.0f * t) * std::exp(-t * 30.0f) + bp(grit[i]) * 3.0f * std::exp(-t * 45.0f);
        if (t > 0.06f) {
            const float t2 = t - 0.06f;
            out[i] += 0.6f * std::sin(kTwoPi * 260.0f * t2) * std::exp(-t2 * 50.0f);
        }
    }
    fadeEdges(out, 0.0005f, 0.03f);
    normalize(out, 0.8f);
    return out;
}

Buffer splash() {
    const size_t n = size_t(kRate * 1.6f);
    Buffer out(n);
    Buffer hiss = noise(n, 0x5B1A);
    Biquad lp;
    lp.lowPass(2500.0f, 0.7f);
    Rng rng(0x5B1B);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        const float env = std::min(1.0f, t * 30.0f) * std::exp(-t * 2.8f);
        out[i] = lp(hiss[i]) * env;
        if (rng.uniform() < 0.002f * std::exp(-t * 2.0f)) {
            // Bubbles: short rising blips.
            const float f0 = rng.range(400.0f, 1100.0f);
            for (size_t g = 0; g < 1500 && i + g < n; ++g) {
                const float gt = float(g) / kRate;
                out[i + g] += 0.25f * std::sin(kTwoPi * f0 * (1.0f + gt * 8.0f) * gt) * std::exp(-gt * 40.0f);
            }
        }
    }
    fadeEdges(out, 0.0f, 0.3f);
    normalize(out, 0.8f);
    return out;
}

} // namespace

void writeEffects(ToolContext& ctx) {
    ctx.write("Sounds/engine_loop.wav", toSound(engineLoop()));
    ctx.write("Sounds/skid_loop.wav", toSound(skidLoop()));
    ctx.write("Sounds/crash_1.wav", toSound(crash(0xC4A51, 1.0f, false)));
    ctx.write("Sounds/crash_2.wav", toSound(crash(0xC4A52, 0.6f, true)));
    ctx.write("Sounds/crash_3.wav", toSound(crash(0xC4A53, 0.8f, false)));
    ctx.write("Sounds/ui_click.wav", toSound(click()));
    ctx.write("Sounds/coin.wav", toSound(chime()));
    ctx.write("Sounds/lever_shift.wav", toSound(clunk()));
    ctx.write("Sounds/splash.wav", toSound(splash()));
}

} // namespace rb::tools
