// Background music: plays a random clip of its list on the object's audio source, and another
// whenever the previous one has stopped.
#pragma once

#include "platform/audio.h"
#include "platform/object.h"

#include <memory>
#include <vector>

namespace rb {

class musicScript : public Component {
public:
    std::vector<std::shared_ptr<AudioClip>> musicClips;
    Ref<AudioSource> musicPlaying; // declared for the scene files; playback uses the object's own source

    void start() override;
    void update() override;

private:
    void playRandomClip();
    bool warned_ = false;
};

} // namespace rb
