// Fuzzes scene files: any bytes must give a scene or one ContentError, never a crash.
#include "support/test_engine.h"

#include "platform/ui.h"

#include <cstdint>

using namespace rb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static test::TempAssets assets;
    static bool init = [] {
        assets.write("scenes/build.json", R"({"scenes": ["s"]})");
        assets.write("Resources/T/a.json", R"({"name": "a", "children": [{"name": "b", "components": [{"type": "Text"}]}]})");
        return true;
    }();
    (void)init;
    static test::TestEngine t(assets);
    Json j = Json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    try {
        t.engine->buildScene(j, "fuzz.json");
        t.engine->frame(1 / 60.0f);
    } catch (const ContentError&) {
    }
    for (GameObject* r : t.engine->scene().roots()) t.engine->scene().destroyNow(*r);
    t.engine->frame(1 / 60.0f);
    return 0;
}
