// Voice mixing: linear-interpolated resampling, per-sample gain ramps, distance falloff and
// equal-power panning, looping, and a soft knee limiter.
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {
// Gains move at most this much per output sample: silence to full in about 5 ms at 48 kHz.
constexpr float kRampStep = 1.0f / 256.0f;
constexpr int kMaxVoices = 64;

float limit(float x) {
    const float a = std::fabs(x);
    if (a <= 0.8f) return x;
    return std::copysign(0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f), x);
}
} // namespace

Mixer::Mixer(int sampleRate) : rate_(sampleRate > 0 ? sampleRate : 48000) { voices_.reserve(kMaxVoices); }

int Mixer::play(std::shared_ptr<const AudioClip> clip, const VoiceParams& params) {
    if (!clip || clip->empty() || clip->channels < 1 || clip->channels > 2 || clip->sampleRate <= 0) return 0;
    // Decoded here, on the caller's thread, never inside the audio callback.
    std::shared_ptr<const Pcm> pcm = clipSamples(clip);
    if (!pcm || pcm->size() == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(voices_.size()) >= kMaxVoices) {
        // Out of voices: the quietest finished or stopping one makes room, else the oldest.
        auto victim = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.stopping || v.done; });
        if (victim == voices_.end()) victim = voices_.begin();
        voices_.erase(victim);
    }
    Voice v;
    v.id = nextId_++;
    if (nextId_ <= 0) nextId_ = 1;
    v.clip = std::move(clip);
    v.pcm = std::move(pcm);
    v.params = params;
    voices_.push_back(std::move(v));
    return voices_.back().id;
}

void Mixer::update(int id, const VoiceParams& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Voice& v : voices_)
        if (v.id == id) {
            v.params = params;
            return;
        }
}

void Mixer::stop(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Voice& v : voices_)
        if (v.id == id) v.stopping = true;
}

void Mixer::fadeOut(int id, float seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    const float samples = std::isfinite(seconds) ? seconds * static_cast<float>(rate_) : 0;
    for (Voice& v : voices_)
        if (v.id == id && !v.stopping) {
            v.stopping = true;
            // Full level to silence over `seconds`; a quieter voice gets there sooner.
            v.releaseStep = samples > 1 ? std::min(kRampStep, 1.0f / samples) : 0;
        }
}

bool Mixer::isPlaying(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Voice& v : voices_)
        if (v.id == id) return !v.stopping && !v.done;
    return false;
}

int Mixer::activeVoices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.stopping && !v.done; }));
}

void Mixer::setListener(Vec3 position, Quat rotation) {
    std::lock_guard<std::mutex> lock(mutex_);
    listenerPos_ = position;
    listenerRot_ = rotation;
}

void Mixer::setMasterVolume(float volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    master_ = std::clamp(volume, 0.0f, 1.0f);
}

void Mixer::setBusVolume(AudioBus bus, float volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    buses_[bus == AudioBus::Music ? 1 : 0] = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

float Mixer::busVolume(AudioBus bus) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buses_[bus == AudioBus::Music ? 1 : 0];
}

void Mixer::targetGains(const VoiceParams& p, float& left, float& right) const {
    // The voice's gain ramp makes a bus change a short fade rather than a click.
    float g = std::max(0.0f, p.volume) * master_ * buses_[p.bus == AudioBus::Music ? 1 : 0];
    if (!p.spatial) {
        left = right = g;
        return;
    }
    const Vec3 d = p.position - listenerPos_;
    const float dist = glm::length(d);
    const float minD = std::max(p.minDistance, 0.01f), maxD = std::max(p.maxDistance, minD + 0.01f);
    // Inverse-distance falloff beyond minDistance, faded to silence over the last fifth to maxDistance.
    float att = dist <= minD ? 1.0f : minD / dist;
    att *= std::clamp((maxD - dist) / (0.2f * maxD), 0.0f, 1.0f);
    g *= att;
    float pan = 0;
    if (dist > 1e-4f) pan = glm::dot(d / dist, listenerRot_ * kRight) * 0.6f;
    left = g * std::sqrt(1 - pan);
    right = g * std::sqrt(1 + pan);
}

void Mixer::mix(float* out, int frames) {
    std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) return; // voices keep their place
    for (Voice& v : voices_) {
        if (v.done) continue;
        const AudioClip& c = *v.clip;
        const size_t clipFrames = v.pcm->size() / static_cast<size_t>(c.channels);
        if (clipFrames == 0) {
            v.done = true;
            continue;
        }
        float tl, tr;
        targetGains(v.params, tl, tr);
        if (v.stopping) tl = tr = 0;
        const double step = static_cast<double>(c.sampleRate) / rate_ * std::clamp(static_cast<double>(v.params.pitch), 0.0, 8.0);
        const bool stereo = c.channels == 2;
        {
            // What this call reads: from the voice's place for as many frames as it steps through,
            // plus the next one it blends with; around to the start when it loops past the end.
            const size_t ch = static_cast<size_t>(c.channels);
            const double from = v.position < static_cast<double>(clipFrames)
                                    ? v.position
                                    : (v.params.loop ? std::fmod(v.position, static_cast<double>(clipFrames)) : 0.0);
            const size_t first = static_cast<size_t>(from), count = static_cast<size_t>(step * frames) + 2;
            v.pcm->ahead(first * ch, std::min(count, clipFrames - first) * ch);
            if (v.params.loop && first + count > clipFrames) v.pcm->ahead(0, std::min(first + count - clipFrames, clipFrames) * ch);
        }
        const int16_t* s = v.pcm->data();
        const float down = v.stopping && v.releaseStep > 0 ? v.releaseStep : kRampStep;
        for (int i = 0; i < frames; ++i) {
            v.gainL += std::clamp(tl - v.gainL, -down, kRampStep);
            v.gainR += std::clamp(tr - v.gainR, -down, kRampStep);
            if (v.stopping && v.gainL <= 0 && v.gainR <= 0) {
                v.done = true;
                break;
            }
            if (v.position >= static_cast<double>(clipFrames)) {
                if (v.params.loop) v.position = std::fmod(v.position, static_cast<double>(clipFrames));
                else {
                    v.done = true;
                    break;
                }
            }
            const size_t i0 = static_cast<size_t>(v.position);
            const size_t i1 = i0 + 1 < clipFrames ? i0 + 1 : (v.params.loop ? 0 : i0);
            const float f = static_cast<float>(v.position - static_cast<double>(i0));
            float l, r;
            if (stereo) {
                l = (s[i0 * 2] + (s[i1 * 2] - s[i0 * 2]) * f) * (1.0f / 32768.0f);
                r = (s[i0 * 2 + 1] + (s[i1 * 2 + 1] - s[i0 * 2 + 1]) * f) * (1.0f / 32768.0f);
            } else {
                l = r = (s[i0] + (s[i1] - s[i0]) * f) * (1.0f / 32768.0f);
            }
            out[i * 2] += l * v.gainL;
            out[i * 2 + 1] += r * v.gainR;
            v.position += step;
        }
        v.pcm->played(static_cast<size_t>(v.position) * static_cast<size_t>(c.channels));
    }
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.done; }), voices_.end());
    for (int i = 0; i < frames * 2; ++i) out[i] = limit(out[i]);
}

} // namespace rb
