// 8-bit images and PNG encoding/decoding (through the compiled stb_image / stb_image_write).
// Rows are stored top row first; channels are 1 (grey), 2 (grey+alpha), 3 (RGB) or 4 (RGBA).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/formats/result.h"

namespace rb::formats {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 4;
    std::vector<uint8_t> pixels; // width * height * channels bytes, top row first

    Image() = default;
    Image(uint32_t w, uint32_t h, uint32_t c) : width(w), height(h), channels(c), pixels(size_t(w) * h * c, 0) {}
    uint8_t* pixel(uint32_t x, uint32_t y) { return pixels.data() + (size_t(y) * width + x) * channels; }
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return pixels.data() + (size_t(y) * width + x) * channels; }
};

constexpr uint32_t kMaxImageSide = 8192; // caps what a hostile header can make us allocate

std::string validateImage(const Image& image);

// desiredChannels 0 keeps the file's own channel count; 1..4 converts.
Result<Image> decodePng(std::span<const uint8_t> bytes, uint32_t desiredChannels = 0);
Result<std::vector<uint8_t>> encodePng(const Image& image);

Status savePng(const std::string& path, const Image& image);
Result<Image> loadPng(const std::string& path, uint32_t desiredChannels = 0);

} // namespace rb::formats
