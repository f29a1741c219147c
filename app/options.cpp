// Command-line parsing: every option and its value checked, unknown options refused.
#include "options.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/quality.h"

#include <charconv>
#include <cstring>

namespace rb {

// Turns the command line into an Options value and later picks the starting quality preset from
// it. parseOptions walks argv once, left to right, filling a local Options, and gives up at the
// first bad argument with a message in error; checks that involve two options wait until the loop
// ends, so their order does not matter. applyStartQuality runs once the settings store and engine
// exist: a level of 0 or more from the command line wins over the stored one, and -1 means none
// was given.
void applyStartQuality(Quality& quality, const Prefs& prefs, int commandLineLevel) {
    if (commandLineLevel >= 0) {
        quality.setLevel(commandLineLevel);
        return;
    }
    // With no stored choice the level that quality already has stays in force.
    if (!prefs.hasKey(keys::qualityLevel.name)) return;
    const int stored = prefs.getInt(keys::qualityLevel.name);
    // The store may hold any integer, so it is checked against the presets that exist: with six of
    // them, 0 to 5 pass, while -1 and 6 keep the current level.
    if (stored < 0 || stored >= quality.count()) {
        log::warn("stored quality level {} is not a preset; starting at {}", stored, quality.level());
        return;
    }
    quality.setLevel(stored);
}

// Nothing ties this text to parseOptions or to the defaults in Options, so a new option or a
// changed default must be edited here too.
const char* usageText() {
    return "usage: ridgeback [options]\n"
           "  --headless             run without window, GPU or sound card\n"
           "  --script FILE          run console commands from FILE, then exit (status 1: an expect failed, 2: bad line)\n"
           "  --bench SCENE          run SCENE for --seconds of game time and print the figures\n"
           "  --seconds S            length of --bench, or of a plain --headless run\n"
           "  --parked               --bench leaves the player's car standing (it drives the road by default)\n"
           "  --scene NAME|INDEX     start in this scene instead of build index 0\n"
           "  --seed N               seed of the game's random source (repeatable runs)\n"
           "  --prefs PATH           settings store file (default: $XDG_DATA_HOME/ridgeback/prefs.sqlite)\n"
           "  --width W --height H   window size (default 1280 x 720)\n"
           "  --fullscreen           start in fullscreen (F11 toggles)\n"
           "  --quality N            graphics quality preset 0..5 at start (the garage's options change it)\n"
           "  --assets DIR           asset folder searched before the built-in ones\n"
           "  --log-level LEVEL      trace, debug, info, warn or error (default info)\n"
           "  --log-file PATH        log file (default: next to the settings store)\n"
           "  --ad-fill ID=RATE,...  fill rate 0..1 of ad unit ids (\"*\" for every other id); overrides ads_fill.json\n"
           "  --help, --version\n";
}

// A repeated option overwrites its earlier value. --help and --version only set flags, so a bad
// argument after them still fails the parse.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own i, so the value is not read again as an option. The next
        // argument is taken whatever it looks like.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // The whole string must be consumed: "12px" stops at the p and is refused, as is an empty
        // string.
        auto number = [&](const std::string& s, double& out) {
            auto r = std::from_chars(s.data(), s.data() + s.size(), out);
            return r.ec == std::errc() && r.ptr == s.data() + s.size();
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--headless") o.headless = true;
        else if (a == "--fullscreen") o.fullscreen = true;
        else if (a == "--parked") o.parked = true;
        else if (a == "--script" || a == "--bench" || a == "--scene" || a == "--prefs" || a == "--assets" || a == "--log-level" ||
                 a == "--log-file" || a == "--ad-fill") {
            auto v = value(a.c_str());
            if (!v) return std::nullopt;
            if (a == "--script") o.script = *v;
            else if (a == "--bench") o.bench = *v;
            else if (a == "--scene") o.scene = *v;
            else if (a == "--prefs") o.prefs = *v;
            else if (a == "--assets") o.assets = *v;
            else if (a == "--log-file") o.logFile = *v;
            else if (a == "--ad-fill") o.adFill = *v;
            else {
                // Checked here because spdlog's from_str turns an unknown name into "off", which
                // would silence the log.
                if (*v != "trace" && *v != "debug" && *v != "info" && *v != "warn" && *v != "error") {
                    error = "--log-level takes trace, debug, info, warn or error";
                    return std::nullopt;
                }
                o.logLevel = *v;
            }
        } else if (a == "--quality") {
            auto v = value("--quality");
            if (!v) return std::nullopt;
            // Exactly one digit is accepted, so "05" and "-1" are refused and -1 keeps its meaning
            // of not given.
            if (v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '5') {
                error = "--quality takes a preset from 0 to 5, not '" + *v + "'";
                return std::nullopt;
            }
            o.quality = (*v)[0] - '0';
        } else if (a == "--seconds" || a == "--seed" || a == "--width" || a == "--height") {
            auto v = value(a.c_str());
            if (!v) return std::nullopt;
            double d;
            // d has no value until number succeeds, so that test must come first.
            if (!number(*v, d) || d < 0) {
                error = a + " takes a non-negative number, not '" + *v + "'";
                return std::nullopt;
            }
            if (a == "--seconds") o.seconds = d;
            else if (a == "--seed") {
                o.seed = static_cast<uint64_t>(d);
                // Tells --seed 0 from no seed at all, in which case main seeds the engine from the
                // clock.
                o.seedSet = true;
            } else if (d < 64 || d > 16384) {
                error = a + " must be between 64 and 16384";
                return std::nullopt;
            } else if (a == "--width") {
                // The range was checked before the fraction is cut, so 800.9 becomes 800 and the
                // result stays within 64 to 16384.
                o.width = static_cast<int>(d);
                o.widthSet = true;
            } else {
                o.height = static_cast<int>(d);
                o.heightSet = true;
            }
        } else {
            // Bare words and the --name=value form end up here too, since names are compared
            // whole.
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    // Given values are never negative, so a negative length means --seconds was absent; the bench
    // loop would then end without running a frame.
    if (!o.bench.empty() && o.seconds < 0) {
        error = "--bench needs --seconds";
        return std::nullopt;
    }
    // main looks at the script first, so with both given the benchmark would be skipped silently.
    if (!o.bench.empty() && !o.script.empty()) {
        error = "--bench and --script cannot be combined";
        return std::nullopt;
    }
    return o;
}

} // namespace rb
