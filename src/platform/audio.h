// Audio the game sees: clips, audio sources (clip, volume, pitch, loop, play, stop, is-playing,
// falloff from the listener on the main camera) and one-shot clips at a world position.
#pragma once

#include "platform/assets.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rb {

// Decoded PCM: interleaved 16-bit samples.
class AudioClip : public Asset {
public:
    int sampleRate = 44100;
    int channels = 1;
    std::vector<int16_t> samples;
    // A long clip (a music track) keeps only its file and length in frames: a voice reads the
    // samples from the file as it plays them (`playing`, the engine's, lets two voices of one clip
    // share them).
    std::string streamFile;
    size_t streamFrames = 0;
    mutable std::weak_ptr<const void> playing;

    size_t frames() const { return !streamFile.empty() ? streamFrames : channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    bool empty() const { return frames() == 0; }
    float length() const { return sampleRate > 0 ? static_cast<float>(frames()) / static_cast<float>(sampleRate) : 0; }
};

// The mixer's two buses, each with its own volume: background music and every other sound.
enum class AudioBus { Effects, Music };

struct VoiceParams {
    AudioBus bus = AudioBus::Effects;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool spatial = false; // attenuate and pan by distance from the listener
    Vec3 position{0};
    float minDistance = 1;
    float maxDistance = 500;
};

// The sound device (or its headless twin, whose voices still play for the clip's length).
class Audio {
public:
    virtual ~Audio() = default;
    // Returns a voice id (> 0), or 0 when the clip cannot play.
    virtual int play(std::shared_ptr<const AudioClip> clip, const VoiceParams& params) = 0;
    virtual void update(int voice, const VoiceParams& params) = 0;
    virtual void stop(int voice) = 0;
    // Lets the voice play on while it fades to silence over `seconds`, then ends; like stop() it
    // reports not playing at once. The device outlives scenes, so a fade started as a scene goes
    // away finishes under the next one.
    virtual void fadeOut(int voice, float seconds) {
        (void)seconds;
        stop(voice);
    }
    virtual bool isPlaying(int voice) const = 0;
    virtual void setListener(Vec3 position, Quat rotation) = 0;
    virtual void setMasterVolume(float volume) = 0;
    // While paused every voice holds its place and nothing is heard; playing resumes where it stopped.
    virtual void setPaused(bool paused) = 0;
    virtual bool paused() const = 0;
    // Scales every voice of the bus, 0..1 (clamped); applies to voices already playing.
    virtual void setBusVolume(AudioBus bus, float volume) = 0;
    virtual float busVolume(AudioBus bus) const = 0;
    // A clip at a fixed world position that does not follow any object.
    void playClipAtPoint(std::shared_ptr<const AudioClip> clip, Vec3 position, float volume = 1) {
        VoiceParams p;
        p.volume = volume;
        p.spatial = true;
        p.position = position;
        play(std::move(clip), p);
    }
};

class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool playOnAwake = false;
    float spatialBlend = 0; // 0: 2D, anything above: positioned in the world
    float minDistance = 1;
    float maxDistance = 500;
    AudioBus bus = AudioBus::Effects; // the music component moves its source to the music bus
    // stop() and the object going away (a scene change) fade the voice out over this long rather
    // than in a few milliseconds; the music sets it so tracks fade across scene changes.
    float stopFadeSeconds = 0;

    void play();
    void stop();
    bool isPlaying() const;
    void playOneShot(std::shared_ptr<AudioClip> oneShot, float volumeScale = 1);

    void start() override;
    void update() override;
    void onDisable() override;

private:
    VoiceParams params() const;
    int voice_ = 0;
};

} // namespace rb
