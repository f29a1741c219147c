// The automation console: one command language that drives the engine headless (tests, benchmarks,
// bug reports) and the same commands in the in-game console.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace rb {

class EngineCore;
enum class PadButton;

class Console {
public:
    Console(EngineCore& engine, std::ostream& out);

    // Runs a command file. Returns 0, 1 when an `expect` failed, 2 for a bad line or bad content.
    int runFile(const std::string& path);
    // Runs one line; `where` prefixes error messages ("FILE:LINE"). Same return codes.
    int runLine(const std::string& line, const std::string& where);
    // Seconds of unscaled time one console frame advances.
    static constexpr float kFrame = 1.0f / 60.0f;
    // The most one `run` may ask for: about two days of frames, eleven days of seconds. A script
    // asking for more is taken for a typo rather than left running for weeks.
    static constexpr double kMaxRunFrames = 1e7;
    static constexpr double kMaxRunSeconds = 1e6;
    // Lowers the most one `run` may ask for (fuzzing runs thousands of lines a second).
    void limitRun(double maxFrames) { maxRunFrames_ = maxFrames; }

private:
    struct Failure {
        int code;
        std::string message;
    };
    // Executes a printing command; returns its printed line and sets `value` to the part after " = ".
    std::string printing(const std::vector<std::string>& args, size_t& used, std::string& value);
    void runFrames(int n);
    class GameObject* object(const std::string& token);

    EngineCore& engine_;
    std::ostream& out_;
    std::vector<std::string> heldKeys_; // "tap": released after one frame
    std::vector<PadButton> heldPadButtons_;
    bool releaseMouseNextFrame_ = false;
    double maxRunFrames_ = kMaxRunFrames;
};

std::vector<std::string> tokenizeCommand(const std::string& line);

} // namespace rb
