// Fuzzes console lines over the real driving scene: any line must run, or fail with a message
// and an exit code, never crash or hang. `run` is held to a few frames so each input stays quick.
#include "support/game_engine.h"

#include <cstdint>
#include <string>

using namespace rb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static test::GameEngine t;
    static Console console = [] {
        Console c(*t.engine, t.out);
        c.limitRun(30);
        return c;
    }();
    static int sinceLoad = 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    // A fresh landscape now and then: inputs see the scene as the last ones left it, not for ever.
    if (t.engine->loadedSceneName() != "landscape" || ++sinceLoad > 200) {
        sinceLoad = 0;
        console.runLine("load landscape", "fuzz:0");
        console.runLine("run 2 frames", "fuzz:0");
    }
    // Several lines an input, so sequences (a key held, then frames) are reached too.
    size_t start = 0;
    for (int n = 1; start <= text.size() && n <= 8; ++n) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // `quit` is a fine answer, but nothing after it would run for the rest of the session.
        const auto words = [&] {
            try {
                return tokenizeCommand(line);
            } catch (...) {
                return std::vector<std::string>{};
            }
        }();
        if (!words.empty() && words[0] == "quit") continue;
        if (console.runLine(line, "fuzz:" + std::to_string(n)) != 0) break;
    }
    t.out.str("");
    return 0;
}
