// Binary format round trips and bad-file handling: .rbmesh, .rbheight, PNG and WAV.
// Every corrupt input must give an error naming what is wrong, never a crash.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/formats/bytes.h"
#include "engine/formats/heightfield_file.h"
#include "engine/formats/image_file.h"
#include "engine/formats/mesh_file.h"
#include "engine/formats/wav_file.h"

using namespace rb::formats;
using Bytes = std::vector<uint8_t>;

namespace {

// A small valid mesh of 5 vertices, 9 indices and 2 submeshes, with every optional array filled.
// The corrupt-file test works out its byte offsets from these counts, so changing them here means
// changing the offsets there.
MeshData sampleMesh() {
    MeshData m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    m.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 1, 0}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
    m.colors = {packRgba(255, 0, 0), packRgba(0, 255, 0), packRgba(0, 0, 255), packRgba(9, 9, 9, 128), 0};
    m.indices = {0, 3, 2, 0, 2, 1, 0, 1, 4};
    // Each entry holds a material, a first index and an index count: paint covers indices 0 to 5
    // and glass 6 to 8, which together use all nine.
    m.subMeshes = {{"paint", 0, 6}, {"glass", 6, 3}};
    // Has to follow the positions, since the encoder refuses a vertex that lies outside the stored
    // bounds.
    m.updateBounds();
    return m;
}

// Uses a non-fatal check because the fatal gtest macros need a function returning void. After a
// failure the caller gets an empty buffer.
Bytes encoded(const MeshData& m) {
    auto r = encodeMesh(m);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : Bytes{};
}

// Overwrites four bytes in place, lowest byte first, whatever the host's byte order: 300 is 0x12C
// and becomes 2C 01 00 00. The buffer must already reach at least to at + 4.
void putU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

void putF32(Bytes& b, size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    putU32(b, at, u);
}

// One way to damage a valid file, shared by the mesh, heightfield and PNG tests. The damage
// function gets its own copy of the valid bytes and may change their length.
struct CorruptCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* expected; // substring of the error
};

} // namespace

TEST(MeshFile, RoundTripKeepsEveryArrayAndSubmesh) {
    const MeshData m = sampleMesh();
    auto back = decodeMesh(encoded(m));
    ASSERT_TRUE(back.ok()) << back.error();
    const MeshData& r = back.value();
    EXPECT_EQ(r.positions, m.positions);
    EXPECT_EQ(r.normals, m.normals);
    EXPECT_EQ(r.uvs, m.uvs);
    EXPECT_EQ(r.colors, m.colors);
    EXPECT_EQ(r.indices, m.indices);
    ASSERT_EQ(r.subMeshes.size(), 2u);
    EXPECT_EQ(r.subMeshes[1].material, "glass");
    EXPECT_EQ(r.subMeshes[1].firstIndex, 6u);
    EXPECT_EQ(r.bounds.min, m.bounds.min);
    EXPECT_EQ(r.bounds.max, m.bounds.max);
}

// Clearing an array entirely is allowed, whereas an array of the wrong length is refused by the
// encoder. The indices are compared as well, since they must still be found when fewer arrays
// precede them.
TEST(MeshFile, OptionalArraysMayBeAbsent) {
    MeshData m = sampleMesh();
    m.normals.clear();
    m.uvs.clear();
    m.colors.clear();
    m.subMeshes.clear();
    auto back = decodeMesh(encoded(m));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back.value().normals.empty());
    EXPECT_TRUE(back.value().colors.empty());
    EXPECT_EQ(back.value().indices, m.indices);
}

