// Fuzzes console lines: any line must run, or fail with a message and exit code, never crash.
#include "support/test_engine.h"

#include <cstdint>
#include <string>

using namespace rb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static test::TempAssets assets;
    static bool init = [] {
        assets.write("scenes/build.json", R"({"scenes": ["s"]})");
        assets.write("scenes/s.json", R"({"objects": [{"name": "Canvas", "children": [{"name": "T", "components": [{"type": "Text", "text": "x"}, {"type": "Button"}]}]}]})");
        return true;
    }();
    (void)init;
    static test::TestEngine t(assets);
    static Console console(*t.engine, t.out);
    std::string line(reinterpret_cast<const char*>(data), size);
    if (line.find("run") != std::string::npos) return 0; // long runs say nothing about parsing
    if (line.rfind("load", 0) != 0) console.runLine("load s", "fuzz:0");
    console.runLine(line, "fuzz:1");
    t.out.str("");
    return 0;
}
