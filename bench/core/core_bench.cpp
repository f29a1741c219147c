// Engine core benchmarks: one every-frame component on each of 10,000 objects, instantiating a
// 50-object template, and a scene-wide search asked every frame while a component blinks.
#include "support/test_engine.h"

#include "platform/scene.h"

#include <benchmark/benchmark.h>

using namespace rb;

namespace {
class Spinner : public Component {
public:
    float angle = 0;
    void update() override { angle += 1.0f; }
};

void registerSpinner() {
    static bool done = [] {
        TypeRegistry::instance().add<Spinner>("BenchSpinner").field("angle", &Spinner::angle);
        return true;
    }();
    (void)done;
}

void BM_UpdateDispatch10k(benchmark::State& state) {
    registerSpinner();
    test::TempAssets assets;
    test::TestEngine t(assets);
    for (int i = 0; i < 10000; ++i) t.engine->scene().createObject("o" + std::to_string(i)).addComponent<Spinner>();
    t.engine->frame(1 / 60.0f);
    for (auto _ : state) t.engine->frame(1 / 60.0f);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_UpdateDispatch10k)->Unit(benchmark::kMicrosecond);

// 2,000 objects in groups of ten under a root, one spinner among them switched on and off each
// round (as a siren lamp is): the search keeps its list, a switch is not a change of structure.
void BM_FindObjectsOfTypeWhileBlinking(benchmark::State& state) {
    registerSpinner();
    test::TempAssets assets;
    test::TestEngine t(assets);
    Scene& s = t.engine->scene();
    Spinner* lamp = nullptr;
    for (int g = 0; g < 200; ++g) {
        GameObject& root = s.createObject("g" + std::to_string(g));
        for (int i = 0; i < 10; ++i) {
            Spinner& sp = s.createObject("o", &root.transform()).addComponent<Spinner>();
            if (!lamp) lamp = &sp;
        }
    }
    t.engine->frame(1 / 60.0f);
    size_t found = 0;
    for (auto _ : state) {
        lamp->setEnabled(!lamp->enabled());
        found += s.findObjectsOfType<Spinner>().size();
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindObjectsOfTypeWhileBlinking)->Unit(benchmark::kMicrosecond);

void BM_Instantiate50ObjectTemplate(benchmark::State& state) {
    registerSpinner();
    test::TempAssets assets;
    std::string children;
    for (int i = 0; i < 49; ++i) {
        if (i) children += ",";
        children += R"({"name": "part)" + std::to_string(i) + R"(", "position": [1, 0, 0], "components": [{"type": "BenchSpinner", "angle": 2}]})";
    }
    assets.write("Resources/Bench/car.json", R"({"name": "car", "components": [{"type": "BenchSpinner"}], "children": [)" + children + "]}");
    test::TestEngine t(assets);
    auto tpl = t.engine->resources().load("Bench/car");
    int n = 0;
    for (auto _ : state) {
        GameObject& o = t.engine->resources().instantiate(*tpl, Vec3(0), Quat(1, 0, 0, 0));
        benchmark::DoNotOptimize(&o);
        if (++n % 100 == 0) {
            state.PauseTiming();
            for (GameObject* r : t.engine->scene().roots()) t.engine->scene().destroy(*r);
            t.engine->frame(1 / 60.0f);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_Instantiate50ObjectTemplate)->Unit(benchmark::kMicrosecond);
} // namespace
