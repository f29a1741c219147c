// Command-line options of the ridgeback executable.
#pragma once

#include <optional>
#include <string>

namespace rb {

struct Options {
    bool headless = false;
    std::string script;
    std::string bench;
    double seconds = -1; // --seconds: bench length, or how long a headless run lasts
    bool parked = false; // --parked: the bench leaves the player's car standing
    std::string scene;   // start scene instead of build index 0
    uint64_t seed = 0;
    bool seedSet = false;
    std::string prefs;
    int width = 1280, height = 720;
    bool widthSet = false, heightSet = false;
    int quality = -1; // graphics quality preset at start, -1: the default
    bool fullscreen = false;
    std::string assets;
    std::string logLevel = "info";
    std::string logFile;
    std::string adFill; // --ad-fill: fill rates per ad unit id
    bool help = false, version = false;
};

class Prefs;
class Quality;
// The quality preset the game starts with: --quality when given, else the level the player chose
// in the garage's options (a stored level outside the presets is ignored with a warning).
void applyStartQuality(Quality& quality, const Prefs& prefs, int commandLineLevel);

// Parses argv; on a usage error returns nullopt and fills `error`.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);
const char* usageText();

} // namespace rb
