// 8-bit images and PNG encoding/decoding (through the compiled stb_image / stb_image_write).
// libstb already holds the implementations, so only the headers are included here.
#include "engine/formats/image_file.h"

#include <climits>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

#include "engine/formats/bytes.h"

namespace rb::formats {

namespace {

// Converts between PNG data and 8-bit images through stb, with limits checked before stb's results
// are used. decodePng checks the signature and the header's dimensions before decoding pixels, and
// encodePng refuses images that fail validateImage. savePng and loadPng add file access and put
// the path into error messages.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Write callback for stb. It appends instead of assigning because the encoder may deliver its
// output in several pieces; context is the vector passed by encodePng.
void appendToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

} // namespace

std::string validateImage(const Image& image) {
    if (image.width == 0 || image.height == 0) {
        return "image has no pixels";
    }
    if (image.width > kMaxImageSide || image.height > kMaxImageSide) {
        return "image side over " + std::to_string(kMaxImageSide);
    }
    if (image.channels < 1 || image.channels > 4) {
        return "channel count " + std::to_string(image.channels) + " is not 1 to 4";
    }
    // Rows are tightly packed with no padding: a 2 x 2 image with 4 channels must hold exactly 16
    // bytes.
    if (image.pixels.size() != size_t(image.width) * image.height * image.channels) {
        return "pixel buffer size does not match width x height x channels";
    }
    return {};
}

// A desiredChannels of 0 keeps the file's own channel count, while 1 to 4 makes stb convert to
// that many.
Result<Image> decodePng(std::span<const uint8_t> bytes, uint32_t desiredChannels) {
    if (desiredChannels > 4) {
        return Result<Image>::failure("png: desired channel count must be 0 to 4");
    }
    // stb also recognises other image formats, so the signature check is what restricts this
    // function to PNG.
    if (bytes.size() < sizeof kPngSignature || std::memcmp(bytes.data(), kPngSignature, 8) != 0) {
        return Result<Image>::failure("png: not a PNG file (bad signature)");
    }
    // stb takes the length as an int, so a larger size would not survive the casts below.
    if (bytes.size() > size_t(INT_MAX)) {
        return Result<Image>::failure("png: file too large");
    }
    int w = 0, h = 0, fileChannels = 0;
    // Reads only the header, which lets oversized images be rejected before memory for their
    // pixels is allocated.
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &fileChannels)) {
        const char* why = stbi_failure_reason();
        return Result<Image>::failure(std::string("png: ") + (why ? why : "unreadable header"));
    }
    if (w <= 0 || h <= 0 || uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide) {
        return Result<Image>::failure("png: image size " + std::to_string(w) + " x " + std::to_string(h) + " is out of range");
    }
    int channels = 0;
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, int(desiredChannels));
    if (!data) {
        const char* why = stbi_failure_reason();
        return Result<Image>::failure(std::string("png: ") + (why ? why : "cannot decode"));
    }
    // stb reports the file's channel count in channels even when it converts, so a requested count
    // must take precedence. An RGB file loaded with 4 sets channels to 3, but the buffer holds 4
    // bytes per pixel.
    const uint32_t outChannels = desiredChannels ? desiredChannels : uint32_t(channels);
    Image image(uint32_t(w), uint32_t(h), outChannels);
    std::memcpy(image.pixels.data(), data, image.pixels.size());
    // stb owns its buffer until this call, so it is released only after the pixels have been
    // copied out.
    stbi_image_free(data);
    return Result<Image>::success(std::move(image));
}

Result<std::vector<uint8_t>> encodePng(const Image& image) {
    // Validation comes first because the encoder trusts the dimensions and reads the pixel buffer
    // without knowing its size.
    if (std::string err = validateImage(image); !err.empty()) {
        return Result<std::vector<uint8_t>>::failure("png: " + err);
    }
    std::vector<uint8_t> out;
    // Bytes from one row to the next; 100 pixels with 3 channels give 300.
    const int stride = int(image.width * image.channels);
    if (!stbi_write_png_to_func(appendToVector, &out, int(image.width), int(image.height), int(image.channels), image.pixels.data(), stride)) {
        return Result<std::vector<uint8_t>>::failure("png: encoder failed");
    }
    return Result<std::vector<uint8_t>>::success(std::move(out));
}

Status savePng(const std::string& path, const Image& image) {
    auto bytes = encodePng(image);
    if (!bytes) {
        return path + ": " + bytes.error();
    }
    return writeFile(path, bytes.value());
}

Result<Image> loadPng(const std::string& path, uint32_t desiredChannels) {
    auto bytes = readFile(path);
    if (!bytes) {
        // This message already contains the path; only decoding errors need it added.
        return Result<Image>::failure(bytes.error());
    }
    auto image = decodePng(bytes.value(), desiredChannels);
    if (!image) {
        return Result<Image>::failure(path + ": " + image.error());
    }
    return image;
}

} // namespace rb::formats
