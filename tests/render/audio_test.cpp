// Sound: the mixer's pitch, looping, click-free starts and stops, distance falloff and panning,
// the limiter; the headless device timing voices by the clip's length over pitch; clip loading.
#include "engine/audio/audio_devices.h"
#include "engine/formats/wav_file.h"
#include "engine/render/backends.h"
#include "platform/scene.h"
#include "support/test_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace rb;

namespace {

std::shared_ptr<AudioClip> constantClip(float seconds, int16_t value, int rate = 48000) {
    auto c = std::make_shared<AudioClip>();
    c->sampleRate = rate;
    c->channels = 1;
    c->samples.assign(static_cast<size_t>(seconds * static_cast<float>(rate)), value);
    return c;
}

// Mixes until the voice stops (or `limit` frames); returns the frames it played.
int framesUntilSilent(Mixer& m, int voice, int limit = 48000 * 10) {
    std::vector<float> buf(512 * 2);
    int n = 0;
    while (m.isPlaying(voice) && n < limit) {
        m.mix(buf.data(), 512);
        n += 512;
    }
    return n;
}

} // namespace

TEST(Mixer, PitchScalesHowLongAClipPlays) {
    Mixer m(48000);
    auto clip = constantClip(1.0f, 1000);
    struct Case {
        float pitch;
        int frames;
    } cases[] = {{1, 48000}, {2, 24000}, {0.5f, 96000}};
    for (const Case& c : cases) {
        VoiceParams p;
        p.pitch = c.pitch;
        const int v = m.play(clip, p);
        EXPECT_NEAR(framesUntilSilent(m, v), c.frames, 512) << c.pitch;
    }
    // A 44.1 kHz clip on a 48 kHz device still lasts its own length.
    const int v = m.play(constantClip(1.0f, 1000, 44100), {});
    EXPECT_NEAR(framesUntilSilent(m, v), 48000, 512);
}

TEST(Mixer, LoopingVoicesPlayUntilStopped) {
    Mixer m(48000);
    VoiceParams p;
    p.loop = true;
    const int v = m.play(constantClip(0.1f, 1000), p);
    EXPECT_GE(framesUntilSilent(m, v, 48000), 48000); // ten times its length and still going
    EXPECT_TRUE(m.isPlaying(v));
    m.stop(v);
    EXPECT_FALSE(m.isPlaying(v));
    EXPECT_EQ(m.activeVoices(), 0);
}

TEST(Mixer, StartsAndStopsRampInsteadOfClicking) {
    Mixer m(48000);
    const int v = m.play(constantClip(1.0f, 16384), {}); // a steady 0.5
    std::vector<float> buf(256 * 2);
    m.mix(buf.data(), 256);
    float maxStep = std::fabs(buf[0]);
    for (int i = 1; i < 256; ++i) maxStep = std::max(maxStep, std::fabs(buf[i * 2] - buf[(i - 1) * 2]));
    EXPECT_LT(maxStep, 0.01f);
    m.mix(buf.data(), 256);
    EXPECT_NEAR(buf[510], 0.5f, 0.01f); // reached full level
    m.stop(v);
    const float last = buf[510];
    m.mix(buf.data(), 256);
    maxStep = std::fabs(buf[0] - last);
    for (int i = 1; i < 256; ++i) maxStep = std::max(maxStep, std::fabs(buf[i * 2] - buf[(i - 1) * 2]));
    EXPECT_LT(maxStep, 0.01f);
    EXPECT_NEAR(buf[510], 0, 1e-6f); // and faded out within the buffer
}

