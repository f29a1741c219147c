// The scene generator as the build runs it: the same inputs give the same bytes, and a missing or
// malformed input stops it with one message naming the file and the field.
#include "scenes/scene_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace rb::test::scenes;

namespace {

// A private copy of the generator's inputs: the hand-written files copied (so a case can break
// them), the other generators' output linked file by file (so nothing is written back into it).
struct Sandbox {
    // The three paths belong together: run passes assets as --assets and out as --out, and both
    // lie under root, so removing root clears everything a case made.
    fs::path root, assets, out;
    explicit Sandbox(const std::string& tag) {
        // The process id keeps test processes running at the same time apart, and the tag
        // separates sandboxes within one process, as the two in the same-bytes test need.
        root = fs::temp_directory_path() / ("rb-scenegen-" + std::to_string(::getpid()) + "-" + tag);
        // A run killed before its destructor could have left a directory of this name. Starting
        // from nothing matters because copy_file and create_symlink both fail on a target that
        // already exists.
        fs::remove_all(root);
        assets = root / "assets";
        out = root / "out";
        // This list decides which hand-written files the generator can see here. A new
        // hand-written input has to be added, or the runs in the sandbox lack it although the
        // build has it.
        for (const char* f : {"vehicles/jeeps.json", "vehicles/traffic.json", "vehicles/mission_truck.json", "scenes/landscape.base.json",
                              "scenes/garage.base.json", "Shaders/reflection_aa.shader", "Shaders/reflective_paint.shader",
                              "Shaders/reflective_glass.shader", "Shaders/reflection_blur.shader"}) {
            fs::create_directories((assets / f).parent_path());
            fs::copy_file(kAssets + "/" + f, assets / f);
        }
        for (const char* dir : {"Meshes", "Terrain", "Textures", "Sounds"}) {
            for (const auto& e : fs::recursive_directory_iterator(kGenerated + "/" + dir)) {
                const fs::path rel = fs::relative(e.path(), kGenerated);
                // Directories are skipped because they are made on demand below. Anything with
                // "Scenery" in its relative path is left unlinked, so such a file is in out only
                // if the run itself writes it.
                if (!e.is_regular_file() || rel.string().find("Scenery") != std::string::npos) continue;
                fs::create_directories((out / rel).parent_path());
                // The links also serve as a marker: writtenFiles leaves out symbolic links, which
                // is how it tells the linked inputs from the generator's own output in the same
                // tree.
                fs::create_symlink(e.path(), out / rel);
            }
        }
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the build's generated
    // files survive the clean-up.
    ~Sandbox() { fs::remove_all(root); }

    // Reads, changes and rewrites one copied file, which stays well-formed JSON. A case built on
    // it therefore tests the checks on the content, not the parser.
    void editJson(const std::string& rel, const std::function<void(Json&)>& edit) const {
        Json j = readJson((assets / rel).string());
        edit(j);
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before a later run starts the generator.
        std::ofstream(assets / rel) << j.dump(1);
    }
    // Runs the generator; returns its exit status and everything it printed.
    int run(std::string& output) const {
        // Standard error is folded into standard output because popen gives only one stream to
        // read, and the cases search the log for the error message.
        const std::string cmd = std::string(RB_SCENEGEN) + " --assets " + assets.string() + " --out " + out.string() + " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        // -1 stands for "no exit status". The tests expect 0 or 1, so a generator that could not
        // be started fails both kinds.
        if (!p) return -1;
        char buf[4096];
        output.clear();
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
        // pclose waits for the child and comes after reading to the end of the stream, so the
        // child is not cut off while it still has output to write.
        const int status = ::pclose(p);
        // A generator ended by a signal gives -1 as well, so a crash is not mistaken for an
        // orderly refusal with status 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Maps each written file's path, relative to out, to its bytes. The relative keys let the results
// of two sandboxes, and the build's directory, be compared by name.
std::map<std::string, std::string> writtenFiles(const fs::path& out) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        // Both tests are needed: is_regular_file follows links, so a link to a regular file passes
        // the first and is caught only by the second.
        if (!e.is_regular_file() || fs::is_symlink(e.path())) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[fs::relative(e.path(), out).string()] = ss.str();
    }
    return files;
}

} // namespace

TEST(SceneGenerator, SameInputsGiveTheSameBytesAsTheBuilds) {
    Sandbox a("a"), b("b");
    std::string log;
    ASSERT_EQ(a.run(log), 0) << log;
    ASSERT_EQ(b.run(log), 0) << log;
    const auto fa = writtenFiles(a.out), fb = writtenFiles(b.out);
    // Without a lower bound two empty results would compare equal and the test would pass with
    // nothing checked.
    ASSERT_GE(fa.size(), 7u);
    // Equal sizes, together with finding each name of fa in fb below, prove that both runs wrote
    // the same set of files.
    ASSERT_EQ(fa.size(), fb.size());
    for (const auto& [name, bytes] : fa) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fb.count(name));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full, as
        // EXPECT_EQ on the strings would.
        EXPECT_TRUE(bytes == fb.at(name)) << "differs between two runs";
        // And the build's copy is current: it was made from these same inputs.
        std::ifstream in(kGenerated + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_TRUE(bytes == ss.str()) << "differs from the build's";
    }
}

