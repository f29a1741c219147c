// The software mixer: voices resampled by pitch, distance falloff and panning, gain ramps so nothing
// clicks, a soft limiter. mix() runs on the audio thread, the rest on the main thread.
#pragma once

#include "platform/audio.h"

#include <memory>
#include <mutex>
#include <vector>

namespace rb {

// A clip's interleaved samples while voices play them: the clip's own, or a long clip's (music) in
// its file, mapped and read from the page cache as it plays.
class Pcm {
public:
    virtual ~Pcm() = default;
    const int16_t* data() const { return data_; }
    size_t size() const { return size_; }
    // A voice reads samples [sample, sample + count) next: a track read from its file reads them
    // in first. Called before every read of data().
    virtual void ahead(size_t sample, size_t count) const {
        (void)sample;
        (void)count;
    }
    // The voice playing it is past `sample`: a track read from its file gives what is behind it back
    // (a loop, or a second voice behind, reads it again).
    virtual void played(size_t sample) const { (void)sample; }

protected:
    const int16_t* data_ = nullptr;
    size_t size_ = 0;
};

// The clip's samples: its own, or a long clip's mapped from its file now (or shared with a voice
// already playing it). Null when there are none or the file no longer reads the same.
std::shared_ptr<const Pcm> clipSamples(const std::shared_ptr<const AudioClip>& clip);

class Mixer {
public:
    explicit Mixer(int sampleRate);

    int play(std::shared_ptr<const AudioClip> clip, const VoiceParams& params);
    void update(int voice, const VoiceParams& params);
    // Fades the voice out over a few milliseconds; it reports not playing at once.
    void stop(int voice);
    // Fades the voice to silence over `seconds` (at least the short stop ramp); it reports not
    // playing at once.
    void fadeOut(int voice, float seconds);
    bool isPlaying(int voice) const;
    void setListener(Vec3 position, Quat rotation);
    void setMasterVolume(float volume);
    void setPaused(bool paused) {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    bool paused() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paused_;
    }
    void setBusVolume(AudioBus bus, float volume);
    float busVolume(AudioBus bus) const;
    int sampleRate() const { return rate_; }
    void setSampleRate(int rate) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rate > 0) rate_ = rate;
    }
    int activeVoices() const;

    // Fills `frames` interleaved stereo float frames.
    void mix(float* out, int frames);

    // Left and right gains a voice heads for with the current listener (tests).
    void targetGains(const VoiceParams& params, float& left, float& right) const;

private:
    struct Voice {
        int id = 0;
        std::shared_ptr<const AudioClip> clip;
        std::shared_ptr<const Pcm> pcm; // the clip's samples, held while playing
        VoiceParams params;
        double position = 0; // in clip frames
        float gainL = 0, gainR = 0;
        bool stopping = false;
        float releaseStep = 0; // gain change per sample while stopping; 0: the short ramp
        bool done = false;
    };
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    Vec3 listenerPos_{0};
    Quat listenerRot_{1, 0, 0, 0};
    float master_ = 1;
    bool paused_ = false;
    float buses_[2] = {1, 1}; // by AudioBus
    int rate_;
    int nextId_ = 1;
};

} // namespace rb
