// The sound devices: SDL2 audio driving our mixer (SDL's dummy driver when no card opens) and the
// silent headless twin; both move the listener each frame to the pose the wiring gives them (the
// main camera's). Also the WAV and Ogg loaders.
#pragma once

#include "engine/audio/mixer.h"
#include "engine/core/system.h"
#include "platform/assets.h"
#include "platform/audio.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace rb {

class Engine;

// Loads AudioClip assets from ".wav" (16-bit PCM) and ".ogg" (Vorbis) files.
void registerAudioAssetLoaders(Assets& assets);
// Decodes one file by its extension; throws ContentError naming it.
std::shared_ptr<AudioClip> loadAudioClip(const std::string& file);

// Where the listener stands this frame; false leaves it where it was. Sound knows nothing of
// cameras: the device wiring points this at the main camera.
using ListenerPose = std::function<bool(Vec3& position, Quat& rotation)>;

class SdlAudio : public Audio, public System {
public:
    explicit SdlAudio(Engine& engine);
    ~SdlAudio() override;
    bool ok() const { return device_ != 0; }
    const std::string& error() const { return error_; }
    const std::string& driver() const { return driver_; }
    Mixer& mixer() { return *mixer_; }

    int play(std::shared_ptr<const AudioClip> clip, const VoiceParams& params) override { return mixer_->play(std::move(clip), params); }
    void update(int voice, const VoiceParams& params) override { mixer_->update(voice, params); }
    void stop(int voice) override { mixer_->stop(voice); }
    void fadeOut(int voice, float seconds) override { mixer_->fadeOut(voice, seconds); }
    bool isPlaying(int voice) const override { return mixer_->isPlaying(voice); }
    void setListener(Vec3 position, Quat rotation) override { mixer_->setListener(position, rotation); }
    void setMasterVolume(float volume) override { mixer_->setMasterVolume(volume); }
    void setBusVolume(AudioBus bus, float volume) override { mixer_->setBusVolume(bus, volume); }
    float busVolume(AudioBus bus) const override { return mixer_->busVolume(bus); }
    void followListener(ListenerPose pose) { listenerPose_ = std::move(pose); }
    void setPaused(bool paused) override { mixer_->setPaused(paused); }
    bool paused() const override { return mixer_->paused(); }

    void beginFrame() override;
    void afterUpdate() override;

private:
    bool open(const char* driver);
    Engine& engine_;
    ListenerPose listenerPose_;
    std::unique_ptr<Mixer> mixer_;
    unsigned device_ = 0;
    int framesSeen_ = 0;
    bool openTried_ = false;
    std::string error_, driver_;
};

class NullAudio : public Audio, public System {
public:
    explicit NullAudio(Engine& engine) : engine_(engine) {}

    int play(std::shared_ptr<const AudioClip> clip, const VoiceParams& params) override;
    void update(int voice, const VoiceParams& params) override;
    void stop(int voice) override { voices_.erase(voice); }
    bool isPlaying(int voice) const override { return voices_.count(voice) > 0; }
    void setListener(Vec3 position, Quat) override { listener_ = position; }
    void setMasterVolume(float) override {}
    // Kept, so the headless game reports what the player would hear.
    void setBusVolume(AudioBus bus, float volume) override { buses_[bus == AudioBus::Music ? 1 : 0] = std::clamp(volume, 0.0f, 1.0f); }
    float busVolume(AudioBus bus) const override { return buses_[bus == AudioBus::Music ? 1 : 0]; }
    void followListener(ListenerPose pose) { listenerPose_ = std::move(pose); }
    void setPaused(bool paused) override { paused_ = paused; }
    bool paused() const override { return paused_; }

    // Advances every voice by `seconds` of real time (at its pitch); ended voices stop playing.
    void advance(float seconds);
    void beginFrame() override;
    void afterUpdate() override;
    int voiceCount() const { return static_cast<int>(voices_.size()); }

private:
    struct Voice {
        float remaining = 0; // seconds of clip left at pitch 1
        VoiceParams params;
        float length = 0;
    };
    Engine& engine_;
    ListenerPose listenerPose_;
    std::map<int, Voice> voices_;
    int nextId_ = 1;
    Vec3 listener_{0};
    bool paused_ = false;
    float buses_[2] = {1, 1};
};

} // namespace rb
