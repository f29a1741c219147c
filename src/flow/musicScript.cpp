// Picks clips from [0, count - 1): the list's last clip is never chosen (one clip: always it).
#include "flow/musicScript.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"

namespace rb {

void musicScript::start() { playRandomClip(); }

void musicScript::update() {
    AudioSource* source = gameObject().getComponent<AudioSource>();
    if (source && !source->isPlaying()) playRandomClip();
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
    source->play();
}

} // namespace rb
