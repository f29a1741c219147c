// Generators are deterministic: two runs write byte-identical files, identical to the build's own.
// Runs the real generator executables into fresh temporary folders.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/formats/bytes.h"

namespace fs = std::filesystem;

namespace {

// Lists the regular files below root as sorted relative paths. Directory iteration has no
// specified order, so without the sort two equal folders could give different lists.
std::vector<std::string> relativeFiles(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            out.push_back(fs::relative(e.path(), root).string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs the tool into two folders and compares their files byte for byte, then with the build's
// copy. The subfolder argument only keeps the temporary folder names of the two tests apart; it
// doesn't limit which files are compared.
void expectDeterministic(const std::string& tool, const std::string& subfolder) {
    const fs::path base = fs::temp_directory_path() / ("rb_determinism_" + std::to_string(::getpid()) + "_" + subfolder);
    const fs::path a = base / "a", b = base / "b";
    // Process ids get reused, so a folder of the same name may remain from an earlier run.
    fs::remove_all(base);
    for (const fs::path& out : {a, b}) {
        const std::string cmd = "\"" + tool + "\" --out \"" + out.string() + "\" > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    const auto files = relativeFiles(a);
    ASSERT_FALSE(files.empty());
    // The loop below walks only the first run's files; this check catches extra ones in the
    // second.
    EXPECT_EQ(files, relativeFiles(b));
    for (const std::string& f : files) {
        auto x = rb::formats::readFile((a / f).string());
        auto y = rb::formats::readFile((b / f).string());
        auto built = rb::formats::readFile(std::string(RB_GENERATED_DIR) + "/" + f);
        ASSERT_TRUE(x.ok() && y.ok()) << f;
        EXPECT_TRUE(x.value() == y.value()) << f << " differs between runs";
        ASSERT_TRUE(built.ok()) << built.error();
        EXPECT_TRUE(x.value() == built.value()) << f << " differs from the build's copy";
    }
    fs::remove_all(base);
}

} // namespace

TEST(GeneratorDeterminism, TerrainRunsTwiceToTheSameBytes) { expectDeterministic(RB_TERRAIN_GEN, "Terrain"); }

TEST(GeneratorDeterminism, MeshesRunTwiceToTheSameBytes) { expectDeterministic(RB_MESH_GEN, "Meshes"); }
