// The SDL sound device and its headless twin, the listener where the device wiring puts it, and the WAV and
// Ogg Vorbis clip loaders.
#include "engine/audio/audio_devices.h"

#include "engine/formats/bytes.h"
#include "engine/formats/wav_file.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/time.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Clips]
// ---------------------------------------------------------------------------------------------

namespace {

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, starting at zero.
uint32_t oggCrc(uint32_t crc, const unsigned char* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// Walks the Ogg pages: each must be whole, start where the last ended and match its checksum, and
// the last must close the stream. The decoder does not check this while decoding: it would play
// damage as noise or stop early without a word. Returns what is wrong, empty when nothing is.
std::string checkOggPages(const std::vector<unsigned char>& d) {
    constexpr size_t kHeader = 27;
    size_t at = 0;
    bool ended = false;
    while (at < d.size()) {
        if (d.size() - at < 4 || std::memcmp(&d[at], "OggS", 4) != 0) return "damaged at byte " + std::to_string(at) + " (no Ogg page starts there)";
        if (d.size() - at < kHeader || d.size() - at < kHeader + d[at + 26]) return "cut short inside the page at byte " + std::to_string(at);
        const size_t segments = d[at + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += d[at + kHeader + i];
        const size_t size = kHeader + segments + body;
        if (d.size() - at < size) return "cut short inside the page at byte " + std::to_string(at);
        // The checksum covers the page with its own four bytes (22..25) read as zero.
        const unsigned char* p = &d[at];
        const uint32_t stored = p[22] | (p[23] << 8) | (p[24] << 16) | (static_cast<uint32_t>(p[25]) << 24);
        static const unsigned char kZero[4] = {0, 0, 0, 0};
        const uint32_t crc = oggCrc(oggCrc(oggCrc(0, p, 22), kZero, 4), p + 26, size - 26);
        if (crc != stored) return "damaged in the page at byte " + std::to_string(at) + " (checksum mismatch)";
        ended = (d[at + 5] & 0x04) != 0;
        at += size;
    }
    if (at == 0) return "empty file";
    if (!ended) return "cut short (the stream's last page is missing)";
    return {};
}

const char* vorbisError(int e) {
    switch (e) {
    case VORBIS_outofmem: return "out of memory";
    case VORBIS_feature_not_supported: return "uses an unsupported Vorbis feature";
    case VORBIS_too_many_channels: return "too many channels";
    case VORBIS_unexpected_eof: return "cut short";
    case VORBIS_invalid_setup:
    case VORBIS_invalid_stream: return "damaged Vorbis headers";
    case VORBIS_missing_capture_pattern:
    case VORBIS_invalid_first_page:
    case VORBIS_bad_packet_type: return "not an Ogg Vorbis stream";
    default: return "undecodable";
    }
}

bool isOgg(const std::string& file) { return file.size() > 4 && file.compare(file.size() - 4, 4, ".ogg") == 0; }

std::shared_ptr<AudioClip> loadOgg(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ContentError(file + ": cannot be read");
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) throw ContentError(file + ": too large for a sound");
    if (std::string why = checkOggPages(data); !why.empty()) throw ContentError(file + ": not a readable Ogg Vorbis file: " + why);
    int error = 0;
    std::unique_ptr<stb_vorbis, void (*)(stb_vorbis*)> v(stb_vorbis_open_memory(data.data(), static_cast<int>(data.size()), &error, nullptr),
                                                         stb_vorbis_close);
    if (!v) throw ContentError(file + ": not a readable Ogg Vorbis file: " + vorbisError(error));
    const stb_vorbis_info info = stb_vorbis_get_info(v.get());
    if (info.channels < 1 || info.channels > 2) throw ContentError(file + ": only mono and stereo sounds are supported");
    if (info.sample_rate < 1000 || info.sample_rate > 384000)
        throw ContentError(file + ": sample rate " + std::to_string(info.sample_rate) + " Hz is out of range");
    // The length comes from the last page; it bounds what is decoded, so a lying file cannot make
    // the loader allocate without end.
    const size_t frames = stb_vorbis_stream_length_in_samples(v.get());
    if (frames == 0) throw ContentError(file + ": holds no sound");
    if (frames > static_cast<size_t>(info.sample_rate) * 3600) throw ContentError(file + ": claims to be longer than an hour");
    auto clip = std::make_shared<AudioClip>();
    clip->channels = info.channels;
    clip->sampleRate = static_cast<int>(info.sample_rate);
    const size_t channels = static_cast<size_t>(info.channels);
    clip->samples.resize(frames * channels);
    size_t done = 0;
    while (done < frames) {
        const int want = static_cast<int>(std::min<size_t>(frames - done, 4096));
        const int got =
            stb_vorbis_get_samples_short_interleaved(v.get(), info.channels, clip->samples.data() + done * channels, want * info.channels);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (done < frames)
        throw ContentError(file + ": damaged Ogg Vorbis file: " + std::to_string(done) + " of " + std::to_string(frames) + " samples decode");
    return clip;
}

} // namespace

std::shared_ptr<AudioClip> loadAudioClip(const std::string& file) {
    if (isOgg(file)) return loadOgg(file);
    auto clip = std::make_shared<AudioClip>();
    auto r = formats::loadWav(file);
    if (!r) throw ContentError(file + ": " + r.error());
    clip->channels = static_cast<int>(r.value().channels);
    clip->sampleRate = static_cast<int>(r.value().sampleRate);
    clip->samples = std::move(r.value().samples);
    return clip;
}

namespace {
// Clips longer than this (music) are not held from the scene's load: a voice reads them from their
// file as it plays them.
constexpr size_t kStreamBytes = 1u << 20;

// Samples a clip holds itself, or a long clip's read whole (Ogg Vorbis).
class HeldPcm final : public Pcm {
public:
    explicit HeldPcm(std::shared_ptr<const AudioClip> clip) : clip_(std::move(clip)) {
        data_ = clip_->samples.data();
        size_ = clip_->samples.size();
    }
    explicit HeldPcm(std::vector<int16_t> samples) : own_(std::move(samples)) {
        data_ = own_.data();
        size_ = own_.size();
    }

private:
    std::shared_ptr<const AudioClip> clip_;
    std::vector<int16_t> own_;
};

// A WAV file's data chunk read from the file in blocks as a voice reaches them, into a reserved
// stretch of memory the length of the track: the blocks a voice has played are given back as it
// goes, so a three-minute track holds a few hundred kilobytes, not its whole length. (Mapping the
// file instead maps the file cache's pages, and the cache holds a freshly written file in blocks
// of up to 2 MB, each mapped whole at its first read.)
class StreamedPcm final : public Pcm {
public:
    // Null with `why` set for a file that cannot be read or is no WAV file; null with `why` empty
    // for one whose samples cannot be read in place (this machine's byte order, an odd offset).
    static std::shared_ptr<StreamedPcm> open(const std::string& file, std::string& why) {
        why.clear();
        auto pcm = std::shared_ptr<StreamedPcm>(new StreamedPcm);
        {
            formats::MappedFile header; // the layout check reads the chunk headers, then it goes
            if (!header.open(file)) {
                why = "cannot be read";
                return nullptr;
            }
            auto layout = formats::wavLayout(header.bytes());
            if (!layout) {
                why = layout.error();
                return nullptr;
            }
            pcm->layout_ = layout.value();
        }
        const formats::WavLayout& l = pcm->layout_;
        if constexpr (std::endian::native != std::endian::little) return nullptr;
        if (l.dataOffset % alignof(int16_t) != 0 || l.dataBytes < 2) return nullptr;
        pcm->fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (pcm->fd_ < 0) {
            why = "cannot be read";
            return nullptr;
        }
        // Reserved, not committed: untouched pages cost nothing and read as silence.
        pcm->bytes_ = (l.dataBytes + kBlock - 1) / kBlock * kBlock;
        void* p = mmap(nullptr, pcm->bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            why = "no room to play it from";
            return nullptr;
        }
        pcm->base_ = static_cast<uint8_t*>(p);
        pcm->filled_.assign(pcm->bytes_ / kBlock, false);
        pcm->data_ = reinterpret_cast<const int16_t*>(pcm->base_);
        pcm->size_ = l.dataBytes / 2;
        return pcm;
    }
    ~StreamedPcm() override {
        if (base_) munmap(base_, bytes_);
        if (fd_ >= 0) ::close(fd_);
    }
    const formats::WavLayout& layout() const { return layout_; }

    void ahead(size_t sample, size_t count) const override {
        const size_t begin = std::min(sample, size_) * 2, end = std::min(sample + count, size_) * 2;
        for (size_t b = begin / kBlock; b * kBlock < end; ++b) {
            if (filled_[b]) continue;
            const size_t at = b * kBlock, length = std::min(kBlock, layout_.dataBytes - at);
            size_t done = 0;
            while (done < length) {
                const ssize_t n = pread(fd_, base_ + at + done, length - done, static_cast<off_t>(layout_.dataOffset + at + done));
                if (n <= 0) break; // a file cut short since the load: the rest stays silent
                done += static_cast<size_t>(n);
            }
            filled_[b] = true;
        }
    }

    void played(size_t sample) const override {
        // Given back a block at a time, keeping one whole block behind the voice.
        const size_t at = std::min(sample, size_) * 2;
        const size_t upTo = at / kBlock > 0 ? at / kBlock - 1 : 0; // blocks before this one go
        for (size_t b = 0; b < upTo; ++b)
            if (filled_[b]) {
                madvise(base_ + b * kBlock, kBlock, MADV_DONTNEED);
                filled_[b] = false;
            }
    }

private:
    static constexpr size_t kBlock = 64u << 10; // 0.37 s of stereo at 44.1 kHz
    StreamedPcm() = default;
    formats::WavLayout layout_;
    int fd_ = -1;
    uint8_t* base_ = nullptr;
    size_t bytes_ = 0;
    mutable std::vector<bool> filled_; // blocks read and not given back (under the mixer's lock)
};

// A long WAV clip checked by its header alone and left in its file; null for anything else.
std::shared_ptr<AudioClip> streamedWav(const std::string& file) {
    if (isOgg(file)) return nullptr;
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) <= kStreamBytes || ec) return nullptr;
    std::string why;
    std::shared_ptr<StreamedPcm> pcm = StreamedPcm::open(file, why);
    if (!pcm) {
        if (!why.empty()) throw ContentError(file + ": " + why);
        return nullptr;
    }
    const formats::WavLayout& l = pcm->layout();
    if (l.dataBytes <= kStreamBytes) return nullptr;
    auto clip = std::make_shared<AudioClip>();
    clip->channels = static_cast<int>(l.channels);
    clip->sampleRate = static_cast<int>(l.sampleRate);
    clip->streamFile = file;
    clip->streamFrames = l.dataBytes / 2 / l.channels;
    return clip;
}
} // namespace

