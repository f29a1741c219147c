// 16-bit PCM sound data and the RIFF/WAVE file, mono or stereo.
// Chunk sizes are checked against the bytes present; odd-sized chunks carry their pad byte.
#include "engine/formats/wav_file.h"

#include <algorithm>
#include <cstring>

#include "engine/formats/bytes.h"

namespace rb::formats {

namespace {

// Checks, writes and reads 16-bit PCM sound as RIFF/WAVE bytes. Encoding validates the sound
// first, then emits a fixed 44-byte header and the samples. Reading is split in two: one pass
// walks the chunks and yields only the checked format and the place of the samples, and decoding
// then copies the samples out of the same bytes. The file functions wrap these and put the path in
// front of format errors.
constexpr uint16_t kFormatPcm = 1;
// With this tag the real encoding is held in the sub-format field further on in the chunk.
constexpr uint16_t kFormatExtensible = 0xFFFE;

Result<WavLayout> fail(std::string what) { return Result<WavLayout>::failure("wav: " + what); }

// Tags are four raw characters without a terminator, so they are compared by length and not as C
// strings.
bool tagIs(const char tag[4], const char* expected) { return std::memcmp(tag, expected, 4) == 0; }

} // namespace

// Returns an empty string when the sound is fine. The channel check has to come first, because the
// frame check below divides by the channel count.
std::string validateSound(const SoundData& s) {
    if (s.channels != 1 && s.channels != 2) {
        return "channel count " + std::to_string(s.channels) + " is not 1 or 2";
    }
    if (s.sampleRate < kMinSampleRate || s.sampleRate > kMaxSampleRate) {
        return "sample rate " + std::to_string(s.sampleRate) + " is out of range";
    }
    if (s.samples.size() % s.channels != 0) {
        return "sample count is not a whole number of frames";
    }
    // The size fields are 32 bits wide. Stopping at 0xFFFFFF00 leaves room for the 36 header bytes
    // that encodeWav adds to the RIFF size.
    if (s.samples.size() * 2 > 0xFFFFFF00ull) {
        return "sound too long for a WAV file";
    }
    return {};
}

Result<std::vector<uint8_t>> encodeWav(const SoundData& s) {
    if (std::string err = validateSound(s); !err.empty()) {
        return Result<std::vector<uint8_t>>::failure("wav: " + err);
    }
    // The narrowing cannot lose bits, since validateSound has just limited the byte count.
    const uint32_t dataBytes = uint32_t(s.samples.size() * 2);
    ByteWriter w;
    w.data().reserve(44 + dataBytes);
    w.text("RIFF");
    // The RIFF size leaves out its own tag and size field: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data header make 36.
    w.u32(36 + dataBytes);
    w.text("WAVE");
    w.text("fmt ");
    w.u32(16);
    w.u16(kFormatPcm);
    w.u16(uint16_t(s.channels));
    w.u32(s.sampleRate);
    // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
    w.u32(s.sampleRate * s.channels * 2);
    w.u16(uint16_t(s.channels * 2));
    w.u16(16);
    w.text("data");
    // Two bytes per sample make this even, so no pad byte has to follow the data.
    w.u32(dataBytes);
    for (int16_t v : s.samples) {
        // The cast keeps the bit pattern: -1 is written as 0xFFFF.
        w.u16(uint16_t(v));
    }
    return Result<std::vector<uint8_t>>::success(w.take());
}

// Walks the chunks up to the first data chunk, which must come after a valid format chunk. The
// result holds an offset and not a pointer, so it is useful only together with the same bytes.
Result<WavLayout> wavLayout(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    char tag[4];
    uint32_t riffSize = 0;
    if (!r.readBytes(tag, 4) || !tagIs(tag, "RIFF")) {
        return fail("not a RIFF file");
    }
    if (!r.readU32(riffSize) || !r.readBytes(tag, 4) || !tagIs(tag, "WAVE")) {
        return fail("not a WAVE file");
    }
    // Some writers get the RIFF size wrong; trust the bytes we have, never more.
    const size_t riffEnd = std::min<uint64_t>(uint64_t(riffSize) + 8, bytes.size());

    bool haveFormat = false;
    WavLayout sound;
    // Stays 0 until a format chunk is accepted; the haveFormat test keeps the data branch from
    // dividing by it before then.
    uint16_t blockAlign = 0;
    // A whole 8-byte chunk header must fit, which is why the two header reads below need no check
    // of their own.
    while (r.position() + 8 <= riffEnd) {
        uint32_t chunkSize = 0;
        r.readBytes(tag, 4);
        r.readU32(chunkSize);
        const size_t chunkStart = r.position();
        // The header just read ends at or before riffEnd, so the subtraction cannot wrap, whereas
        // adding chunkSize to the start could on a narrow size_t.
        if (chunkSize > riffEnd - chunkStart) {
            return fail(std::string("truncated '") + std::string(tag, 4) + "' chunk: " + std::to_string(chunkSize) + " bytes declared, " +
                        std::to_string(riffEnd - chunkStart) + " present");
        }
        if (tagIs(tag, "fmt ")) {
            if (chunkSize < 16) {
                return fail("format chunk too short");
            }
            uint16_t format = 0, channels = 0, bits = 0;
            uint32_t rate = 0, byteRate = 0;
            r.readU16(format);
            r.readU16(channels);
            r.readU32(rate);
            r.readU32(byteRate);
            r.readU16(blockAlign);
            r.readU16(bits);
            // The extended form takes 40 bytes: 16 common ones, then 2 + 2 + 4 and a 16-byte GUID.
            // Its encoding replaces the tag, so the checks below serve both forms.
            if (format == kFormatExtensible && chunkSize >= 40) {
                uint16_t extSize = 0, validBits = 0, subFormat = 0;
                uint32_t channelMask = 0;
                r.readU16(extSize);
                r.readU16(validBits);
                r.readU32(channelMask);
                r.readU16(subFormat); // first two bytes of the sub-format GUID
                format = subFormat;
            }
            if (format != kFormatPcm) {
                return fail("unsupported encoding " + std::to_string(format) + " (only PCM)");
            }
            if (bits != 16) {
                return fail("unsupported sample size " + std::to_string(bits) + " bits (only 16)");
            }
            if (channels != 1 && channels != 2) {
                return fail("unsupported channel count " + std::to_string(channels));
            }
            if (rate < kMinSampleRate || rate > kMaxSampleRate) {
                return fail("sample rate " + std::to_string(rate) + " is out of range");
            }
            if (blockAlign != channels * 2) {
                return fail("block align " + std::to_string(blockAlign) + " does not match the channel count");
            }
            sound.channels = channels;
            sound.sampleRate = rate;
            haveFormat = true;
        } else if (tagIs(tag, "data")) {
            if (!haveFormat) {
                return fail("data chunk before the format chunk");
            }
            if (chunkSize % blockAlign != 0) {
                return fail("data size " + std::to_string(chunkSize) + " is not a whole number of frames");
            }
            sound.dataOffset = chunkStart;
            sound.dataBytes = chunkSize;
            return Result<WavLayout>::success(sound);
        }
        // Skip the rest of this chunk and its pad byte.
        const size_t chunkEnd = chunkStart + chunkSize + (chunkSize & 1u);
        // The chunk body is known to fit, so only a missing pad byte can lead here. That ends the
        // walk quietly instead of counting as truncation.
        if (chunkEnd > riffEnd) {
            break;
        }
        // Counts from the current position because a format chunk is already partly read: with 18
        // bytes, 16 are consumed and 2 are skipped. An unknown 5-byte chunk skips 6.
        r.skip(chunkEnd - r.position());
    }
    return fail(haveFormat ? "no data chunk" : "no format chunk");
}

// The layout guarantees that the data range lies inside bytes and holds whole frames, so the copy
// loop needs no bounds checks. An empty data chunk gives a sound with no samples.
Result<SoundData> decodeWav(std::span<const uint8_t> bytes) {
    auto layout = wavLayout(bytes);
    if (!layout) return Result<SoundData>::failure(layout.error());
    const WavLayout& l = layout.value();
    SoundData sound;
    sound.channels = l.channels;
    sound.sampleRate = l.sampleRate;
    sound.samples.resize(l.dataBytes / 2);
    const uint8_t* p = bytes.data() + l.dataOffset;
    // Joining the bytes by hand works on any host byte order and alignment: 0x34, 0x12 becomes
    // 0x1234.
    for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = int16_t(uint16_t(p[i * 2] | (p[i * 2 + 1] << 8)));
    return Result<SoundData>::success(std::move(sound));
}

// A sound that fails validation returns before writeFile, so an existing file at that path is left
// alone.
Status saveWav(const std::string& path, const SoundData& sound) {
    auto bytes = encodeWav(sound);
    if (!bytes) {
        return path + ": " + bytes.error();
    }
    return writeFile(path, bytes.value());
}

Result<SoundData> loadWav(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        return Result<SoundData>::failure(bytes.error());
    }
    auto s = decodeWav(bytes.value());
    if (!s) {
        return Result<SoundData>::failure(path + ": " + s.error());
    }
    return s;
}

} // namespace rb::formats
