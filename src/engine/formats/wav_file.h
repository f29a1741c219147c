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

Result<std::vector<uint8_t>> encodeWav(const SoundData& sound);
Result<SoundData> decodeWav(std::span<const uint8_t> bytes);

Status saveWav(const std::string& path, const SoundData& sound);
Result<SoundData> loadWav(const std::string& path);

} // namespace rb::formats
