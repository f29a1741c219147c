// Background music: plays a random clip of its list on the object's audio source, and another
// whenever the previous one has stopped. The source plays on the music bus; each track fades in
// at its start and out before its end, so tracks follow each other without a cut.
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
    float fadeSeconds = 2;         // length of the fade in at a track's start and out before its end

    void start() override;
    void update() override;

    // The fade's share of the source's own volume now, 0..1 (tests and the console).
    float fadeGain() const { return gain_; }

private:
    void playRandomClip();
    void applyFade(AudioSource& source);
    bool warned_ = false;
    float baseVolume_ = -1; // the source's volume from the scene, before any fade
    float elapsed_ = 0;     // seconds of unscaled time since the track started (music plays on in a pause)
    float length_ = 0;      // the track's length in seconds at its pitch
    float gain_ = 1;
};

} // namespace rb
