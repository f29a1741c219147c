// Engine loops of the traffic cars, one per kind, each one second long and seamless, recorded at
// the engine's top revolutions: the cars pitch them down with their revolutions.
#include <cmath>
#include <string>

#include "sound_gen/sounds.h"
#include "sound_gen/synth.h"

namespace rb::tools {

namespace {

using namespace synth;

struct EngineVoice {
    const char* file;
    int firing;       // combustion pulses per second (whole: the loop repeats exactly)
    float decay;      // how fast each pulse dies away, per pulse length
    float rumbleHz;   // low-pass of the combustion noise
    float roughness;  // share of the half-order (uneven firing) component
    float unevenness; // pulse-to-pulse spread of loudness
    float harmonics[5];
    uint64_t seed;
};

const EngineVoice kVoices[] = {
    // Pick-up: a lazy V8 burble, uneven and bassy.
    {"Sounds/traffic_pickup_engine.wav", 170, 4.0f, 600, 0.55f, 0.5f, {1.0f, 0.7f, 0.3f, 0.15f, 0.05f}, 0xB1},
    // Truck: a slow six-cylinder diesel with a hard clatter on every pulse.
    {"Sounds/traffic_truck_engine.wav", 110, 7.5f, 1800, 0.25f, 0.2f, {1.0f, 0.4f, 0.45f, 0.3f, 0.25f}, 0xB2},
    // Police car: a smooth, high-revving four.
    {"Sounds/traffic_police_engine.wav", 240, 5.0f, 1100, 0.15f, 0.15f, {1.0f, 0.5f, 0.3f, 0.2f, 0.1f}, 0xB3},
};

Buffer engineVoice(const EngineVoice& e) {
    const size_t n = size_t(kRate);
    Rng rng(e.seed);
    std::vector<float> gain(size_t(e.firing));
    for (float& g : gain) {
        g = 1.0f - 0.5f * e.unevenness + e.unevenness * rng.uniform();
    }
    Buffer rumble = filterPeriodic(noise(n, e.seed * 31), [lp = [&] {
                                       Biquad f;
                                       f.lowPass(e.rumbleHz, 0.7f);
                                       return f;
                                   }()](float x) mutable { return lp(x); });
    Buffer out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / kRate;
        const float phase = t * float(e.firing);
        const float within = phase - std::floor(phase);
        const float pulse = gain[size_t(int(phase) % e.firing)] * std::exp(-within * e.decay) * std::min(1.0f, within * 30.0f);
        float tone = 0.0f;
        for (int h = 0; h < 5; ++h) {
            tone += e.harmonics[h] * std::sin(kTwoPi * float(e.firing * (h + 1)) * t + float(h) * 1.1f);
        }
        // Half the firing rate (a whole number of cycles in the loop when the rate is even).
        const float uneven = e.roughness * std::sin(kTwoPi * float(e.firing / 2) * t);
        out[i] = 0.45f * tone * (0.5f + 0.5f * pulse) + uneven * (0.6f + 0.4f * pulse) + rumble[i] * pulse;
    }
    for (float& v : out) {
        v = softClip(v);
    }
    normalize(out, 0.75f);
    return out;
}

} // namespace

void writeTrafficSounds(ToolContext& ctx) {
    for (const EngineVoice& e : kVoices) {
        ctx.write(e.file, toSound(engineVoice(e)));
    }
}

} // namespace rb::tools
