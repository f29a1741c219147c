// Procedurally composed music: each track picks a key, mode, tempo, chord progression, drum
// pattern and melody motif from its seed, then synthesises drums, bass, chords and a lead.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "sound_gen/sounds.h"
#include "sound_gen/synth.h"

namespace rb::tools {

namespace {

using namespace synth;

// The voice sets the rhythm as well as the tone: Guitar strums every eighth with pluck, Pad holds
// one padNote chord a bar, and Organ stabs padNote on the off-beats.
enum class ChordVoice { Guitar, Pad, Organ };
enum class LeadVoice { Square, Bell, Saw };

// The recipe that compose turns into one track. The seed drives the random choices and the noise,
// and progressions needs at least one entry because the verse and chorus are both drawn from it.
struct TrackStyle {
    const char* file;
    uint64_t seed;
    float bpm;
    int root;                                     // MIDI note of the key's root (bass octave)
    std::array<int, 7> mode;                      // semitone offsets of the scale
    std::vector<std::array<int, 4>> progressions; // scale degrees, one chord a bar
    ChordVoice chords;
    LeadVoice lead;
    // True puts a kick on every beat; false uses a broken pattern that costs one extra random
    // draw.
    bool fourOnFloor;
};

constexpr std::array<int, 7> kMinor = {0, 2, 3, 5, 7, 8, 10};
constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
// Minor with its sixth raised from 8 to 9 semitones.
constexpr std::array<int, 7> kDorian = {0, 2, 3, 5, 7, 9, 10};

// Turns a scale degree, counted from 0 and free to leave the octave, into a MIDI note. The floor
// makes negative degrees step down properly: with root 40 in minor, degree -1 gives octave -1 and
// d 6, so 40 + 10 - 12 = 38, while degree 9 gives 40 + 3 + 12 = 55.
int scaleNote(const TrackStyle& s, int degree) {
    const int octave = int(std::floor(float(degree) / 7.0f));
    const int d = degree - octave * 7;
    return s.root + s.mode[size_t(d)] + 12 * octave;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Instruments: each renders one note into a buffer starting at its first sample
// ---------------------------------------------------------------------------------------------
Buffer kick() {
    Buffer b(size_t(0.35f * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        const float t = float(i) / kRate;
        // The pitch drops from 158 Hz towards 48 Hz, so phase is summed in cycles sample by
        // sample; multiplying the current frequency by t would bend the sweep.
        phase += (48.0 + 110.0 * std::exp(-t * 30.0)) / kRate;
        // The second term is a click that fades out over the first 4 ms and gives the drum its
        // attack.
        b[i] = float(std::sin(kTwoPi * phase)) * std::exp(-t * 9.0f) + (t < 0.004f ? 0.4f * (1.0f - t / 0.004f) : 0.0f);
    }
    return b;
}

Buffer snare(uint64_t seed) {
    Buffer b(size_t(0.25f * kRate));
    Buffer n = noise(b.size(), seed);
    Biquad bp;
    bp.bandPass(3200.0f, 0.6f);
    for (size_t i = 0; i < b.size(); ++i) {
        const float t = float(i) / kRate;
        // Filtered noise makes the rattle, and a 185 Hz sine that dies sooner makes the drum's
        // body.
        b[i] = 0.9f * bp(n[i]) * std::exp(-t * 18.0f) + 0.45f * std::sin(kTwoPi * 185.0f * t) * std::exp(-t * 25.0f);
    }
    return b;
}

Buffer hat(uint64_t seed, bool open) {
    Buffer b(size_t((open ? 0.25f : 0.06f) * kRate));
    Buffer n = noise(b.size(), seed);
    OnePoleHighPass hp;
    hp.setCutoff(7000.0f);
    for (size_t i = 0; i < b.size(); ++i) {
        const float t = float(i) / kRate;
        b[i] = hp(n[i]) * std::exp(-t * (open ? 14.0f : 70.0f));
    }
    return b;
}

Buffer bassNote(float hz, float seconds) {
    Buffer b(size_t(seconds * kRate));
    Biquad lp;
    double phase = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        const float t = float(i) / kRate;
        // Retuned for each sample: the cutoff falls from 1080 Hz towards 180 Hz, so the note
        // starts bright and quickly turns dull.
        lp.lowPass(180.0f + 900.0f * std::exp(-t * 14.0f), 1.1f);
        phase += hz / kRate;
        const float saw = float(2.0 * (phase - std::floor(phase)) - 1.0);
        const float sub = float(std::sin(kTwoPi * phase));
        // Rises in about 3 ms and falls in a straight line over the last 20 ms, so back-to-back
        // notes do not click.
        const float env = std::min(1.0f, t * 300.0f) * (t > seconds - 0.02f ? (seconds - t) / 0.02f : 1.0f);
        b[i] = lp(0.6f * saw + 0.7f * sub) * env;
    }
    return b;
}

// Plucked string (Karplus-Strong) for strummed guitar chords.
Buffer pluck(float hz, float seconds, uint64_t seed, float brightness) {
    Buffer b(size_t(seconds * kRate));
    // The delay line holds one cycle, so its length sets the pitch, rounded down to whole samples.
    // The minimum of 2 keeps the modulo valid and gives each sample a different neighbour to
    // average with.
    const size_t period = std::max<size_t>(2, size_t(kRate / hz));
    Buffer line = noise(period, seed);
    OnePoleLowPass tone;
    tone.setCutoff(1200.0f + 3000.0f * brightness);
    // Darkens the noise before the string starts ringing; a higher brightness leaves a sharper
    // pick.
    for (float& v : line) {
        v = tone(v);
    }
    size_t idx = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const float cur = line[idx];
        const float next = line[(idx + 1) % period];
        // Averaging neighbours removes some treble on every trip round the line and 0.996 removes
        // some level, so the string dulls as it decays.
        line[idx] = 0.5f * (cur + next) * 0.996f;
        b[i] = cur;
        idx = (idx + 1) % period;
    }
    // Fades the last 30 ms to exactly zero, or the whole note if it is shorter, since the string
    // may still be ringing when the buffer ends.
    const size_t tail = std::min(b.size(), size_t(0.03f * kRate));
    for (size_t i = 0; i < tail; ++i) {
        b[b.size() - 1 - i] *= float(i) / float(tail);
    }
    return b;
}

Buffer padNote(float hz, float seconds, bool organ) {
    Buffer b(size_t(seconds * kRate));
    Biquad lp;
    lp.lowPass(organ ? 2400.0f : 1300.0f, 0.7f);
    const float detune[3] = {-0.006f, 0.0f, 0.0065f};
    // Staggered starting phases stop the three detuned oscillators from peaking together at the
    // onset.
    double ph[3] = {0.0, 0.33, 0.67};
    for (size_t i = 0; i < b.size(); ++i) {
        const float t = float(i) / kRate;
        float v = 0.0f;
        for (int k = 0; k < 3; ++k) {
            ph[k] += hz * (1.0f + detune[k]) / kRate;
            const float p = float(ph[k] - std::floor(ph[k]));
            // The organ adds sines at 1, 2 and 4 times the pitch. Whole multiples keep them
            // continuous when p wraps from 1 to 0.
            v += organ ? (std::sin(kTwoPi * p) + 0.5f * std::sin(2.0f * kTwoPi * p) + 0.25f * std::sin(4.0f * kTwoPi * p)) : (2.0f * p - 1.0f);
        }
        const float attack = organ ? 0.01f : 0.25f, release = organ ? 0.03f : 0.3f;
        const float env = std::min(1.0f, t / attack) * std::min(1.0f, std::max(0.0f, seconds - t) / release);
        b[i] = lp(v / 3.0f) * env;
    }
    return b;
}

Buffer leadNote(float hz, float seconds, LeadVoice voice) {
    Buffer b(size_t(seconds * kRate));
    double phase = 0.0;
    Biquad lp;
    lp.lowPass(voice == LeadVoice::Saw ? 2800.0f : 3500.0f, 0.9f);
    for (size_t i = 0; i < b.size(); ++i) {
        const float t = float(i) / kRate;
        // Vibrato waits 0.15 s, so short notes stay steady and only held ones waver, by 0.4
        // percent.
        const float vib = t > 0.15f ? 0.004f * std::sin(kTwoPi * 5.5f * t) : 0.0f;
        phase += hz * (1.0f + vib) / kRate;
        const float p = float(phase - std::floor(phase));
        float v = 0.0f;
        float env = std::min(1.0f, t * 200.0f) * std::min(1.0f, std::max(0.0f, seconds - t) / 0.04f);
        switch (voice) {
        case LeadVoice::Square:
            v = (p < 0.5f ? 1.0f : -1.0f) * 0.6f;
            env *= 0.8f + 0.2f * std::exp(-t * 4.0f);
            break;
        case LeadVoice::Saw: v = 2.0f * p - 1.0f; break;
        case LeadVoice::Bell:
            // The modulator runs 3.5 cycles per period, so it is at zero on both sides of the wrap
            // and the wave does not jump. Its depth decays from 2, which makes the strike brighter
            // than the ring.
            v = std::sin(kTwoPi * p + 2.0f * std::exp(-t * 6.0f) * std::sin(kTwoPi * 3.5f * p));
            env *= std::exp(-t * 2.5f);
            break;
        }
        b[i] = lp(v) * env;
    }
    return b;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Composition
// ---------------------------------------------------------------------------------------------
Buffer compose(const TrackStyle& s) {
    Rng rng(s.seed);
    const float beat = 60.0f / s.bpm, bar = 4.0f * beat, eighth = beat * 0.5f;
    // At 126 bpm a bar lasts 1.905 s, so 34 s needs 17.85 bars, rounded up to 18, plus one makes
    // 19.
    const int bars = int(std::ceil(34.0f / bar)) + 1; // the last bar lets the final chord ring
    auto at = [&](float seconds) { return size_t(seconds * kRate); };

    // Chord per bar: verse progression, then the chorus progression, then the verse again.
    const auto& verse = s.progressions[size_t(rng.below(int(s.progressions.size())))];
    const auto& chorus = s.progressions[size_t(rng.below(int(s.progressions.size())))];
    std::vector<int> chordOf(static_cast<size_t>(bars));
    for (int b = 0; b < bars; ++b) {
        // Sections are four bars long: bars 0 to 7 use the verse, 8 to 15 the chorus, and the
        // verse returns from bar 16 if the track is that long.
        const int section = (b / 4) % 4;
        chordOf[size_t(b)] = (section == 2 || section == 3) ? chorus[size_t(b % 4)] : verse[size_t(b % 4)];
    }
    chordOf[size_t(bars - 1)] = 0; // end on the tonic

    Buffer drums, bass, chords, lead;
    const Buffer kickS = kick(), snareS = snare(s.seed + 5), hatS = hat(s.seed + 6, false), openS = hat(s.seed + 7, true);

    // Drum pattern in eighths: a kick mask for one bar, backbeat snare, fills every fourth bar.
    const uint8_t kickMask = s.fourOnFloor ? 0b01010101 : uint8_t(0b00100101 | (rng.chance(0.5f) ? 0b01000000 : 0));
    // Bar 0 is left without drums as an intro, and the last bar gets just the two hits added after
    // the loop.
    for (int b = 1; b < bars - 1; ++b) {
        const float t0 = float(b) * bar;
        for (int e = 0; e < 8; ++e) {
            const float t = t0 + float(e) * eighth;
            if (kickMask & (1 << e)) addAt(drums, at(t), kickS, 1.0f);
            if (e == 2 || e == 6) addAt(drums, at(t), snareS, 0.7f);
            const bool open = (e == 7 && b % 2 == 1);
            addAt(drums, at(t), open ? openS : hatS, (e % 2 ? 0.25f : 0.35f));
            if (b % 4 == 3 && e >= 6) { // fill
                addAt(drums, at(t + eighth * 0.5f), snareS, 0.45f);
            }
        }
    }
    addAt(drums, at(float(bars - 1) * bar), kickS, 1.0f);
    addAt(drums, at(float(bars - 1) * bar), openS, 0.5f);

    // Bass: chord roots in a per-track rhythm with octave jumps and a passing note.
    const int bassStyle = rng.below(3);
    for (int b = 0; b < bars; ++b) {
        const int root = scaleNote(s, chordOf[size_t(b)]);
        const float t0 = float(b) * bar;
        if (b == bars - 1) {
            addAt(bass, at(t0), bassNote(midiToHz(float(root)), bar * 0.9f), 0.8f);
            continue;
        }
        for (int e = 0; e < 8; ++e) {
            bool play = false;
            int note = root;
            switch (bassStyle) {
            case 0:
                play = true;
                note = root + ((e % 4 == 3) ? 12 : 0);
                break; // driving eighths
            case 1:
                play = (e == 0 || e == 3 || e == 4 || e == 6);
                // Offsets here are semitones, not scale degrees, so 7 is a perfect fifth and 12 an
                // octave in any mode.
                note = root + (e == 6 ? 7 : 0);
                break; // syncopated
            default:
                play = (e % 2 == 0);
                note = root + std::array<int, 4>{0, 7, 12, 7}[size_t(e / 2)];
                break; // walking
            }
            if (play) {
                addAt(bass, at(t0 + float(e) * eighth), bassNote(midiToHz(float(note)), eighth * 0.92f), 0.8f);
            }
        }
    }

    // Chords: triads an octave above the bass.
    for (int b = 0; b < bars; ++b) {
        const int d = chordOf[size_t(b)];
        // Every other scale degree from the chord's root makes the triad, so the mode decides
        // major or minor. Degree 5 in minor on root 40 gives degrees 19, 21 and 23, which are
        // notes 72, 76 and 79; the guitar plays them 12 lower.
        const int notes[3] = {scaleNote(s, d + 14), scaleNote(s, d + 16), scaleNote(s, d + 18)};
        const float t0 = float(b) * bar;
        switch (s.chords) {
        case ChordVoice::Guitar:
            for (int e = 0; e < 8; ++e) {
                if (b == bars - 1 && e > 0) break;
                const bool accent = (e % 2 == 0);
                const float len = (b == bars - 1) ? bar : eighth * 1.05f;
                for (int k = 0; k < 3; ++k) { // a quick strum: strings a few ms apart
                    // The seed differs for each eighth and string (k stays below the step of 7),
                    // so no two plucks in a track start from the same seed.
                    addAt(chords, at(t0 + float(e) * eighth + 0.006f * float(k)),
                          pluck(midiToHz(float(notes[k] - 12)), len, s.seed * 131 + uint64_t(b * 8 + e) * 7 + uint64_t(k), accent ? 0.8f : 0.4f),
                          accent ? 0.35f : 0.2f);
                }
            }
            break;
        case ChordVoice::Pad:
            for (int k = 0; k < 3; ++k) {
                addAt(chords, at(t0), padNote(midiToHz(float(notes[k])), bar * (b == bars - 1 ? 1.0f : 1.02f), false), 0.3f);
            }
            break;
        case ChordVoice::Organ:
            // In the last bar the single stab starts an eighth late and lasts a full bar, so it
            // runs past the bar line into the extra half second kept by the mix.
            for (int e = 1; e < 8; e += 2) { // off-beat stabs
                if (b == bars - 1 && e > 1) break;
                for (int k = 0; k < 3; ++k) {
                    addAt(chords, at(t0 + float(e) * eighth), padNote(midiToHz(float(notes[k])), b == bars - 1 ? bar : eighth * 0.6f, true), 0.22f);
                }
            }
            break;
        }
    }

    // Lead: a two-bar motif (rhythm in eighths, steps in the scale) repeated over the chords,
    // its strong notes pulled to chord tones; it rests during the intro and the last bar.
    std::vector<int> rhythm;
    for (int total = 0; total < 16;) {
        int len = std::array<int, 5>{1, 2, 2, 3, 4}[size_t(rng.below(5))];
        // Trims the last note so the motif fills exactly 16 eighths, two bars.
        len = std::min(len, 16 - total);
        rhythm.push_back(len);
        total += len;
    }
    std::vector<int> steps;
    for (size_t i = 0; i < rhythm.size(); ++i) {
        steps.push_back(std::array<int, 7>{-2, -1, -1, 0, 1, 1, 2}[size_t(rng.below(7))]);
    }
    // The lead enters at bar 2, and a phrase starts only if both of its bars exist.
    for (int b = 2; b + 1 < bars; b += 2) {
        const bool answer = (b / 2) % 2 == 1; // every other phrase goes up a third
        int degree = 7 + chordOf[size_t(b)] + (answer ? 2 : 0);
        int pos = 0;
        for (size_t i = 0; i < rhythm.size(); ++i) {
            const int barHere = b + pos / 8;
            const int chordDeg = chordOf[size_t(std::min(barHere, bars - 1))];
            degree += steps[i];
            if (pos % 4 == 0) {
                // Pull to the nearest chord tone on strong eighths.
                int best = degree, bestDist = 99;
                for (int c : {0, 2, 4}) {
                    for (int oct = 0; oct < 3; ++oct) {
                        // The strict comparison below keeps the first candidate on a tie: degree 8
                        // over chord 0 is one step from both 7 and 9, and 7 wins because the root
                        // is tried first.
                        const int cand = chordDeg + c + 7 * oct;
                        if (std::abs(cand - degree) < bestDist) {
                            bestDist = std::abs(cand - degree), best = cand;
                        }
                    }
                }
                degree = best;
            }
            // Clamping follows the pull, so at the edges the range wins over the chord tone. It
            // also stops the running degree from drifting away over a phrase.
            degree = std::clamp(degree, 5, 16);
            const float t = float(b) * bar + float(pos) * eighth;
            const bool rest = (i + 1 == rhythm.size() && answer) || rng.chance(0.08f);
            if (!rest) {
                addAt(lead, at(t), leadNote(midiToHz(float(scaleNote(s, degree) + 12)), float(rhythm[i]) * eighth * 0.9f, s.lead), 0.3f);
            }
            // Advances for rests too, so a skipped note leaves a gap instead of pulling later
            // notes forward.
            pos += rhythm[i];
        }
    }
    // Echo on the lead: a dotted-eighth delay.
    {
        const size_t delay = at(eighth * 1.5f);
        // Makes room for four repeats, by which time the echo is down to about 1 percent (0.32 to
        // the fourth power).
        lead.resize(lead.size() + delay * 4, 0.0f);
        // Must run forwards in place: each sample reads one that already holds its own echo, which
        // turns a single delay into a decaying series of 0.32, 0.10, 0.03 and so on.
        for (size_t i = delay; i < lead.size(); ++i) {
            lead[i] += lead[i - delay] * 0.32f;
        }
    }

    Buffer mix;
    addAt(mix, 0, drums, 0.55f);
    addAt(mix, 0, bass, 0.5f);
    addAt(mix, 0, chords, 0.55f);
    addAt(mix, 0, lead, 0.45f);
    // Gives the track its final length, cutting longer echo tails or padding with silence.
    mix.resize(at(float(bars) * bar + 0.5f), 0.0f);
    for (float& v : mix) {
        // Clipping comes before the level is set, so raising a stem's gain above also adds
        // saturation.
        v = softClip(v * 1.1f);
    }
    fadeEdges(mix, 0.01f, 1.2f);
    normalize(mix, 0.89f);
    return mix;
}

} // namespace

void writeMusic(ToolContext& ctx) {
    const TrackStyle tracks[3] = {
        {"Sounds/music_1.wav", 0xD0571, 126.0f, 40, kMinor, {{0, 6, 5, 6}, {0, 3, 6, 2}, {0, 5, 2, 6}}, ChordVoice::Guitar, LeadVoice::Square, false},
        {"Sounds/music_2.wav", 0x41D6E, 100.0f, 38, kMajor, {{0, 4, 5, 3}, {5, 3, 0, 4}, {0, 5, 3, 4}}, ChordVoice::Pad, LeadVoice::Bell, false},
        {"Sounds/music_3.wav", 0x3DD1A, 140.0f, 45, kDorian, {{0, 3, 0, 3}, {0, 6, 3, 4}, {0, 2, 3, 6}}, ChordVoice::Organ, LeadVoice::Saw, true},
    };
    // Each track seeds its own generator, so editing one style leaves the other tracks unchanged.
    for (const TrackStyle& t : tracks) {
        ctx.write(t.file, toSound(compose(t)));
    }
}

} // namespace rb::tools