// Each mesh is a new sample with one inconsistency, so each message can be tied to one rule: index
// 99 with only 5 vertices, 4 normals for 5 positions, and a vertex moved after the bounds were
// computed.
TEST(MeshFile, EncoderRefusesInconsistentMeshes) {
    MeshData badIndex = sampleMesh();
    badIndex.indices[4] = 99;
    EXPECT_NE(encodeMesh(badIndex).error().find("out of range"), std::string::npos);
    MeshData badNormals = sampleMesh();
    badNormals.normals.pop_back();
    EXPECT_NE(encodeMesh(badNormals).error().find("normal count"), std::string::npos);
    MeshData staleBounds = sampleMesh();
    // The bounds still end at x = 1, because updateBounds is not called again after this change.
    staleBounds.positions[2].x = 5.0f;
    EXPECT_NE(encodeMesh(staleBounds).error().find("outside the stored bounds"), std::string::npos);
}

TEST(MeshFile, CorruptFilesGiveClearErrors) {
    // Header: magic 0, version 4, vertexCount 8, indexCount 12, subMeshCount 16, flags 20, bounds 24..47.
    const Bytes good = encoded(sampleMesh());
    const size_t positions = 48;
    // Each vertex takes 36 bytes: 12 for the position, 12 for the normal, 8 for the uv and 4 for
    // the colour. Five vertices take 180, so the indices start at byte 228.
    const size_t indices = positions + 5 * (12 + 12 + 8 + 4);
    // Nine indices of 4 bytes each take 36, which puts the first submesh at byte 264.
    const size_t firstSubMesh = indices + 9 * 4; // firstIndex, indexCount, nameLength, name
    // Most cases change one value of the sample. Index 2 becomes 77 with only 5 vertices, and 8
    // indices don't form whole triangles. The paint submesh grows from 6 to 12 indices although
    // the mesh has 9. The last case lifts the first vertex to y = 50, above the stored maximum of
    // 1.
    const std::vector<CorruptCase> cases = {
        {"empty", [](Bytes& b) { b.clear(); }, "shorter than the header"},
        {"header cut short", [](Bytes& b) { b.resize(30); }, "shorter than the header"},
        {"bad magic", [](Bytes& b) { b[0] = 'X'; }, "bad magic"},
        {"future version", [](Bytes& b) { putU32(b, 4, 7); }, "unsupported version 7"},
        {"unknown attribute", [](Bytes& b) { putU32(b, 20, 0x80); }, "unknown attribute"},
        {"absurd vertex count", [](Bytes& b) { putU32(b, 8, 0xFFFFFFF0u); }, "over the limit"},
        {"vertex count larger than data", [](Bytes& b) { putU32(b, 8, 5000); }, "truncated"},
        {"last byte missing", [](Bytes& b) { b.pop_back(); }, "truncated"},
        {"trailing garbage", [](Bytes& b) { b.push_back(0); }, "unexpected bytes"},
        {"index out of range", [=](Bytes& b) { putU32(b, indices + 8, 77); }, "out of range"},
        {"index count not whole triangles", [](Bytes& b) { putU32(b, 12, 8); }, "multiple of 3"},
        {"submesh past the end", [=](Bytes& b) { putU32(b, firstSubMesh + 4, 12); }, "past the end"},
        {"material name too long", [=](Bytes& b) { putU32(b, firstSubMesh + 8, 300); }, "over 255"},
        {"position not a number", [=](Bytes& b) { putF32(b, positions, std::nanf("")); }, "not finite"},
        {"vertex outside bounds", [=](Bytes& b) { putF32(b, positions + 4, 50.0f); }, "outside the stored bounds"},
    };
    // Every case starts from the intact bytes, so damage never adds up.
    for (const CorruptCase& c : cases) {
        Bytes b = good;
        c.damage(b);
        auto r = decodeMesh(b);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": got \"" << r.error() << "\"";
    }
}

TEST(MeshFile, MissingFileNamesThePath) {
    auto r = loadMesh("/nonexistent/dir/car.rbmesh");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("/nonexistent/dir/car.rbmesh"), std::string::npos);
}

