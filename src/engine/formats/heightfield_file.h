// Heightfield data and the .rbheight binary file: a regular grid of float32 heights in metres.
// Rows run along +Z, columns along +X; sample (0, 0) sits at (originX, originZ) in world space.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/formats/result.h"

namespace rb::formats {

struct Heightfield {
    uint32_t width = 0;    // samples along X (columns)
    uint32_t depth = 0;    // samples along Z (rows)
    float cellSize = 1.0f; // metres between neighbouring samples
    float originX = 0.0f;  // world X of sample column 0
    float originZ = 0.0f;  // world Z of sample row 0
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    std::vector<float> heights; // width * depth, row-major: heights[z * width + x]

    float sizeX() const { return float(width - 1) * cellSize; }
    float sizeZ() const { return float(depth - 1) * cellSize; }
    float at(uint32_t x, uint32_t z) const { return heights[size_t(z) * width + x]; }
    float& at(uint32_t x, uint32_t z) { return heights[size_t(z) * width + x]; }
    glm::vec3 samplePosition(uint32_t x, uint32_t z) const { return {originX + float(x) * cellSize, at(x, z), originZ + float(z) * cellSize}; }
    bool contains(float worldX, float worldZ) const;
    // Bilinear height at a world position, clamped to the grid's edge outside it.
    float heightAt(float worldX, float worldZ) const;
    // Upward unit normal from central differences of heightAt.
    glm::vec3 normalAt(float worldX, float worldZ) const;
    // Recomputes minHeight and maxHeight from the samples.
    void updateRange();
};

constexpr uint32_t kHeightfieldVersion = 1;
constexpr uint32_t kMaxHeightfieldSide = 16385;

std::string validateHeightfield(const Heightfield& field);

Result<std::vector<uint8_t>> encodeHeightfield(const Heightfield& field);
Result<Heightfield> decodeHeightfield(std::span<const uint8_t> bytes);

Status saveHeightfield(const std::string& path, const Heightfield& field);
Result<Heightfield> loadHeightfield(const std::string& path);

} // namespace rb::formats
