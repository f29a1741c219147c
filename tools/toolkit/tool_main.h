// Shared entry point for the content generators: argument parsing, output paths, error tally.
// Every generator takes `--out DIR` and writes only below DIR.
#pragma once

#include <functional>
#include <string>

#include "engine/formats/heightfield_file.h"
#include "engine/formats/image_file.h"
#include "engine/formats/mesh_file.h"
#include "engine/formats/wav_file.h"

namespace rb::tools {

class ToolContext {
public:
    explicit ToolContext(std::string outDir) : out_(std::move(outDir)) {}

    std::string path(const std::string& relative) const { return out_ + "/" + relative; }
    const std::string& outDir() const { return out_; }

    // Each writes below the output folder and records a failure instead of throwing.
    void write(const std::string& relative, const formats::MeshData& mesh);
    void write(const std::string& relative, const formats::Image& image);
    void write(const std::string& relative, const formats::SoundData& sound);
    void write(const std::string& relative, const formats::Heightfield& field);
    void writeText(const std::string& relative, const std::string& text);
    void check(const std::string& status); // records a non-empty status as a failure

    int failures() const { return failures_; }
    int files() const { return files_; }

private:
    std::string out_;
    int failures_ = 0;
    int files_ = 0;
};

// Parses `--out DIR`, runs `body`, prints a one-line summary; returns the process exit code.
int runTool(int argc, char** argv, const char* name, const std::function<void(ToolContext&)>& body);

} // namespace rb::tools