namespace {

// A grid of 3 columns by 2 rows with the heights stored row by row: 0, 1, 2 at z = 10 and 10, 11,
// 12 at z = 12. The columns lie at x = -2, 0 and 2. Tens give the row and units the column, so a
// swapped axis shows up in the sampled value.
Heightfield sampleField() {
    Heightfield f;
    f.width = 3;
    f.depth = 2;
    f.cellSize = 2.0f;
    f.originX = -2.0f;
    f.originZ = 10.0f;
    f.heights = {0, 1, 2, 10, 11, 12};
    // Must run after the heights are set, as the decoder rejects samples outside the stored range.
    f.updateRange();
    return f;
}

} // namespace

TEST(HeightfieldFile, RoundTripAndSampling) {
    auto bytes = encodeHeightfield(sampleField());
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto back = decodeHeightfield(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error();
    const Heightfield& f = back.value();
    EXPECT_EQ(f.heights, sampleField().heights);
    EXPECT_FLOAT_EQ(f.minHeight, 0.0f);
    EXPECT_FLOAT_EQ(f.maxHeight, 12.0f);
    // Three samples span two cells of 2 units, hence 4 and not 6.
    EXPECT_FLOAT_EQ(f.sizeX(), 4.0f);
    // Samples: row z (world 10 + 2z), column x (world -2 + 2x).
    EXPECT_FLOAT_EQ(f.heightAt(-2.0f, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(f.heightAt(2.0f, 12.0f), 12.0f);
    // The point is halfway along both axes, so the four corners weigh the same: (0 + 1 + 10 + 11)
    // / 4 = 5.5.
    EXPECT_FLOAT_EQ(f.heightAt(-1.0f, 11.0f), 5.5f);   // bilinear in the first cell
    EXPECT_FLOAT_EQ(f.heightAt(-50.0f, -50.0f), 0.0f); // clamped to the nearest edge outside the grid
    EXPECT_TRUE(f.contains(0.0f, 11.0f));
    // The grid ends at z = 12. Unlike heightAt, contains does not clamp, so it is the way to tell
    // whether a point is really on the field.
    EXPECT_FALSE(f.contains(0.0f, 12.5f));
}

TEST(HeightfieldFile, CorruptFilesGiveClearErrors) {
    // Header: magic 0, version 4, width 8, depth 12, cell 16, originX 20, originZ 24, min 28, max 32.
    const Bytes good = encodeHeightfield(sampleField()).value();
    // The header has nine fields of 4 bytes, so the samples start at byte 36. The sixth one, at 36
    // + 5 * 4 = 56, goes from 12 to 99 while the stored maximum stays 12. Raising the minimum to
    // 50 puts it above that maximum. Cutting 4 bytes removes exactly one sample.
    const std::vector<CorruptCase> cases = {
        {"empty", [](Bytes& b) { b.clear(); }, "shorter than the header"},
        {"bad magic", [](Bytes& b) { b[1] = 'X'; }, "bad magic"},
        {"future version", [](Bytes& b) { putU32(b, 4, 2); }, "unsupported version"},
        {"one sample wide", [](Bytes& b) { putU32(b, 8, 1); }, "out of range"},
        {"huge grid", [](Bytes& b) { putU32(b, 8, 100000); }, "out of range"},
        {"samples cut short", [](Bytes& b) { b.erase(b.end() - 4, b.end()); }, "truncated"},
        {"trailing bytes", [](Bytes& b) { b.push_back(1); }, "unexpected bytes"},
        {"zero cell size", [](Bytes& b) { putF32(b, 16, 0.0f); }, "cell size"},
        {"min above max", [](Bytes& b) { putF32(b, 28, 50.0f); }, "height range"},
        {"sample above max", [](Bytes& b) { putF32(b, 36 + 5 * 4, 99.0f); }, "outside the stored height range"},
        {"sample not a number", [](Bytes& b) { putF32(b, 36, std::nanf("")); }, "not finite"},
    };
    for (const CorruptCase& c : cases) {
        Bytes b = good;
        c.damage(b);
        auto r = decodeHeightfield(b);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": got \"" << r.error() << "\"";
    }
}

// PNG is lossless, so the pixels must come back exactly. Width and height differ, which would
// reveal swapped dimensions.
TEST(PngFile, RoundTripForEveryChannelCount) {
    for (uint32_t channels = 1; channels <= 4; ++channels) {
        Image img(7, 5, channels);
        for (size_t i = 0; i < img.pixels.size(); ++i) {
            // The cast wraps at 256, so with one channel byte 7 is 7 * 37 + 1 = 260, stored as 4.
            // Adding the channel count gives each image different content.
            img.pixels[i] = uint8_t(i * 37 + channels);
        }
        auto bytes = encodePng(img);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        auto back = decodePng(bytes.value());
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value().channels, channels);
        EXPECT_EQ(back.value().width, 7u);
        EXPECT_EQ(back.value().pixels, img.pixels) << channels << " channels";
    }
}

// The second argument of decodePng asks for four channels whatever the file holds. Grey is copied
// to the colour channels and alpha is filled with 255, as the pixel of value 100 at column 1, row
// 0 shows.
TEST(PngFile, ConvertsToTheRequestedChannelCount) {
    Image grey(2, 2, 1);
    grey.pixels = {0, 100, 200, 255};
    auto back = decodePng(encodePng(grey).value(), 4);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back.value().channels, 4u);
    const uint8_t* p = back.value().pixel(1, 0);
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[3], 255);
}

