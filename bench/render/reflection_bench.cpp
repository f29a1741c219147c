// The reflection cube map's cost in the driving scene at 1280 x 720, quality 4, the jeep driven
// along the road: without reflections (-1), with the map up but frozen (0), and refreshing 1
// (Slow), 2 (Medium), 4 (Fast) and 6 (VeryFast) faces a frame. Use LP_NUM_THREADS=2 and
// taskset -c 0,1 for two-core figures; each row's cpu_ms minus the -1 row's is the refresh's cost.
// To see where it goes, the environment can change the map: RB_REFL_FAR (far clip),
// RB_REFL_OBJECTS (how far things are drawn), RB_REFL_MASK (layers drawn, 0: only the sky),
// RB_REFL_SIZE (face edge), RB_REFL_NOAA, RB_REFL_NOSHADOW and RB_REFL_NOBLUR (skip those passes),
// RB_REFL_BLURSIZE (the blur images' edge) and RB_REFL_BLURHALF (half-float blur images),
// RB_REFL_BLURROUNDS (rounds of the two blur passes).
// BM_ReflectionRefreshCost/N measures the refresh of N faces a frame against the frozen map in the
// same run, block by block, which a busy machine disturbs far less than two separate rows.
#include "backends.h"
#include "bench_driver.h"
#include "effects/CubemapController.h"
#include "engine/backends/backends.h"
#include "engine/gl/gl_renderer.h"
#include "game_types.h"
#include "platform/quality.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "support/test_engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace rb;

namespace {

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Game {
    Game() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        registerGameTypes(TypeRegistry::instance());
        engine = std::make_unique<test::TestEngine>(assets, std::vector<std::filesystem::path>{RB_ASSET_DIR, RB_GENERATED_DIR});
        engine->engine->setScreen({1280, 720});
        Options o;
        o.width = 1280;
        o.height = 720;
        backends = std::make_unique<Backends>(*engine->engine, o, &DeviceBackends::windowed);
    }
    test::TempAssets assets;
    std::unique_ptr<test::TestEngine> engine;
    std::unique_ptr<Backends> backends;
};

// Waits until the frame is drawn, so each iteration pays for its own pixels.
void finish(Game& g) {
    if (DeviceBackends* d = g.backends->devices())
        if (GlRenderer* r = d->renderer()) r->finish();
}

Game& game() {
    static Game g;
    return g;
}

// The landscape at level 4 with the jeep's cube map set up for `rate` (-1 off, 0 frozen, else
// faces a frame) and the environment's changes; null (and the state skipped) when it cannot run.
CubemapController* setUp(benchmark::State& state, int rate, std::unique_ptr<BenchDriver>& driver) {
    Game& g = game();
    if (!g.backends->ok()) {
        state.SkipWithError(g.backends->error().c_str());
        return nullptr;
    }
    EngineCore& e = *g.engine->engine;
    e.quality().setLevel(4);
    e.loadNow("landscape");
    driver = BenchDriver::forScene(e, RB_GENERATED_DIR, "landscape");
    for (int i = 0; i < 30; ++i) e.frame(1 / 60.0f); // spawned, programs compiled, settled
    CubemapController* cube = e.scene().findObjectOfType<CubemapController>();
    if (!cube) {
        state.SkipWithError("no reflection cube map in the driving scene");
        return nullptr;
    }
    // The quality switch would undo the rate set here.
    if (Component* q = cube->gameObject().getComponent("reflectionQuality")) q->setEnabled(false);
    cube->setEnabled(rate >= 0);
    cube->stopUpdate = rate == 0;
    cube->refreshRate = static_cast<CubemapController::RefreshRate>(std::max(rate, 1));
    if (const char* v = std::getenv("RB_REFL_FAR")) cube->farClip = std::stof(v);
    if (const char* v = std::getenv("RB_REFL_OBJECTS")) cube->objectDistance = std::stof(v);
    if (const char* v = std::getenv("RB_REFL_MASK")) cube->cullingMask = std::stoi(v);
    if (std::getenv("RB_REFL_NOAA")) cube->antialiasingShader.reset();
    if (std::getenv("RB_REFL_NOBLUR")) cube->blurShader.reset();
    if (std::getenv("RB_REFL_NOSHADOW")) cube->shadowed = false;
    if (const char* v = std::getenv("RB_REFL_SIZE")) cube->cubemapSize = std::stoi(v);
    if (const char* v = std::getenv("RB_REFL_BLURSIZE")) cube->blurTextureSize = std::stoi(v);
    if (std::getenv("RB_REFL_BLURHALF")) cube->blurHalfFloat = true;
    if (const char* v = std::getenv("RB_REFL_BLURROUNDS")) cube->blurIterations = std::stoi(v);
    cube->setEnabled(false); // rebuilt with the changes above
    cube->setEnabled(rate >= 0);
    for (int i = 0; i < 10; ++i) {
        if (driver) driver->drive();
        e.frame(1 / 60.0f);
    }
    finish(g);
    return cube;
}

