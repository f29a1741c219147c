// Little-endian byte reading and writing with bounds checks, plus whole-file helpers.
// Shared by the binary format readers so each one can report truncation cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/result.h"

namespace rb::formats {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t remaining() const { return bytes_.size() - pos_; }
    size_t position() const { return pos_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

    // Each returns false (and reads nothing) when too few bytes remain.
    bool readU16(uint16_t& out);
    bool readU32(uint32_t& out);
    bool readF32(float& out);
    bool readBytes(void* out, size_t count);
    bool skip(size_t count);

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

class ByteWriter {
public:
    void u16(uint16_t v);
    void u32(uint32_t v);
    void f32(float v);
    void bytes(const void* data, size_t count);
    void text(std::string_view s) { bytes(s.data(), s.size()); }

    std::vector<uint8_t>& data() { return data_; }
    std::vector<uint8_t> take() { return std::move(data_); }

private:
    std::vector<uint8_t> data_;
};

// Whole-file I/O. readFile fails with a message naming the path.
Result<std::vector<uint8_t>> readFile(const std::string& path);
// Writes to a temporary file beside `path`, then renames, so readers never see half a file.
Status writeFile(const std::string& path, std::span<const uint8_t> bytes);

// A file mapped read-only: only the pages read are held. The file must not shrink while it is mapped (game assets and system fonts
// do not change under a running game).
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False, and mapped nothing, for a file that cannot be opened, is empty or cannot be mapped.
    bool open(const std::string& path);
    std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(base_), size_}; }

private:
    void* base_ = nullptr;
    size_t size_ = 0;
};

} // namespace rb::formats