TEST(PngFile, BadInputGivesErrors) {
    Image img(16, 16, 3);
    const Bytes good = encodePng(img).value();
    // The first two inputs fail the signature check. The other two keep the 8-byte PNG signature
    // and fail later, where the message starts with png: instead.
    const std::vector<CorruptCase> cases = {
        {"empty", [](Bytes& b) { b.clear(); }, "not a PNG"},
        {"a WAV file",
         [](Bytes& b) {
             b.assign({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
         },
         "not a PNG"},
        {"cut in half", [](Bytes& b) { b.resize(b.size() / 2); }, "png:"},
        {"only the signature", [](Bytes& b) { b.resize(8); }, "png:"},
    };
    for (const CorruptCase& c : cases) {
        Bytes b = good;
        c.damage(b);
        auto r = decodePng(b);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": got \"" << r.error() << "\"";
    }
    Image broken(4, 4, 3);
    // A 4 by 4 image with 3 channels needs 48 bytes. With only 5, the encoder has to refuse rather
    // than read past the end of the pixels.
    broken.pixels.resize(5);
    EXPECT_FALSE(encodePng(broken).ok());
}

namespace {

// Makes 300 frames for any channel count, so a stereo sound has 600 samples. The values rise in
// steps of 997 and wrap within the 16-bit range: sample 0 is -32768, and sample 66 is 65802 %
// 65536 - 32768 = -32502.
SoundData sampleSound(uint32_t channels) {
    SoundData s;
    s.sampleRate = 44100;
    s.channels = channels;
    for (int i = 0; i < 300 * int(channels); ++i) {
        s.samples.push_back(int16_t((i * 997) % 65536 - 32768));
    }
    return s;
}

// A WAV file built by hand, chunk by chunk, to test what other writers produce.
Bytes wavWith(const std::vector<std::pair<std::string, Bytes>>& chunks, int riffSizeAdjust = 0) {
    ByteWriter w;
    w.text("RIFF");
    // The RIFF size counts what follows its own field, beginning with the 4 bytes of the WAVE tag.
    uint32_t size = 4;
    for (const auto& [tag, body] : chunks) {
        // Tag and length take 8 bytes, and an odd body is followed by one pad byte. A body of 3
        // bytes therefore adds 8 + 3 + 1 = 12.
        size += 8 + uint32_t(body.size()) + uint32_t(body.size() & 1);
    }
    // The adjustment changes only the stated size, never the bytes written, so a test can produce
    // a header that disagrees with the file.
    w.u32(uint32_t(int(size) + riffSizeAdjust));
    w.text("WAVE");
    for (const auto& [tag, body] : chunks) {
        w.text(tag);
        // The chunk length leaves out the pad byte, as RIFF requires, although the RIFF size above
        // includes it.
        w.u32(uint32_t(body.size()));
        w.bytes(body.data(), body.size());
        if (body.size() & 1) {
            const uint8_t pad = 0;
            w.bytes(&pad, 1);
        }
    }
    return w.take();
}

// Builds the 16-byte PCM form of the format chunk. Byte rate and frame size are derived from the
// arguments: stereo at 44100 Hz with 16 bits gives 176400 bytes per second and 4 bytes per frame.
Bytes fmtChunk(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
    ByteWriter w;
    w.u16(format);
    w.u16(channels);
    w.u32(rate);
    w.u32(rate * channels * bits / 8);
    w.u16(uint16_t(channels * bits / 8));
    w.u16(bits);
    return w.take();
}

} // namespace

TEST(WavFile, RoundTripMonoAndStereo) {
    for (uint32_t channels : {1u, 2u}) {
        const SoundData s = sampleSound(channels);
        auto bytes = encodeWav(s);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        // The headers take 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the
        // data chunk's tag and length. Samples take 2 bytes each, so mono gives 644 and stereo
        // 1244.
        EXPECT_EQ(bytes.value().size(), 44 + s.samples.size() * 2);
        auto back = decodeWav(bytes.value());
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value().channels, channels);
        EXPECT_EQ(back.value().sampleRate, 44100u);
        EXPECT_EQ(back.value().samples, s.samples);
        EXPECT_EQ(back.value().frameCount(), 300u);
    }
}

TEST(WavFile, SkipsUnknownChunksIncludingOddSizedOnes) {
    const Bytes data = {1, 0, 2, 0, 3, 0, 4, 0};
    // The LIST body has 3 bytes and is followed by a pad byte. A reader that skipped only the
    // stated length would land one byte early and miss the data tag.
    const Bytes wav = wavWith({{"fmt ", fmtChunk(1, 1, 22050, 16)}, {"LIST", {'a', 'b', 'c'}}, {"data", data}});
    auto r = decodeWav(wav);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().sampleRate, 22050u);
    EXPECT_EQ(r.value().samples, (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(WavFile, ToleratesAnOverstatedRiffSize) {
    // The header claims 1000 bytes more than exist, yet decoding must succeed. The 4 data bytes
    // hold two 16-bit samples, which is one stereo frame.
    const Bytes wav = wavWith({{"fmt ", fmtChunk(1, 2, 44100, 16)}, {"data", {1, 0, 2, 0}}}, 1000);
    auto r = decodeWav(wav);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().frameCount(), 1u);
}

TEST(WavFile, BadInputGivesErrors) {
    const Bytes pcm = {1, 0, 2, 0, 3, 0, 4, 0};
    struct Case {
        const char* name;
        Bytes file;
        const char* expected;
    };
    // Each file breaks one rule and is otherwise plausible. The three-channel data has 12 bytes,
    // two whole frames, so only the channel count can be at fault. The half frame has 6 bytes
    // where a stereo frame takes 4. The short format chunk has 10 bytes instead of 16.
    const std::vector<Case> cases = {
        {"empty", {}, "not a RIFF"},
        {"a PNG", {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0}, "not a RIFF"},
        {"RIFF but not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAVE"},
        {"no format chunk", wavWith({{"data", pcm}}), "data chunk before the format chunk"},
        {"no chunks at all", wavWith({}), "no format chunk"},
        {"no data chunk", wavWith({{"fmt ", fmtChunk(1, 1, 44100, 16)}}), "no data chunk"},
        {"8-bit samples", wavWith({{"fmt ", fmtChunk(1, 1, 44100, 8)}, {"data", pcm}}), "only 16"},
        {"float samples", wavWith({{"fmt ", fmtChunk(3, 1, 44100, 32)}, {"data", pcm}}), "only PCM"},
        {"three channels", wavWith({{"fmt ", fmtChunk(1, 3, 44100, 16)}, {"data", Bytes(12, 0)}}), "channel count"},
        {"zero sample rate", wavWith({{"fmt ", fmtChunk(1, 1, 0, 16)}, {"data", pcm}}), "sample rate"},
        {"short format chunk", wavWith({{"fmt ", Bytes(10, 0)}, {"data", pcm}}), "format chunk too short"},
        {"half a stereo frame", wavWith({{"fmt ", fmtChunk(1, 2, 44100, 16)}, {"data", {1, 0, 2, 0, 3, 0}}}), "whole number of frames"},
    };
    for (const Case& c : cases) {
        auto r = decodeWav(c.file);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": got \"" << r.error() << "\"";
    }
    // A data chunk that claims more bytes than the file holds.
    Bytes cut = encodeWav(sampleSound(1)).value();
    // The chunk header still announces 600 bytes of samples, but only 590 are left.
    cut.erase(cut.end() - 10, cut.end());
    auto r = decodeWav(cut);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("truncated 'data' chunk"), std::string::npos) << r.error();
}

// Damages valid files of all four formats at random. A decoder may reject the result, but then
// needs a non-empty message; if it accepts it, the decoded data must pass the format's own
// validator. Damage that happens to leave a valid file is therefore no failure.
TEST(AllFormats, RandomDamageIsRejectedOrStillConsistent) {
    Image img(9, 7, 4);
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        img.pixels[i] = uint8_t(i * 13);
    }
    Heightfield field;
    field.width = 4, field.depth = 3, field.cellSize = 1.5f;
    field.heights = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    field.updateRange();
    struct Format {
        const char* name;
        Bytes good;
        std::function<std::string(const Bytes&)> check; // "" when rejected with a message or accepted consistently
    };
    const std::vector<Format> formats = {
        {"rbmesh", encoded(sampleMesh()),
         [](const Bytes& b) {
             auto r = decodeMesh(b);
             // The validator's empty string means consistent, so both good outcomes give an empty
             // result and anything else is the reason for the failure.
             return r.ok() ? validateMesh(r.value()) : (r.error().empty() ? "empty error" : "");
         }},
        {"rbheight", encodeHeightfield(field).value(),
         [](const Bytes& b) {
             auto r = decodeHeightfield(b);
             return r.ok() ? validateHeightfield(r.value()) : (r.error().empty() ? "empty error" : "");
         }},
        {"png", encodePng(img).value(),
         [](const Bytes& b) {
             auto r = decodePng(b);
             return r.ok() ? validateImage(r.value()) : (r.error().empty() ? "empty error" : "");
         }},
        {"wav", encodeWav(sampleSound(2)).value(),
         [](const Bytes& b) {
             auto r = decodeWav(b);
             return r.ok() ? validateSound(r.value()) : (r.error().empty() ? "empty error" : "");
         }},
    };
    // A fixed seed makes every run produce the same damage. The state carries over from one format
    // to the next, so adding a format or changing the number of draws alters all cases after it.
    uint64_t state = 12345;
    // The product wraps at 64 bits by design. Only the top 31 bits are returned, because the low
    // bits of such a generator repeat after short periods.
    auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
    for (const Format& f : formats) {
        for (int i = 0; i < 2000; ++i) {
            Bytes b = f.good;
            const int edits = 1 + int(next() % 4);
            for (int e = 0; e < edits; ++e) {
                // Since C++17 the right side of an assignment is evaluated first, so the new byte
                // is drawn before its position and the sequence is the same on every compiler. The
                // buffer must not be empty, as its size is the divisor.
                b[next() % b.size()] = uint8_t(next());
            }
            if (next() % 5 == 0) {
                // The new length is below the old one, down to zero, so this only ever shortens
                // the file.
                b.resize(next() % b.size());
            }
            ASSERT_EQ(f.check(b), "") << f.name << " case " << i;
        }
    }
}