void frame(Game& g, BenchDriver* driver) {
    if (driver) driver->drive();
    g.engine->engine->frame(1 / 60.0f);
    finish(g);
}

void BM_DrivingWithReflections(benchmark::State& state) {
    Game& g = game();
    std::unique_ptr<BenchDriver> driver;
    const int rate = static_cast<int>(state.range(0));
    CubemapController* cube = setUp(state, rate, driver);
    if (!cube) return;
    const int faces0 = cube->facesRendered;
    const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), main0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) frame(g, driver.get());
    const double n = static_cast<double>(state.iterations());
    const double cpu = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / n, mainThread = (seconds(CLOCK_THREAD_CPUTIME_ID) - main0) / n;
    state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["main_ms"] = mainThread * 1000;
    state.counters["fps_2core"] = 1.0 / std::max(mainThread, cpu / 2);
    state.counters["faces_per_frame"] = (cube->facesRendered - faces0) / n;
    cube->setEnabled(true);
}

// The refresh's own cost, measured against a frozen map in the same run: blocks of frames
// alternate between refreshing and frozen, so a neighbour's load falls on both alike. cost_ms is
// the median over block pairs of (refreshing - frozen) frame time.
void BM_ReflectionRefreshCost(benchmark::State& state) {
    Game& g = game();
    std::unique_ptr<BenchDriver> driver;
    CubemapController* cube = setUp(state, static_cast<int>(state.range(0)), driver);
    if (!cube) return;
    constexpr int kBlock = 12;
    std::vector<double> on, off;
    double blockStart = seconds(CLOCK_MONOTONIC), cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID);
    double cpuOn = 0, cpuOff = 0;
    int inBlock = 0;
    for (auto _ : state) {
        frame(g, driver.get());
        if (++inBlock < kBlock) continue;
        const double now = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
        (cube->stopUpdate ? off : on).push_back((now - blockStart) / kBlock);
        (cube->stopUpdate ? cpuOff : cpuOn) += cpu - cpuStart;
        cube->stopUpdate = !cube->stopUpdate;
        inBlock = 0;
        // The first frame after a switch still finishes the other block's work: not counted.
        frame(g, driver.get());
        blockStart = seconds(CLOCK_MONOTONIC);
        cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID);
    }
    const size_t pairs = std::min(on.size(), off.size());
    if (pairs == 0) return;
    std::vector<double> diff;
    for (size_t i = 0; i < pairs; ++i) diff.push_back(on[i] - off[i]);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["on_ms"] = median(on) * 1000;
    state.counters["off_ms"] = median(off) * 1000;
    state.counters["cost_ms"] = median(diff) * 1000;
    state.counters["cpu_cost_ms"] = (cpuOn / static_cast<double>(on.size()) - cpuOff / static_cast<double>(off.size())) / kBlock * 1000;
    cube->stopUpdate = false;
    cube->setEnabled(true);
}

BENCHMARK(BM_DrivingWithReflections)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(4)->UseRealTime();
BENCHMARK(BM_ReflectionRefreshCost)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