std::shared_ptr<const Pcm> clipSamples(const std::shared_ptr<const AudioClip>& clip) {
    if (!clip) return nullptr;
    if (clip->streamFile.empty()) return clip->samples.empty() ? nullptr : std::make_shared<HeldPcm>(clip);
    if (auto shared = clip->playing.lock()) return std::static_pointer_cast<const Pcm>(shared);
    try {
        const std::string& file = clip->streamFile;
        std::shared_ptr<const Pcm> pcm;
        int channels = 0, rate = 0;
        std::string why;
        if (std::shared_ptr<StreamedPcm> mapped = isOgg(file) ? nullptr : StreamedPcm::open(file, why)) {
            channels = static_cast<int>(mapped->layout().channels);
            rate = static_cast<int>(mapped->layout().sampleRate);
            pcm = std::move(mapped);
        } else {
            if (!why.empty()) throw ContentError(file + ": " + why);
            std::shared_ptr<AudioClip> read = loadAudioClip(file);
            channels = read->channels;
            rate = read->sampleRate;
            pcm = std::make_shared<HeldPcm>(std::move(read->samples));
        }
        if (channels != clip->channels || rate != clip->sampleRate || pcm->size() / static_cast<size_t>(channels) != clip->streamFrames)
            throw ContentError(file + ": changed since the scene loaded it");
        clip->playing = pcm;
        return pcm;
    } catch (const ContentError& e) {
        log::warn("sound: {}", e.what());
        return nullptr;
    }
}

