// Shared entry point for the content generators: argument parsing, output paths, error tally.
// Failures are printed with the file name and make the tool exit non-zero, failing the build.
#include "toolkit/tool_main.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>

#include "engine/formats/bytes.h"

namespace rb::tools {

// Runs a generator body against an output folder and turns its results into an exit code. Every
// write passes the saver's status string through the same tally, where an empty string counts as a
// written file and anything else is printed and counted as a failure. A failed write does not stop
// the body, so one run can report several errors.
void ToolContext::check(const std::string& status) {
    if (!status.empty()) {
        std::fprintf(stderr, "error: %s\n", status.c_str());
        ++failures_;
    } else {
        ++files_;
    }
}

void ToolContext::write(const std::string& rel, const formats::MeshData& mesh) { check(formats::saveMesh(path(rel), mesh)); }
void ToolContext::write(const std::string& rel, const formats::Image& image) { check(formats::savePng(path(rel), image)); }
void ToolContext::write(const std::string& rel, const formats::SoundData& sound) { check(formats::saveWav(path(rel), sound)); }
void ToolContext::write(const std::string& rel, const formats::Heightfield& field) { check(formats::saveHeightfield(path(rel), field)); }
void ToolContext::writeText(const std::string& rel, const std::string& text) {
    // Writes exactly the string's bytes, without a terminating null.
    check(formats::writeFile(path(rel), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// Returns 2 for bad arguments, 1 for an exception or any recorded failure, and 0 otherwise. A
// trailing --out without a value is a usage error, and a repeated one overrides the earlier.
int runTool(int argc, char** argv, const char* name, const std::function<void(ToolContext&)>& body) {
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s --out DIR\n", name);
            return 2;
        }
    }
    // An empty folder would make path() yield names starting at the filesystem root.
    if (out.empty()) {
        std::fprintf(stderr, "usage: %s --out DIR\n", name);
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    ToolContext ctx(out);
    try {
        body(ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %d files in %.0f ms%s\n", name, ctx.files(), ms, ctx.failures() ? " (with errors)" : "");
    return ctx.failures() ? 1 : 0;
}

} // namespace rb::tools
