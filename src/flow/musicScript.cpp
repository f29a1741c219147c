// Picks clips from [0, count - 1): the list's last clip is never chosen (one clip: always it).
#include "flow/musicScript.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/time.h"

#include <algorithm>

namespace rb {

void musicScript::start() {
    if (AudioSource* source = gameObject().getComponent<AudioSource>()) {
        source->bus = AudioBus::Music;
        // A track cut short (the scene changing, something stopping the source) fades out while
        // the next one fades in.
        source->stopFadeSeconds = fadeSeconds;
    }
    playRandomClip();
}

void musicScript::update() {
    AudioSource* source = gameObject().getComponent<AudioSource>();
    if (!source) return;
    if (!source->isPlaying()) playRandomClip();
    else {
        elapsed_ += engine().time().unscaledDeltaTime();
        applyFade(*source);
    }
}

void musicScript::applyFade(AudioSource& source) {
    if (baseVolume_ < 0) baseVolume_ = source.volume;
    // Short tracks fade over at most a third of their length each way.
    const float fade = std::min(fadeSeconds, length_ / 3);
    if (fade <= 0) gain_ = 1;
    else gain_ = std::clamp(std::min(elapsed_ / fade, (length_ - elapsed_) / fade), 0.0f, 1.0f);
    source.volume = baseVolume_ * gain_;
}

void musicScript::playRandomClip() {
    AudioSource* source = gameObject().getComponent<AudioSource>();
    if (musicClips.empty() || !source) {
        if (!warned_) {
            log::warn("musicScript on '{}': {}; staying silent", gameObject().path(),
                      musicClips.empty() ? "no music clips" : "no audio source on the object");
            warned_ = true;
        }
        return;
    }
    const int count = static_cast<int>(musicClips.size());
    const int index = engine().random().range(0, count - 1);
    source->clip = musicClips[static_cast<size_t>(index)];
    const auto& clip = source->clip;
    length_ = clip && source->pitch > 0 ? clip->length() / source->pitch : 0;
    elapsed_ = 0;
    applyFade(*source); // starts silent and rises
    source->play();
}

} // namespace rb
