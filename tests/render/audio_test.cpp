// Sound: the mixer's pitch, looping, click-free starts and stops, distance falloff and panning,
// the limiter; the headless device timing voices by the clip's length; WAV and real Ogg clips.
#include "engine/audio/audio_devices.h"
#include "engine/backends/backends.h"
#include "engine/formats/wav_file.h"
#include "platform/scene.h"
#include "support/test_engine.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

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

TEST(Mixer, AFadeOutLastsItsSecondsAndReportsStoppedAtOnce) {
    Mixer m(48000);
    VoiceParams p;
    p.loop = true;
    const int v = m.play(constantClip(0.5f, 16384), p); // a steady 0.5
    std::vector<float> buf(480 * 2);
    for (int i = 0; i < 10; ++i) m.mix(buf.data(), 480);
    EXPECT_NEAR(buf[958], 0.5f, 0.01f);
    m.fadeOut(v, 1.0f);
    EXPECT_FALSE(m.isPlaying(v));
    EXPECT_EQ(m.activeVoices(), 0);
    // Level after each tenth of a second: falling by about 0.05, never rising, silent after 1 s.
    float prev = 0.5f;
    for (int tenth = 1; tenth <= 11; ++tenth) {
        for (int i = 0; i < 10; ++i) m.mix(buf.data(), 480);
        const float level = buf[958];
        EXPECT_LE(level, prev + 1e-6f) << tenth;
        EXPECT_NEAR(level, std::max(0.0f, 0.5f - 0.05f * static_cast<float>(tenth)), 0.02f) << tenth;
        prev = level;
    }
    // A zero or broken length is the usual short stop.
    const int w = m.play(constantClip(0.5f, 16384), p);
    for (int i = 0; i < 10; ++i) m.mix(buf.data(), 480);
    m.fadeOut(w, std::nanf(""));
    m.mix(buf.data(), 480);
    EXPECT_NEAR(buf[958], 0, 1e-6f);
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

// A long clip loaded for a scene holds no samples until it plays: the voice reads the file then
// (two voices share one read), plays it sample for sample, and the samples go with the last voice.
// A file that changed in between plays nothing rather than the wrong sound.
namespace {
// `seconds` of a pattern in which every sample is known: (i * step) % period + offset.
formats::SoundData patternSound(uint32_t rate, uint32_t channels, int seconds, size_t step, int period, int offset) {
    formats::SoundData s;
    s.sampleRate = rate;
    s.channels = channels;
    s.samples.resize(static_cast<size_t>(rate) * channels * static_cast<size_t>(seconds));
    for (size_t i = 0; i < s.samples.size(); ++i)
        s.samples[i] = static_cast<int16_t>(static_cast<int>((i * step) % static_cast<size_t>(period)) + offset);
    return s;
}

std::string soundFile(test::TempAssets& assets, const std::string& name) {
    std::filesystem::create_directories(assets.root() / "Sounds");
    return (assets.root() / "Sounds" / (name + ".wav")).string();
}
} // namespace

TEST(AudioClips, LongClipsAreReadWhenTheyPlay) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    auto backends = DeviceBackends::headless(*t.engine);
    formats::SoundData s = patternSound(48000, 1, 12, 37, 20000, 0); // 12 s: over a megabyte
    const std::string file = soundFile(assets, "track");
    ASSERT_EQ(formats::saveWav(file, s), "");
    std::shared_ptr<const AudioClip> clip = t.engine->assets().get<AudioClip>("Sounds/track");
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_FLOAT_EQ(clip->length(), 12.0f);

    Mixer m(48000);
    const int a = m.play(clip, {});
    ASSERT_NE(a, 0);
    const std::weak_ptr<const void> pcm = clip->playing;
    ASSERT_FALSE(pcm.expired());
    {
        const auto held = std::static_pointer_cast<const Pcm>(pcm.lock());
        held->ahead(0, held->size());
        EXPECT_EQ(std::vector<int16_t>(held->data(), held->data() + held->size()), s.samples);
    }
    const int b = m.play(clip, {});
    EXPECT_EQ(clip->playing.lock(), pcm.lock());
    std::vector<float> buf(512 * 2);
    m.mix(buf.data(), 64);
    m.stop(a);
    m.stop(b);
    for (int i = 0; i < 10; ++i) m.mix(buf.data(), 512);
    EXPECT_TRUE(pcm.expired());

    s.samples.resize(48000);
    ASSERT_EQ(formats::saveWav(file, s), "");
    EXPECT_EQ(m.play(clip, {}), 0);
}

