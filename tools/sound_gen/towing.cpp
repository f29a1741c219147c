// Towing and crash extras: the clack of a coupling head dropping onto a tow ball, and a dull
// thud of a car running into a stack of crates.
#include <cmath>

#include "sound_gen/sounds.h"
#include "sound_gen/synth.h"

namespace rb::tools {

namespace {

using namespace synth;

// Steel on steel: a sharp click, a short ringing of the cup and the latch snapping shut.
Buffer hitchConnect() {
    const size_t n = size_t(kRate * 0.6f);
    Buffer out(n, 0.0f);
    Buffer grit = noise(n, 0x417C);
    OnePoleHighPass hp, hpLatch;
    hp.setCutoff(2500.0f);
    hpLatch.setCutoff(3000.0f);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        const float click = hp(grit[i]) * std::exp(-t * 90.0f);
        const float ring =
            0.35f * std::sin(kTwoPi * 1650.0f * t) * std::exp(-t * 22.0f) + 0.2f * std::sin(kTwoPi * 2730.0f * t) * std::exp(-t * 30.0f);
        const float body = 0.5f * std::sin(kTwoPi * (180.0f + 60.0f * std::exp(-t * 40.0f)) * t) * std::exp(-t * 25.0f);
        float latch = 0.0f;
        if (t > 0.18f) {
            const float u = t - 0.18f;
            latch = 0.6f * hpLatch(grit[n - 1 - i]) * std::exp(-u * 120.0f) + 0.25f * std::sin(kTwoPi * 2100.0f * u) * std::exp(-u * 40.0f);
        }
        out[i] = click + ring + body + latch;
    }
    fadeEdges(out, 0.0f, 0.05f);
    normalize(out, 0.8f);
    return out;
}

// Wood and cardboard giving way: low, woody and short, no metal ring.
Buffer crashThud() {
    const size_t n = size_t(kRate * 0.9f);
    Buffer out(n, 0.0f);
    Buffer grit = noise(n, 0x7A0D);
    Biquad lp;
    lp.lowPass(700.0f, 0.9f);
    Rng rng(0x7A0E);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        const float thump = std::sin(kTwoPi * (55.0f + 70.0f * std::exp(-t * 25.0f)) * t) * std::exp(-t * 9.0f);
        const float crunch = 1.4f * lp(grit[i]) * (std::exp(-t * 7.0f) + 0.4f * std::exp(-std::fabs(t - 0.12f) * 30.0f));
        float knock = 0.0f;
        if (rng.uniform() < 0.0015f * std::exp(-t * 5.0f)) {
            knock = rng.range(-0.6f, 0.6f);
        }
        out[i] = thump + crunch + knock;
    }
    fadeEdges(out, 0.0f, 0.2f);
    normalize(out, 0.8f);
    return out;
}

} // namespace

void writeTowing(ToolContext& ctx) {
    ctx.write("Sounds/hitch_connect.wav", toSound(hitchConnect()));
    ctx.write("Sounds/crash_thud.wav", toSound(crashThud()));
}

} // namespace rb::tools
