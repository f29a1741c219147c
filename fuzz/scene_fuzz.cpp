// Fuzzes scene files with templates: any bytes must give a scene or one ContentError, never a crash
// or a hang. An input may bring its own templates ({"templates": {"name": {...}}, "objects": [...]}),
// reachable as "F/name", beside fixed ones that include themselves, each other, or nest deeply.
#include "support/test_engine.h"

#include "platform/ui.h"

#include <cctype>
#include <cstdint>
#include <memory>

using namespace rb;

namespace {
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"name": "n", "children": [)";
    for (int i = 0; i < depth; ++i) s += "]}";
    return s;
}

const test::TempAssets& fixedAssets() {
    static test::TempAssets assets;
    static bool init = [] {
        assets.write("scenes/build.json", R"({"scenes": ["s"]})");
        assets.write("Resources/T/a.json", R"({"name": "a", "children": [{"name": "b", "components": [{"type": "Text"}]}]})");
        assets.write("Resources/T/self.json", R"({"name": "self", "children": [{"template": "T/self"}]})");
        assets.write("Resources/T/ping.json", R"({"name": "ping", "children": [{"template": "T/pong"}]})");
        assets.write("Resources/T/pong.json", R"({"name": "pong", "children": [{"template": "T/ping"}]})");
        assets.write("Resources/T/deep.json", nested(200));
        assets.write("Resources/T/twoDeep.json", R"({"name": "two", "children": [{"template": "T/deep"}, {"template": "T/deep"}]})");
        return true;
    }();
    (void)init;
    return assets;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const test::TempAssets& fixed = fixedAssets();
    static test::TestEngine plain(fixed);
    Json j = Json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;

    // Inputs with templates of their own get a fresh engine, so no template cache outlives them.
    std::unique_ptr<test::TempAssets> own;
    std::unique_ptr<test::TestEngine> fresh;
    test::TestEngine* t = &plain;
    if (j.is_object() && j.contains("templates") && j["templates"].is_object()) {
        own = std::make_unique<test::TempAssets>();
        int n = 0;
        for (auto it = j["templates"].begin(); it != j["templates"].end() && n < 8; ++it, ++n) {
            std::string name;
            for (char c : it.key())
                if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 16) name += c;
            if (name.empty()) continue;
            own->write("Resources/F/" + name + ".json", it.value().dump(-1, ' ', false, Json::error_handler_t::replace));
        }
        j.erase("templates");
        fresh = std::make_unique<test::TestEngine>(*own, std::vector<std::filesystem::path>{fixed.root()});
        t = fresh.get();
    }
    try {
        t->engine->buildScene(j, "fuzz.json");
        t->engine->frame(1 / 60.0f);
    } catch (const ContentError&) {}
    for (GameObject* r : t->engine->scene().roots()) t->engine->scene().destroyNow(*r);
    t->engine->frame(1 / 60.0f);
    return 0;
}