// A track read from its file as it plays, its played pages given back on the way, sounds the same
// as the same samples held in memory: through several steps of pages, around its loop, at a pitch.
TEST(AudioClips, ALongTrackPlaysFromItsFileLikeTheSameSamplesHeld) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    auto backends = DeviceBackends::headless(*t.engine);
    const formats::SoundData s = patternSound(44100, 2, 7, 7919, 60000, -30000); // 7 s of stereo, 1.2 MB
    ASSERT_EQ(formats::saveWav(soundFile(assets, "long"), s), "");
    std::shared_ptr<const AudioClip> streamed = t.engine->assets().get<AudioClip>("Sounds/long");
    ASSERT_FALSE(streamed->streamFile.empty());
    auto held = std::make_shared<AudioClip>();
    held->sampleRate = 44100;
    held->channels = 2;
    held->samples = s.samples;

    VoiceParams params;
    params.loop = true;
    params.pitch = 1.37f;
    Mixer a(48000), b(48000);
    ASSERT_NE(a.play(streamed, params), 0);
    ASSERT_NE(b.play(held, params), 0);
    std::vector<float> bufA(1024 * 2), bufB(1024 * 2);
    for (int block = 0; block < 48000 * 12 / 1024; ++block) { // 12 s: past the end, around again
        a.mix(bufA.data(), 1024);
        b.mix(bufB.data(), 1024);
        ASSERT_EQ(bufA, bufB) << "block " << block;
    }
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

namespace {

// Encodes interleaved 16-bit sound as an Ogg Vorbis file (VBR, quality 0.4), as an encoder tool
// would; returns the file's bytes.
std::string encodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        ADD_FAILURE() << "libvorbisenc refuses " << channels << " channels at " << rate << " Hz";
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    ogg_packet id, comment, books;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &books);
    ogg_stream_packetin(&os, &id);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &books);
    std::string out;
    ogg_page page;
    auto put = [&] {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    while (ogg_stream_flush(&os, &page)) put(); // the headers on pages of their own
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    for (size_t done = 0;;) {
        const size_t n = std::min<size_t>(1024, frames - done);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buf[c][i] = samples[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n)); // 0: the end of the sound
        done += n;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) put();
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &page)) put();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// `seconds` of a sine per channel (frequency, amplitude), interleaved.
std::vector<int16_t> sines(int rate, float seconds, const std::vector<std::pair<float, float>>& channels) {
    const size_t frames = static_cast<size_t>(seconds * static_cast<float>(rate));
    std::vector<int16_t> s(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            s[i * channels.size() + c] = static_cast<int16_t>(
                std::lround(channels[c].second * std::sin(2 * std::numbers::pi * channels[c].first * static_cast<double>(i) / rate)));
    return s;
}

// Loudness (RMS) and pitch (upward zero crossings per second) of one channel, away from the ends.
std::pair<double, double> measure(const AudioClip& clip, int channel) {
    const size_t ch = static_cast<size_t>(clip.channels), frames = clip.samples.size() / ch;
    const size_t from = frames / 10, to = frames - frames / 10;
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        const int16_t v = clip.samples[i * ch + static_cast<size_t>(channel)];
        sum += static_cast<double>(v) * v;
        if (i > from && clip.samples[(i - 1) * ch + static_cast<size_t>(channel)] < 0 && v >= 0) ++crossings;
    }
    const double seconds = static_cast<double>(to - from) / clip.sampleRate;
    return {std::sqrt(sum / static_cast<double>(to - from)), crossings / seconds};
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace

TEST(AudioClips, RealOggVorbisFilesDecodeToTheirLengthRateChannelsAndTone) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    auto backends = DeviceBackends::headless(*t.engine);
    struct Case {
        const char* name;
        int rate;
        float seconds;
        std::vector<std::pair<float, float>> tones; // per channel: Hz, amplitude
    } cases[] = {
        {"mono", 22050, 1.5f, {{440, 12000}}},
        {"stereo", 44100, 0.75f, {{440, 12000}, {1000, 4000}}}, // channels differ: a mix-up shows
        {"stereo48", 48000, 0.2f, {{220, 20000}, {660, 20000}}},
    };
    for (const Case& c : cases) {
        const int channels = static_cast<int>(c.tones.size());
        const std::vector<int16_t> source = sines(c.rate, c.seconds, c.tones);
        const std::string bytes = encodeOggVorbis(source, channels, c.rate);
        ASSERT_GT(bytes.size(), 100u) << c.name;
        writeFile(assets.root() / "Sounds" / (std::string(c.name) + ".ogg"), bytes);
        // Found by the asset cache without its extension, as scene files name sounds.
        auto clip = t.engine->assets().get<AudioClip>(std::string("Sounds/") + c.name);
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->channels, channels) << c.name;
        EXPECT_EQ(clip->sampleRate, c.rate) << c.name;
        EXPECT_EQ(clip->samples.size(), source.size()) << c.name; // Vorbis keeps the exact length
        EXPECT_NEAR(clip->length(), c.seconds, 1e-3f) << c.name;
        for (int ch = 0; ch < channels; ++ch) {
            const auto [rms, hz] = measure(*clip, ch);
            const float amplitude = c.tones[static_cast<size_t>(ch)].second, freq = c.tones[static_cast<size_t>(ch)].first;
            EXPECT_NEAR(rms, amplitude / std::numbers::sqrt2, amplitude * 0.1) << c.name << " channel " << ch;
            EXPECT_NEAR(hz, freq, freq * 0.03) << c.name << " channel " << ch;
        }
    }
}