TEST(Mixer, DistanceAttenuatesAndPansFromTheListener) {
    Mixer m(48000);
    m.setListener({0, 0, 0}, Quat(1, 0, 0, 0)); // facing +z, right is +x
    VoiceParams p;
    p.spatial = true;
    p.minDistance = 2;
    p.maxDistance = 100;
    float l, r;
    p.position = {0, 0, 1}; // inside minDistance: full volume, centred
    m.targetGains(p, l, r);
    EXPECT_FLOAT_EQ(l, 1);
    EXPECT_FLOAT_EQ(r, 1);
    p.position = {0, 0, 4}; // twice minDistance: half
    m.targetGains(p, l, r);
    EXPECT_NEAR(l, 0.5f, 1e-5f);
    p.position = {0, 0, 150}; // beyond maxDistance: silent
    m.targetGains(p, l, r);
    EXPECT_EQ(l + r, 0);
    p.position = {2, 0, 0}; // on the right
    m.targetGains(p, l, r);
    EXPECT_GT(r, l);
    m.setListener({0, 0, 0}, angleAxis(180, {0, 1, 0})); // turned round: now on the left
    m.targetGains(p, l, r);
    EXPECT_GT(l, r);
}

TEST(Mixer, LimiterKeepsLoudSumsInRange) {
    Mixer m(48000);
    for (int i = 0; i < 4; ++i) m.play(constantClip(1.0f, 32000), {});
    std::vector<float> buf(4096 * 2);
    for (int k = 0; k < 4; ++k) m.mix(buf.data(), 4096);
    for (float s : buf) EXPECT_LE(std::fabs(s), 1.0f);
    EXPECT_GT(buf[100], 0.9f);
}

TEST(NullAudio, VoicesPlayForTheClipsLengthOverPitch) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    NullAudio audio(*t.engine);
    auto clip = constantClip(1.0f, 0);
    VoiceParams slow, fast, loop;
    fast.pitch = 2;
    loop.loop = true;
    const int a = audio.play(clip, slow), b = audio.play(clip, fast), c = audio.play(clip, loop);
    audio.advance(0.45f);
    EXPECT_TRUE(audio.isPlaying(a) && audio.isPlaying(b) && audio.isPlaying(c));
    audio.advance(0.1f);
    EXPECT_TRUE(audio.isPlaying(a));
    EXPECT_FALSE(audio.isPlaying(b));
    audio.advance(0.5f);
    EXPECT_FALSE(audio.isPlaying(a));
    EXPECT_TRUE(audio.isPlaying(c));
    audio.stop(c);
    EXPECT_FALSE(audio.isPlaying(c));
    EXPECT_EQ(audio.play(nullptr, slow), 0);
}

TEST(NullAudio, AudioSourceReportsPlayingForItsClipInHeadlessFrames) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    auto backends = DeviceBackends::headless(*t.engine);
    formats::SoundData s;
    s.sampleRate = 22050;
    s.samples.assign(11025, 0); // half a second
    std::filesystem::create_directories(assets.root() / "Sounds");
    ASSERT_EQ(formats::saveWav((assets.root() / "Sounds" / "beep.wav").string(), s), "") << "cannot write the test clip";
    GameObject& o = t.engine->scene().createObject("Music");
    auto& src = o.addComponent<AudioSource>();
    src.clip = t.engine->assets().get<AudioClip>("Sounds/beep");
    EXPECT_FLOAT_EQ(src.clip->length(), 0.5f);
    src.play();
    t.frames(25); // 0.42 s
    EXPECT_TRUE(src.isPlaying());
    t.frames(10);
    EXPECT_FALSE(src.isPlaying());
}

TEST(AudioClips, LoadWavAndRefuseBrokenFiles) {
    test::TempAssets assets;
    formats::SoundData s;
    s.sampleRate = 44100;
    s.channels = 2;
    s.samples = {1, -1, 2, -2, 3, -3};
    const auto wav = (assets.root() / "stereo.wav").string();
    ASSERT_EQ(formats::saveWav(wav, s), "");
    auto clip = loadAudioClip(wav);
    EXPECT_EQ(clip->channels, 2);
    EXPECT_EQ(clip->sampleRate, 44100);
    EXPECT_EQ(clip->samples, s.samples);
    assets.write("broken.ogg", "OggS but not really");
    assets.write("broken.wav", "RIFF....WAVE");
    EXPECT_THROW(loadAudioClip((assets.root() / "broken.ogg").string()), ContentError);
    EXPECT_THROW(loadAudioClip((assets.root() / "broken.wav").string()), ContentError);
}
