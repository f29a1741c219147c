// Renderer benchmarks at 1280 x 720: the terrain-and-jeep scene per quality level, 20,000-vertex mesh
// re-upload, draw-call overhead, one full-screen pass, chains of small passes. Use LP_NUM_THREADS=2
// for 2-core figures.
#include "engine/backends/backends.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/gl_resources.h"
#include "engine/gl/window.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "support/test_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace rb;

namespace {

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct BenchScene {
    BenchScene(int w, int h) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        engine = std::make_unique<test::TestEngine>(assets, std::vector<std::filesystem::path>{RB_RENDER_ASSETS, RB_GENERATED_DIR});
        engine->engine->setScreen({w, h});
        WindowOptions o;
        o.width = w;
        o.height = h;
        o.vsync = false;
        backends = DeviceBackends::windowed(*engine->engine, o, error);
    }
    test::TempAssets assets;
    std::unique_ptr<test::TestEngine> engine;
    std::unique_ptr<DeviceBackends> backends;
    std::string error;
};

BenchScene& scene() {
    static BenchScene s(1280, 720);
    return s;
}

// Every benchmark starts from the same state, whatever ran before it: the given quality level, an
// empty scene and one frame drawn (so an earlier level's scene target and draws are gone).
void reset(BenchScene& s, int level) {
    EngineCore& e = *s.engine->engine;
    e.quality().setLevel(level);
    s.assets.write("scenes/empty.json", R"({"objects": []})");
    e.loadNow("empty");
    e.frame(1 / 60.0f);
    s.backends->renderer()->finish();
}

