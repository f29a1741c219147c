// Heightfield data and the .rbheight binary file: a regular grid of float32 heights in metres.
// The reader checks the header against the byte count and every sample against the stored range.
#include "engine/formats/heightfield_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "engine/formats/bytes.h"

namespace rb::formats {

namespace {

// Samples a terrain grid and converts it to and from its binary file. Encoding and decoding both
// go through validateHeightfield, so an invalid grid is neither written nor returned from a load.
// Decoding checks the header and the exact byte count before it allocates samples. Code that edits
// heights must call updateRange before saving, because validation compares every sample with the
// stored minimum and maximum.
constexpr char kMagic[4] = {'R', 'B', 'H', 'F'};
// 36 bytes: the magic, three uint32 values (version, width, depth) and five floats (cell size,
// origin X and Z, minimum and maximum height).
constexpr size_t kHeaderSize = 4 + 4 * 3 + 4 * 5;

Result<Heightfield> fail(std::string what) { return Result<Heightfield>::failure("rbheight: " + what); }

} // namespace

// Both edges count as inside. With 5 columns, a cell size of 2 and an origin of 0, the grid spans
// 8 metres and x = 8 is still contained.
bool Heightfield::contains(float worldX, float worldZ) const {
    return worldX >= originX && worldX <= originX + sizeX() && worldZ >= originZ && worldZ <= originZ + sizeZ();
}

float Heightfield::heightAt(float worldX, float worldZ) const {
    if (width == 0 || depth == 0 || heights.empty()) {
        return 0.0f;
    }
    // Converts to grid units and clamps, so positions outside take the height of the nearest edge.
    const float fx = std::clamp((worldX - originX) / cellSize, 0.0f, float(width - 1));
    const float fz = std::clamp((worldZ - originZ) / cellSize, 0.0f, float(depth - 1));
    // Capped at width - 2 so that x0 + 1 is still a valid column. With 5 columns and fx = 4, x0
    // becomes 3 and tx becomes 1, which yields exactly the last column.
    const uint32_t x0 = std::min(uint32_t(fx), width - 2);
    const uint32_t z0 = std::min(uint32_t(fz), depth - 2);
    const float tx = fx - float(x0);
    const float tz = fz - float(z0);
    const float h00 = at(x0, z0), h10 = at(x0 + 1, z0);
    const float h01 = at(x0, z0 + 1), h11 = at(x0 + 1, z0 + 1);
    return (h00 * (1 - tx) + h10 * tx) * (1 - tz) + (h01 * (1 - tx) + h11 * tx) * tz;
}

glm::vec3 Heightfield::normalAt(float worldX, float worldZ) const {
    const float e = cellSize;
    const float dx = heightAt(worldX + e, worldZ) - heightAt(worldX - e, worldZ);
    const float dz = heightAt(worldX, worldZ + e) - heightAt(worldX, worldZ - e);
    // The height differences span two cells, hence 2 * e as the vertical part. On ground rising 1
    // metre per metre along X with 1 metre cells, dx is 2 and (-2, 2, 0) normalizes to about
    // (-0.71, 0.71, 0).
    return glm::normalize(glm::vec3(-dx, 2.0f * e, -dz));
}

void Heightfield::updateRange() {
    if (heights.empty()) {
        minHeight = maxHeight = 0.0f;
        return;
    }
    const auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
    minHeight = *lo;
    maxHeight = *hi;
}

// Returns the first problem found, or an empty string for a valid grid. The cheap header checks
// come before the pass over all samples.
std::string validateHeightfield(const Heightfield& f) {
    if (f.width < 2 || f.depth < 2) {
        return "grid must be at least 2 x 2 samples (is " + std::to_string(f.width) + " x " + std::to_string(f.depth) + ")";
    }
    if (f.width > kMaxHeightfieldSide || f.depth > kMaxHeightfieldSide) {
        return "grid side over " + std::to_string(kMaxHeightfieldSide) + " samples";
    }
    if (!std::isfinite(f.cellSize) || f.cellSize <= 0.0f) {
        return "cell size must be a positive finite number";
    }
    if (!std::isfinite(f.originX) || !std::isfinite(f.originZ)) {
        return "origin is not finite";
    }
    if (!std::isfinite(f.minHeight) || !std::isfinite(f.maxHeight) || f.minHeight > f.maxHeight) {
        return "height range is not a finite min <= max";
    }
    // Widening to size_t first keeps the product from being computed in 32 bits.
    if (f.heights.size() != size_t(f.width) * f.depth) {
        return "sample count " + std::to_string(f.heights.size()) + " differs from width x depth";
    }
    for (size_t i = 0; i < f.heights.size(); ++i) {
        const float h = f.heights[i];
        if (!std::isfinite(h)) {
            return "sample " + std::to_string(i) + " is not finite";
        }
        if (h < f.minHeight || h > f.maxHeight) {
            return "sample " + std::to_string(i) + " lies outside the stored height range";
        }
    }
    return {};
}

Result<std::vector<uint8_t>> encodeHeightfield(const Heightfield& f) {
    if (std::string err = validateHeightfield(f); !err.empty()) {
        return Result<std::vector<uint8_t>>::failure("rbheight: " + err);
    }
    ByteWriter w;
    w.bytes(kMagic, 4);
    w.u32(kHeightfieldVersion);
    w.u32(f.width);
    w.u32(f.depth);
    w.f32(f.cellSize);
    w.f32(f.originX);
    w.f32(f.originZ);
    w.f32(f.minHeight);
    w.f32(f.maxHeight);
    // Each sample takes 4 bytes, so reserving once avoids repeated regrowth in the loop.
    w.data().reserve(w.data().size() + f.heights.size() * 4);
    for (float h : f.heights) {
        w.f32(h);
    }
    return Result<std::vector<uint8_t>>::success(w.take());
}

Result<Heightfield> decodeHeightfield(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return fail("file is " + std::to_string(bytes.size()) + " bytes, shorter than the header");
    }
    ByteReader r(bytes);
    char magic[4];
    // The results of this and the following header reads can be ignored, because the size check
    // above guarantees that all 36 bytes are present.
    r.readBytes(magic, 4);
    if (std::memcmp(magic, kMagic, 4) != 0) {
        return fail("not a heightfield file (bad magic)");
    }
    uint32_t version = 0;
    r.readU32(version);
    if (version != kHeightfieldVersion) {
        return fail("unsupported version " + std::to_string(version));
    }
    Heightfield f;
    r.readU32(f.width);
    r.readU32(f.depth);
    r.readF32(f.cellSize);
    r.readF32(f.originX);
    r.readF32(f.originZ);
    r.readF32(f.minHeight);
    r.readF32(f.maxHeight);
    // Checked before the sizes are used, so a corrupt header cannot ask for a huge allocation
    // below.
    if (f.width < 2 || f.depth < 2 || f.width > kMaxHeightfieldSide || f.depth > kMaxHeightfieldSide) {
        return fail("grid size " + std::to_string(f.width) + " x " + std::to_string(f.depth) + " is out of range");
    }
    // The remaining bytes must match exactly. A 2 x 2 grid needs 16 bytes of samples, for a file
    // of 52 bytes; fewer counts as truncated and more as unexpected data.
    const uint64_t expected = uint64_t(f.width) * f.depth * 4;
    if (r.remaining() < expected) {
        return fail("truncated: " + std::to_string(expected) + " bytes of samples expected, " + std::to_string(r.remaining()) + " present");
    }
    if (r.remaining() > expected) {
        return fail(std::to_string(r.remaining() - expected) + " unexpected bytes after the samples");
    }
    f.heights.resize(size_t(f.width) * f.depth);
    for (float& h : f.heights) {
        r.readF32(h);
    }
    // Catches what the size checks cannot, such as non-finite values or samples outside the stored
    // range.
    if (std::string err = validateHeightfield(f); !err.empty()) {
        return fail(err);
    }
    return Result<Heightfield>::success(std::move(f));
}

Status saveHeightfield(const std::string& path, const Heightfield& field) {
    auto bytes = encodeHeightfield(field);
    if (!bytes) {
        // Encoding errors do not know the path, so it is added here; writeFile already puts it in
        // its own messages.
        return path + ": " + bytes.error();
    }
    return writeFile(path, bytes.value());
}

Result<Heightfield> loadHeightfield(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        // readFile's message already names the path, so it is passed on as is, while decoding
        // errors get the path added below.
        return Result<Heightfield>::failure(bytes.error());
    }
    auto f = decodeHeightfield(bytes.value());
    if (!f) {
        return Result<Heightfield>::failure(path + ": " + f.error());
    }
    return f;
}

} // namespace rb::formats