TEST(AudioClips, DamagedOggFilesGiveAClearErrorNamingTheFile) {
    test::TempAssets assets;
    const std::string good = encodeOggVorbis(sines(22050, 1.0f, {{440, 12000}}), 1, 22050);
    ASSERT_GT(good.size(), 2000u);
    // The second page holds the comment and codebook headers: damage inside it whose page
    // checksum is fixed up again gets past the page check to the decoder.
    auto damagedHeaders = [&] {
        std::string d = good;
        const size_t second = d.find("OggS", 4);
        const size_t segments = static_cast<unsigned char>(d[second + 26]);
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(d[second + 27 + i]);
        const size_t bodyAt = second + 27 + segments;
        for (size_t i = bodyAt + body / 2; i < bodyAt + body / 2 + 64; ++i) d[i] = static_cast<char>(d[i] ^ 0x5A);
        ogg_page p{reinterpret_cast<unsigned char*>(&d[second]), static_cast<long>(27 + segments), reinterpret_cast<unsigned char*>(&d[bodyAt]),
                   static_cast<long>(body)};
        ogg_page_checksum_set(&p);
        return d;
    };
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* says;
    } cases[] = {
        {"empty", [] { return std::string(); }, "empty file"},
        {"wave", [] { return std::string("RIFF....WAVEfmt "); }, "no Ogg page starts there"},
        {"headers-only", [&] { return good.substr(0, 100); }, "cut short"},
        {"cut", [&] { return good.substr(0, good.size() * 9 / 10); }, "cut short"},
        {"last-bytes-lost", [&] { return good.substr(0, good.size() - 10); }, "cut short"},
        {"flipped",
         [&] {
             std::string d = good;
             d[d.size() * 8 / 10] = static_cast<char>(d[d.size() * 8 / 10] ^ 0x10);
             return d;
         },
         "checksum mismatch"},
        {"trailing-junk", [&] { return good + "junk after the end"; }, "damaged at byte"},
        {"bad-codebooks", damagedHeaders, "damaged Vorbis headers"},
    };
    for (const Case& c : cases) {
        const auto file = assets.root() / (std::string(c.name) + ".ogg");
        writeFile(file, c.bytes());
        try {
            loadAudioClip(file.string());
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const ContentError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(file.string()), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        }
    }
    try {
        loadAudioClip((assets.root() / "missing.ogg").string());
        ADD_FAILURE() << "a missing file loaded";
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos) << e.what();
    }
}