void registerAudioAssetLoaders(Assets& assets) {
    assets.setLoader<AudioClip>(
        [](Assets& a, std::string_view path) -> std::shared_ptr<AudioClip> {
            auto file = a.resolve(path, {".wav", ".ogg"});
            if (!file) return nullptr;
            // A long WAV file is checked by its header (every pair of bytes after it is a sample);
            // anything else is read whole once, so a damaged file is refused at the load as before.
            if (std::shared_ptr<AudioClip> streamed = streamedWav(file->string())) return streamed;
            std::shared_ptr<AudioClip> clip = loadAudioClip(file->string());
            if (clip->samples.size() * sizeof(int16_t) > kStreamBytes) {
                clip->streamFrames = clip->frames();
                clip->streamFile = file->string();
                std::vector<int16_t>().swap(clip->samples);
            }
            return clip;
        },
        true);
}

namespace {
void moveListener(const ListenerPose& pose, Audio& audio) {
    Vec3 position;
    Quat rotation;
    if (pose && pose(position, rotation)) audio.setListener(position, rotation);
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

SdlAudio::SdlAudio(Engine& engine) : engine_(engine), mixer_(std::make_unique<Mixer>(48000)) {}

void SdlAudio::beginFrame() {
    // The device opens at the start of the second frame, not before the first: looking for one
    // can take a while (SDL's ALSA search, about 0.1 s on a machine without a sound card), and the
    // first scene is then already up (the loader counting its second). Sounds started before it
    // opens wait in the mixer.
    if (openTried_ || ++framesSeen_ < 2) return;
    openTried_ = true;
    // Without a configured driver SDL tries ALSA, which often opens nothing on servers: then the
    // dummy driver keeps time so sources still play (silently) for their length.
    if (!open(nullptr) && !open("dummy")) log::warn("no sound device: {}", error_);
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

void SdlAudio::afterUpdate() { moveListener(listenerPose_, *this); }

// ---------------------------------------------------------------------------------------------
// [Headless device]
// ---------------------------------------------------------------------------------------------

int NullAudio::play(std::shared_ptr<const AudioClip> clip, const VoiceParams& params) {
    if (!clip || clip->empty()) return 0;
    const int id = nextId_++;
    voices_[id] = {clip->length(), params, clip->length()};
    return id;
}

void NullAudio::update(int voice, const VoiceParams& params) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second.params = params;
}

void NullAudio::advance(float seconds) {
    if (paused_) return;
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

void NullAudio::afterUpdate() { moveListener(listenerPose_, *this); }

} // namespace rb
