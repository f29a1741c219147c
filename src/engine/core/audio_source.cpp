// AudioSource: a component that plays its clip on the engine's sound device (or headless twin).
#include "platform/audio.h"
#include "platform/engine.h"

namespace rb {

// Plays one clip on the engine's sound device and keeps the voice handle, with 0 for none, so that
// stopping, polling and the update call reach the same voice. Without audio these calls start and
// stop nothing.
VoiceParams AudioSource::params() const {
    VoiceParams p;
    p.bus = bus;
    p.volume = volume;
    p.pitch = pitch;
    p.loop = loop;
    p.spatial = spatialBlend > 0;
    p.position = transform().position();
    p.minDistance = minDistance;
    p.maxDistance = maxDistance;
    return p;
}

void AudioSource::play() {
    if (!engine().hasAudio()) return;
    Audio& a = engine().audio();
    if (voice_) a.stop(voice_);
    voice_ = clip ? a.play(clip, params()) : 0;
}

void AudioSource::stop() {
    if (voice_ && engine().hasAudio()) {
        if (stopFadeSeconds > 0) engine().audio().fadeOut(voice_, stopFadeSeconds);
        else engine().audio().stop(voice_);
    }
    // The handle is forgotten even while a fade is still running, so that voice gets no further
    // updates and isPlaying already answers false.
    voice_ = 0;
}

bool AudioSource::isPlaying() const { return voice_ && engine().hasAudio() && engine().audio().isPlaying(voice_); }

// The new voice's handle is dropped, so stop() cannot end it, and it sounds alongside the main
// voice.
void AudioSource::playOneShot(std::shared_ptr<AudioClip> oneShot, float volumeScale) {
    if (!oneShot || !engine().hasAudio()) return;
    VoiceParams p = params();
    p.loop = false;
    p.volume *= volumeScale;
    engine().audio().play(std::move(oneShot), p);
}

void AudioSource::start() {
    if (playOnAwake && clip) play();
}

void AudioSource::update() {
    if (voice_ && engine().hasAudio()) engine().audio().update(voice_, params());
}

void AudioSource::onDisable() { stop(); }

} // namespace rb
