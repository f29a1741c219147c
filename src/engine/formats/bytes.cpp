// Little-endian byte reading and writing with bounds checks, plus whole-file helpers.
// Encodes explicitly byte by byte so files are identical on any host.
#include "engine/formats/bytes.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rb::formats {

// Reads and writes little-endian values in memory and moves whole files to and from disk.
// ByteReader advances a position through a borrowed span and leaves it unchanged when a read does
// not fit, while ByteWriter appends to a vector it owns. readFile copies a file into memory,
// writeFile replaces one through a temporary file, and MappedFile owns a read-only mapping that it
// releases on destruction, reassignment or reopening.
bool ByteReader::readU16(uint16_t& out) {
    if (remaining() < 2) {
        return false;
    }
    out = uint16_t(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
}

bool ByteReader::readU32(uint32_t& out) {
    if (remaining() < 4) {
        return false;
    }
    // Each byte is widened to uint32_t before shifting, since a plain uint8_t would become a
    // signed int and a high byte could reach its sign bit. Bytes 78 56 34 12 give 0x12345678.
    out = uint32_t(bytes_[pos_]) | (uint32_t(bytes_[pos_ + 1]) << 8) | (uint32_t(bytes_[pos_ + 2]) << 16) | (uint32_t(bytes_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
}

bool ByteReader::readF32(float& out) {
    uint32_t bits = 0;
    if (!readU32(bits)) {
        return false;
    }
    out = std::bit_cast<float>(bits);
    return true;
}

bool ByteReader::readBytes(void* out, size_t count) {
    if (remaining() < count) {
        return false;
    }
    // An empty span may have a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (count > 0) {
        std::memcpy(out, bytes_.data() + pos_, count);
    }
    pos_ += count;
    return true;
}

bool ByteReader::skip(size_t count) {
    if (remaining() < count) {
        return false;
    }
    pos_ += count;
    return true;
}

void ByteWriter::u16(uint16_t v) {
    data_.push_back(uint8_t(v));
    data_.push_back(uint8_t(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        data_.push_back(uint8_t(v >> (8 * i)));
    }
}

void ByteWriter::f32(float v) { u32(std::bit_cast<uint32_t>(v)); }

void ByteWriter::bytes(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + count);
}

Result<std::vector<uint8_t>> readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return Result<std::vector<uint8_t>>::failure(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    // fread returns 0 both at the end of the file and on an error, so the error flag tells them
    // apart. It has to be read before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        return Result<std::vector<uint8_t>>::failure(path + ": read error");
    }
    return Result<std::vector<uint8_t>>::success(std::move(data));
}

Status writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
    }
    // The temporary file sits in the target's own directory, which keeps the rename within one
    // file system.
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        return path + ": cannot create (" + std::strerror(errno) + ")";
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may reach the disk only on close, so a full disk can first show up here;
    // ignoring it could rename an incomplete file into place.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(tmp.c_str());
        return path + ": write failed";
    }
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return path + ": cannot rename into place (" + ec.message() + ")";
    }
    return {};
}

MappedFile::~MappedFile() {
    if (base_) munmap(base_, size_);
}

// The source is left null and empty, so its destructor does not unmap the pages now owned here.
MappedFile::MappedFile(MappedFile&& other) noexcept : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (base_) munmap(base_, size_);
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// Drops the current mapping first, so spans from earlier bytes() calls become invalid even if
// opening the new file fails.
bool MappedFile::open(const std::string& path) {
    *this = MappedFile();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    void* p = MAP_FAILED;
    // mmap rejects a length of zero, so an empty file leaves p at MAP_FAILED and is reported as a
    // failure. The mapping stays valid after the descriptor is closed.
    if (fstat(fd, &st) == 0 && st.st_size > 0) p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    // Pages as they are read, not the file cache's 2 MB blocks mapped whole where it can.
    madvise(p, static_cast<size_t>(st.st_size), MADV_NOHUGEPAGE);
    base_ = p;
    size_ = static_cast<size_t>(st.st_size);
    return true;
}

} // namespace rb::formats
