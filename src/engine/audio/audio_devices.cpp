// The SDL sound device and its headless twin, the listener on the main camera, and the WAV and
// Ogg Vorbis clip loaders.
#include "engine/audio/audio_devices.h"

#include "engine/formats/wav_file.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"

#include <SDL.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <cstdlib>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Clips]
// ---------------------------------------------------------------------------------------------

std::shared_ptr<AudioClip> loadAudioClip(const std::string& file) {
    auto clip = std::make_shared<AudioClip>();
    const bool ogg = file.size() > 4 && file.compare(file.size() - 4, 4, ".ogg") == 0;
    if (ogg) {
        int channels = 0, rate = 0;
        short* out = nullptr;
        const int frames = stb_vorbis_decode_filename(file.c_str(), &channels, &rate, &out);
        if (frames < 0 || !out) throw ContentError(file + ": not a readable Ogg Vorbis file");
        if (channels < 1 || channels > 2) {
            std::free(out);
            throw ContentError(file + ": only mono and stereo sounds are supported");
        }
        clip->channels = channels;
        clip->sampleRate = rate;
        clip->samples.assign(out, out + static_cast<size_t>(frames) * static_cast<size_t>(channels));
        std::free(out);
    } else {
        auto r = formats::loadWav(file);
        if (!r) throw ContentError(file + ": " + r.error());
        clip->channels = static_cast<int>(r.value().channels);
        clip->sampleRate = static_cast<int>(r.value().sampleRate);
        clip->samples = std::move(r.value().samples);
    }
    return clip;
}

void registerAudioAssetLoaders(Assets& assets) {
    assets.setLoader<AudioClip>([](Assets& a, std::string_view path) -> std::shared_ptr<AudioClip> {
        auto file = a.resolve(path, {".wav", ".ogg"});
        if (!file) return nullptr;
        return loadAudioClip(file->string());
    });
}

namespace {
// The listener sits on the main camera; without one it stays where it was.
void followListener(Engine& engine, Audio& audio) {
    if (Camera* c = Camera::main(engine.scene())) audio.setListener(c->transform().position(), c->transform().rotation());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// [SDL device]
// ---------------------------------------------------------------------------------------------

namespace {
void SDLCALL fill(void* user, Uint8* stream, int bytes) {
    static_cast<Mixer*>(user)->mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * 2));
}
} // namespace

SdlAudio::SdlAudio(Engine& engine) : engine_(engine) {
    // Without a configured driver SDL tries ALSA, which often opens nothing on servers: then the
    // dummy driver keeps time so sources still play (silently) for their length.
    if (!open(nullptr) && !open("dummy")) {
        log::warn("no sound device: {}", error_);
        mixer_ = std::make_unique<Mixer>(48000);
    }
}

bool SdlAudio::open(const char* driver) {
    if (driver) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_AudioInit(driver) != 0) {
            error_ = SDL_GetError();
            return false;
        }
    } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024; // ~21 ms: well below a frame of stutter, no audible latency for effects
    want.callback = fill;
    mixer_ = std::make_unique<Mixer>(want.freq);
    want.userdata = mixer_.get();
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
        error_ = SDL_GetError();
        if (driver) SDL_AudioQuit();
        else SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // The device starts paused, so the mixer can take the rate it really got before the first callback.
    mixer_->setSampleRate(have.freq);
    const char* d = SDL_GetCurrentAudioDriver();
    driver_ = d ? d : "?";
    SDL_PauseAudioDevice(device_, 0);
    log::info("sound: {} Hz stereo on the {} driver", have.freq, driver_);
    return true;
}

SdlAudio::~SdlAudio() {
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::afterUpdate() { followListener(engine_, *this); }

// ---------------------------------------------------------------------------------------------
// [Headless device]
// ---------------------------------------------------------------------------------------------

int NullAudio::play(std::shared_ptr<const AudioClip> clip, const VoiceParams& params) {
    if (!clip || clip->samples.empty()) return 0;
    const int id = nextId_++;
    voices_[id] = {clip->length(), params, clip->length()};
    return id;
}

void NullAudio::update(int voice, const VoiceParams& params) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second.params = params;
}

void NullAudio::advance(float seconds) {
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = it->second;
        v.remaining -= seconds * std::max(0.0f, v.params.pitch);
        if (v.remaining <= 0) {
            if (v.params.loop && v.length > 0) {
                while (v.remaining <= 0) v.remaining += v.length;
            } else {
                it = voices_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void NullAudio::beginFrame() { advance(engine_.time().unscaledDeltaTime()); }

void NullAudio::afterUpdate() { followListener(engine_, *this); }

} // namespace rb