void BM_SceneFrame(benchmark::State& state) {
    BenchScene& s = scene();
    if (!s.backends) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    EngineCore& e = *s.engine->engine;
    reset(s, static_cast<int>(state.range(0)));
    e.loadNow("render_bench");
    for (int i = 0; i < 10; ++i) e.frame(1 / 60.0f); // programs compiled, textures uploaded
    // The machine may be shared: besides wall-clock frames per second, count the CPU time of all
    // threads (the renderer's rasteriser threads included) and of the main thread, and estimate the
    // rate two otherwise idle cores would reach: the main thread's share runs in series.
    const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), main0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        e.frame(1 / 60.0f);
        s.backends->renderer()->finish();
    }
    const double n = static_cast<double>(state.iterations());
    const double cpu = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / n, mainThread = (seconds(CLOCK_THREAD_CPUTIME_ID) - main0) / n;
    state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["main_ms"] = mainThread * 1000;
    state.counters["fps_2core"] = 1.0 / std::max(mainThread, cpu / 2);
    const RenderStats& st = s.backends->renderer()->stats();
    state.counters["draws"] = st.drawCalls;
    state.counters["triangles"] = static_cast<double>(st.triangles);
    int w = 0, h = 0;
    s.backends->window()->drawableSize(w, h);
    state.counters["pixels"] = w * h;
    state.counters["cameras"] = st.cameras;
}
BENCHMARK(BM_SceneFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// A 20,000-vertex mesh (a 141 x 141 grid) on screen, dented every frame as damage does.
void BM_MeshReupload(benchmark::State& state) {
    BenchScene& s = scene();
    if (!s.backends) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    EngineCore& e = *s.engine->engine;
    reset(s, 0);
    s.assets.write("scenes/mesh.json",
                   R"({"objects": [{"name": "Cam", "position": [0, 0, -3], "components": [{"type": "Camera", "clearFlags": "SolidColor"}]}]})");
    e.loadNow("mesh");
    GameObject& o = e.scene().createObject("Body");
    auto& f = o.addComponent<MeshFilter>();
    auto& r = o.addComponent<MeshRenderer>();
    r.setMaterial(std::make_shared<Material>());
    Mesh& m = f.ownMesh();
    const int n = 141;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            m.vertices.push_back({i / float(n - 1) - 0.5f, j / float(n - 1) - 0.5f, 0});
            m.uv.push_back({i / float(n - 1), j / float(n - 1)});
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const uint32_t a = static_cast<uint32_t>(j * n + i), b = a + 1, c = a + static_cast<uint32_t>(n), d = c + 1;
            m.triangles.insert(m.triangles.end(), {a, c, b, b, c, d});
        }
    m.recalculateNormals();
    m.recalculateBounds();
    e.frame(1 / 60.0f);
    state.counters["vertices"] = static_cast<double>(m.vertices.size());
    GlResources& res = s.backends->renderer()->resources();
    uint64_t bytes0 = res.uploadedBytes();
    int k = 0;
    for (auto _ : state) {
        // A dent: push a patch of vertices in, as an impact does, then re-upload and draw.
        for (size_t v = static_cast<size_t>(k % 100) * 200; v < static_cast<size_t>(k % 100) * 200 + 200; ++v) m.vertices[v].z += 0.001f;
        m.markChanged();
        ++k;
        GpuMesh* g = res.mesh(f.mesh);
        benchmark::DoNotOptimize(g);
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(res.uploadedBytes() - bytes0) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeshReupload)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

// One full-screen copy through a material into a 1280 x 720 target: the floor of any full-screen pass.
void BM_FullscreenBlit(benchmark::State& state) {
    BenchScene& s = scene();
    if (!s.backends) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    reset(s, 0);
    auto src = std::make_shared<RenderTexture>(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 9 / 16, 0);
    auto dest = std::make_shared<RenderTexture>(1280, 720, 0);
    s.backends->renderer()->blit(src, dest);
    s.backends->renderer()->finish();
    for (auto _ : state) {
        s.backends->renderer()->blit(src, dest);
        s.backends->renderer()->finish();
    }
}
BENCHMARK(BM_FullscreenBlit)->Arg(1280)->Arg(640)->Unit(benchmark::kMillisecond)->UseRealTime();
// Chains of small passes, each reading the image the one before drew (arg 1) or all reading one
// fixed image (arg 0): what a pass costs the software rasteriser when it cannot overlap the next.
void BM_SmallPassChain(benchmark::State& state) {
    BenchScene& s = scene();
    if (!s.backends) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    reset(s, 0);
    const int edge = static_cast<int>(state.range(1));
    auto src = std::make_shared<RenderTexture>(edge, edge, 0);
    std::shared_ptr<RenderTexture> img[2] = {std::make_shared<RenderTexture>(edge, edge, 0), std::make_shared<RenderTexture>(edge, edge, 0)};
    GlRenderer& r = *s.backends->renderer();
    r.blit(src, img[0]);
    r.blit(src, img[1]);
    r.finish();
    constexpr int kPasses = 20;
    const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), main0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        for (int i = 0; i < kPasses; ++i) r.blit(state.range(0) ? std::static_pointer_cast<Texture>(img[i & 1]) : src, img[(i + 1) & 1]);
        r.finish();
    }
    const double n = static_cast<double>(state.iterations()) * kPasses;
    state.counters["pass_cpu_us"] = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / n * 1e6;
    state.counters["pass_main_us"] = (seconds(CLOCK_THREAD_CPUTIME_ID) - main0) / n * 1e6;
}
BENCHMARK(BM_SmallPassChain)->Args({0, 16})->Args({1, 16})->Args({0, 128})->Args({1, 128})->Unit(benchmark::kMillisecond)->UseRealTime();

// Draw-call overhead: N small cubes, one draw each (main_ms: the calling thread's share).
void BM_ManyCubes(benchmark::State& state) {
    BenchScene& s = scene();
    if (!s.backends) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    EngineCore& e = *s.engine->engine;
    reset(s, 0);
    s.assets.write(
        "scenes/cubes.json",
        R"({"objects": [{"name": "Cam", "position": [0, 0, -40], "components": [{"type": "Camera", "clearFlags": "SolidColor", "farClipPlane": 200}]}]})");
    e.loadNow("cubes");
    auto mat = std::make_shared<Material>();
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& o = e.scene().createObject("C");
        o.transform().setPosition({(i % 40) - 20.0f, (i / 40) % 25 - 12.0f, static_cast<float>(i / 1000)});
        o.transform().setLocalScale(Vec3(0.5f));
        o.addComponent<MeshFilter>().sharedMesh = e.assets().get<Mesh>("Builtin/Cube");
        o.addComponent<MeshRenderer>().setMaterial(mat);
    }
    for (int i = 0; i < 5; ++i) e.frame(1 / 60.0f);
    const double main0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        e.frame(1 / 60.0f);
        s.backends->renderer()->finish();
    }
    state.counters["main_ms"] = (seconds(CLOCK_THREAD_CPUTIME_ID) - main0) / state.iterations() * 1000;
    state.counters["draws"] = s.backends->renderer()->stats().drawCalls;
}
BENCHMARK(BM_ManyCubes)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
