// 16-bit PCM sound data and the RIFF/WAVE file, mono or stereo.
// The reader skips chunks it does not know (LIST, fact, ...) and rejects anything but 16-bit PCM.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/formats/result.h"

namespace rb::formats {

struct SoundData {
    uint32_t sampleRate = 44100;
    uint32_t channels = 1;        // 1 or 2
    std::vector<int16_t> samples; // interleaved: L R L R ... for stereo

    size_t frameCount() const { return channels ? samples.size() / channels : 0; }
    double durationSeconds() const { return sampleRate ? double(frameCount()) / sampleRate : 0.0; }
};

constexpr uint32_t kMinSampleRate = 8000;
constexpr uint32_t kMaxSampleRate = 192000;

std::string validateSound(const SoundData& sound);

// Where a WAV file's samples lie: the format read and checked, the data chunk's place in the bytes
// (little-endian 16-bit samples, interleaved), without reading the samples.
struct WavLayout {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    size_t dataOffset = 0; // bytes from the start of the file
    size_t dataBytes = 0;
};

Result<std::vector<uint8_t>> encodeWav(const SoundData& sound);
Result<WavLayout> wavLayout(std::span<const uint8_t> bytes);
Result<SoundData> decodeWav(std::span<const uint8_t> bytes);

Status saveWav(const std::string& path, const SoundData& sound);
Result<SoundData> loadWav(const std::string& path);

} // namespace rb::formats