struct BrokenInput {
    const char* name;
    // Runs after the sandbox is filled and before the generator starts. It may edit, overwrite,
    // delete or add files, but only below the sandbox's own paths.
    std::function<void(const Sandbox&)> breakIt;
    const char* file;    // the message names this file...
    const char* message; // ...and says this
};

class SceneGeneratorRefuses : public ::testing::TestWithParam<BrokenInput> {};

TEST_P(SceneGeneratorRefuses, NamingTheFileAndTheField) {
    const BrokenInput& c = GetParam();
    Sandbox box(c.name);
    c.breakIt(box);
    std::string log;
    // The status must be exactly 1, so neither success nor the -1 that run returns for a crash
    // counts as a refusal.
    EXPECT_EQ(box.run(log), 1) << log;
    EXPECT_NE(log.find(c.file), std::string::npos) << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(box.out / "scenes/landscape.json")) << "nothing half-made is left for the game";
}

const BrokenInput kBroken[] = {
    {"missing_rpm", [](const Sandbox& s) { s.editJson("vehicles/jeeps.json", [](Json& j) { j["carJeep3"]["engine"].erase("maxRPM"); }); },
     "jeeps.json", "carJeep3.engine.maxRPM is missing"},
    {"rising_gears",
     [](const Sandbox& s) { s.editJson("vehicles/jeeps.json", [](Json& j) {
                                // Both ratios are positive and only their order is wrong, 3.0
                                // after 2.0, so the case isolates the rule that they fall.
                                j["carJeep1"]["gearbox"]["gearRatios"] = {2.0, 3.0};
                            }); }, "jeeps.json",
     "carJeep1.gearbox.gearRatios must be positive and fall"},
    {"short_curve",
     [](const Sandbox& s) { s.editJson("vehicles/jeeps.json", [](Json& j) {
                                // The three entries are valid numbers, so it is the count, 3
                                // instead of 5, that has to be noticed.
                                j["carJeep2"]["wheels"]["sidewaysFriction"] = {1, 2, 3};
                            }); },
     "jeeps.json", "carJeep2.wheels.sidewaysFriction is not an array of 5 numbers"},
    {"text_number", [](const Sandbox& s) { s.editJson("vehicles/jeeps.json", [](Json& j) { j["carJeep5"]["brakes"]["brakeTorque"] = "strong"; }); },
     "jeeps.json", "carJeep5.brakes.brakeTorque is not a number"},
    {"out_of_range", [](const Sandbox& s) { s.editJson("vehicles/jeeps.json", [](Json& j) { j["carJeep4"]["gearbox"]["diffLock"] = 1.5; }); },
     "jeeps.json", "carJeep4.gearbox.diffLock is 1.5, outside 0 .. 1"},
    {"unknown_jeep", [](const Sandbox& s) { s.editJson("vehicles/jeeps.json", [](Json& j) { j["carJeep7"] = j["carJeep1"]; }); }, "jeeps.json",
     "carJeep7 is not a jeep"},
    {"not_json", [](const Sandbox& s) { std::ofstream(s.assets / "vehicles/jeeps.json") << "{\"carJeep1\": "; }, "jeeps.json", "not valid JSON"},
    {"no_controller_object",
     [](const Sandbox& s) {
         s.editJson("scenes/landscape.base.json", [](Json& j) {
             // Iterating by reference matters: the rename must reach the document that editJson
             // writes back. The object itself stays, so only the look-up by name can fail.
             for (Json& o : j["objects"])
                 if (o["name"] == "mainSceneObject") o["name"] = "mainObject";
         });
     },
     "landscape.base.json", "objects has no root object \"mainSceneObject\""},
    {"jeep_off_the_turntable",
     [](const Sandbox& s) {
         s.editJson("scenes/garage.base.json", [](Json& j) {
             for (Json& o : j["objects"])
                 if (o["name"] == "GarageController") o["position"] = {6, 0.2, 0};
         });
     },
     "garage.base.json", "position puts the jeep off the turntable"},
    {"no_garage_base", [](const Sandbox& s) { fs::remove(s.assets / "scenes/garage.base.json"); }, "garage.base.json", "cannot be read"},
    {"no_sidecar", [](const Sandbox& s) { fs::remove(s.out / "Meshes/carJeep4.json"); }, "carJeep4.json", ""},
    {"shadowing_copy", [](const Sandbox& s) { std::ofstream(s.assets / "scenes/landscape.json") << R"({"objects": []})"; },
     "assets/scenes/landscape.json", "would hide the generated scenes/landscape.json"},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores. It is also the sandbox tag.
INSTANTIATE_TEST_SUITE_P(Inputs, SceneGeneratorRefuses, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenInput>& i) { return std::string(i.param.name); });
