// ridgeback: parses the command line, opens the settings store, builds the engine with its
// backends, registers the game's components and runs scene 0 (or a script, or a benchmark).
#include "backends.h"
#include "bench_driver.h"
#include "options.h"
#include "platform/render.h"

#include "engine/backends/backends.h"
#include "engine/core/console.h"
#include "engine/core/engine_core.h"
#include "engine/store/prefs_path.h"
#include "engine/store/sqlite_prefs.h"
#include "flow/SaveNotices.h"
#include "game_types.h"
#include "platform/log.h"
#include "platform/quality.h"
#include "platform/render.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

#ifndef RB_VERSION
#define RB_VERSION "0.0.0"
#endif
#ifndef RB_DATA_FROM_BIN
#define RB_DATA_FROM_BIN "../share/ridgeback"
#endif

namespace {

std::filesystem::path logFilePath(const rb::Options& o, const std::filesystem::path& dataDir) {
    return o.logFile.empty() ? dataDir / "ridgeback.log" : std::filesystem::path(o.logFile);
}

// The asset roots: an installed game keeps them in its data folder beside its binary's folder
// (wherever the prefix was moved to); a game run from the build tree uses the source and build folders.
std::vector<std::filesystem::path> dataRoots() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path data = (exe.parent_path() / RB_DATA_FROM_BIN).lexically_normal();
        if (fs::is_directory(data / "assets", ec) && fs::is_directory(data / "generated", ec)) return {data / "assets", data / "generated"};
    }
    return {RB_ASSET_DIR, RB_GENERATED_DIR};
}

void setUpLog(const rb::Options& o, const std::filesystem::path& dataDir) {
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    std::vector<spdlog::sink_ptr> sinks{console};
    const std::filesystem::path file = logFilePath(o, dataDir);
    try {
        std::filesystem::create_directories(file.parent_path().empty() ? "." : file.parent_path());
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ridgeback: log file %s unavailable: %s\n", file.string().c_str(), e.what());
    }
    auto logger = std::make_shared<spdlog::logger>("ridgeback", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::from_str(o.logLevel));
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(logger);
    spdlog::set_pattern("[%H:%M:%S.%e] [%l] %v");
}

// Broken content: one line on stderr, the same line in the log file.
void reportContentError(const std::string& what) {
    auto& sinks = spdlog::default_logger()->sinks();
    const auto level = sinks.empty() ? spdlog::level::off : sinks.front()->level();
    if (!sinks.empty()) sinks.front()->set_level(spdlog::level::off); // the stderr sink
    spdlog::error("{}", what);
    if (!sinks.empty()) sinks.front()->set_level(level);
    std::fprintf(stderr, "ridgeback: %s\n", what.c_str());
}

// Frame lengths: wall-clock time between frames in a window, fixed 1/60 s headless.
class FrameClock {
public:
    explicit FrameClock(bool headless) : headless_(headless), last_(std::chrono::steady_clock::now()) {}
    float next() {
        if (headless_) return rb::Console::kFrame;
        auto now = std::chrono::steady_clock::now();
        float dt = std::chrono::duration<float>(now - last_).count();
        last_ = now;
        return dt;
    }

private:
    bool headless_;
    std::chrono::steady_clock::time_point last_;
};

// glibc's allocator raises its threshold for serving blocks from their own mappings each time one
// such block is freed (up to 32 MB), after which decoded images, mesh files and the driver's big
// buffers land in the heap and leave holes there that stay resident. A fixed threshold returns
// every block of 128 KiB or more to the system when it is freed; the heap's top is given back only
// past 64 MiB free, so the rasteriser's per-frame blocks do not make it shrink and grow each frame.
void tuneAllocator() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int runBench(rb::EngineCore& engine, const rb::Options& o) {
    using Clock = std::chrono::steady_clock;
    engine.loadNow(o.bench);
    const auto t0 = Clock::now();
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t steps0 = engine.physicsSteps();
    const float start = engine.time().time();
    uint64_t frames = 0;
    long long drawCalls = 0, triangles = 0;
    FrameClock clock(o.headless);
    std::unique_ptr<rb::BenchDriver> driver = o.parked ? nullptr : rb::BenchDriver::forScene(engine, RB_GENERATED_DIR, o.bench);
    std::vector<double> frameMs;
    while (engine.time().time() - start < o.seconds && !engine.quitRequested()) {
        if (driver) driver->drive();
        const auto f0 = Clock::now();
        engine.frame(clock.next());
        frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
        ++frames;
        const auto f = engine.graphics().lastFrameFigures();
        drawCalls += f.drawCalls;
        triangles += f.triangles;
        if (engine.time().timeScale() == 0) break; // a paused scene never reaches the end
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, mainThread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
    const double game = engine.time().time() - start;
    std::printf("frames = %llu\n", static_cast<unsigned long long>(frames));
    std::printf("game seconds = %.3f\n", game);
    std::printf("wall seconds = %.3f\n", wall);
    std::printf("fps = %.1f\n", wall > 0 ? frames / wall : 0.0);
    std::printf("physics steps per second = %.1f\n", wall > 0 ? (engine.physicsSteps() - steps0) / wall : 0.0);
    std::printf("peak rss mb = %.1f\n", peakRssMb());
    if (driver) std::printf("metres driven = %.0f (%.1f m from the road's centre on average)\n", driver->metresDriven(), driver->meanMetresOffRoad());
    else std::printf("metres driven = 0 (parked)\n");
    // Spikes: the slowest 1 % of frames against the median (a hitch when a chunk, a sound or a burst
    // of particles first appears shows here, not in the average).
    if (!frameMs.empty()) {
        std::vector<double> sorted = frameMs;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        std::printf("median frame ms = %.2f\n", median);
        std::printf("slowest 1%% frame ms = %.2f\n", p99);
        std::printf("slowest frame ms = %.2f\n", sorted.back());
        std::printf("slowest 1%% over median = %.2f\n", median > 0 ? p99 / median : 0.0);
    }
    // On a shared machine the wall-clock rate moves with the neighbours' load; the processor time
    // the frames took (every thread, the rasteriser's included) moves much less. Two otherwise idle
    // cores could not beat half the total nor the main thread's own share: that bound is printed too.
    if (frames) {
        const double cpuMs = cpu * 1000 / static_cast<double>(frames), mainMs = mainThread * 1000 / static_cast<double>(frames);
        std::printf("cpu ms per frame = %.2f\n", cpuMs);
        std::printf("main thread ms per frame = %.2f\n", mainMs);
        std::printf("fps if two cores were kept busy = %.1f\n", 1000.0 / std::max({mainMs, cpuMs / 2, 1e-3}));
    }
    if (frames && drawCalls) {
        std::printf("draw calls per frame = %.0f\n", static_cast<double>(drawCalls) / frames);
        std::printf("triangles per frame = %.0f\n", static_cast<double>(triangles) / frames);
    }
    return 0;
}

// Windowed, broken content leaves a screen up that says what is broken and where the log is,
// until the player quits; the exit status is 2 as headless.
int showContentError(rb::EngineCore& engine, const rb::Options& o, const std::string& what, const std::filesystem::path& log) {
    rb::Json screen = {
        {"objects",
         {{{"name", "Main Camera"}, {"components", {{{"type", "Camera"}, {"clearFlags", "SolidColor"}, {"backgroundColor", {0.08, 0.09, 0.08, 1}}}}}},
          {{"name", "ErrorScreen"}, {"components", {{{"type", "ErrorScreen"}, {"message", what}, {"logFile", log.string()}}}}}}}};
    try {
        engine.showScene(screen, "error");
        FrameClock clock(o.headless);
        while (!engine.quitRequested()) {
            engine.frame(clock.next());
            if (o.seconds >= 0 && engine.time().unscaledTime() >= o.seconds) break;
        }
    } catch (const rb::ContentError& e) {
        reportContentError(e.what());
    }
    return 2;
}

int runGame(rb::EngineCore& engine, const rb::Options& o, const std::filesystem::path& log) {
    try {
        if (o.scene.empty()) engine.loadNow(0);
        else engine.loadNow(o.scene);
        FrameClock clock(o.headless);
        while (!engine.quitRequested()) {
            engine.frame(clock.next());
            if (o.seconds >= 0 && engine.time().unscaledTime() >= o.seconds) break;
        }
    } catch (const rb::ContentError& e) {
        reportContentError(e.what());
        if (o.headless) return 2;
        return showContentError(engine, o, e.what(), log);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    tuneAllocator();
    std::string error;
    auto parsed = rb::parseOptions(argc, argv, error);
    if (!parsed) {
        std::fprintf(stderr, "ridgeback: %s\n%s", error.c_str(), rb::usageText());
        return 2;
    }
    const rb::Options& o = *parsed;
    if (o.help) {
        std::fputs(rb::usageText(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("ridgeback %s\n", RB_VERSION);
        return 0;
    }
    const std::filesystem::path prefsPath = o.prefs.empty() ? rb::defaultPrefsPath() : std::filesystem::path(o.prefs);
    setUpLog(o, prefsPath.parent_path());
    const std::filesystem::path logPath = logFilePath(o, prefsPath.parent_path());

    try {
        rb::SqlitePrefs prefs(prefsPath);
        rb::EngineConfig config;
        if (!o.assets.empty()) config.assetRoots.push_back(o.assets);
        for (const auto& root : dataRoots()) {
            config.assetRoots.push_back(root);
            spdlog::info("assets from {}", root.string());
        }
        config.seed = o.seedSet ? o.seed : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        config.headless = o.headless;
        config.screen = {o.width, o.height};
        rb::registerGameTypes(rb::TypeRegistry::instance());
        rb::EngineCore engine(config, prefs);
        // Save problems are told in whichever scene the player is in: the notices outlive loads.
        rb::GameObject& notices = engine.scene().createObject("SaveNotices");
        engine.scene().keepAcrossLoads(notices);
        notices.addComponent<rb::SaveNotices>();
        rb::applyStartQuality(engine.quality(), prefs, o.quality);
        rb::Options wired = o;
        wired.prefs = prefsPath.string(); // the ad fill file sits beside the store
        rb::Backends backends(engine, wired, &rb::DeviceBackends::windowed);
        if (!backends.ok()) {
            std::fprintf(stderr, "ridgeback: %s\n", backends.error().c_str());
            return 1;
        }
        int rc;
        if (!o.script.empty()) {
            // A script given a scene starts in it, as the game would; without one it starts empty and
            // its own `load` lines choose.
            if (!o.scene.empty()) engine.loadNow(o.scene);
            rb::Console console(engine, std::cout);
            rc = console.runFile(o.script);
        } else if (!o.bench.empty()) {
            rc = runBench(engine, o);
        } else {
            rc = runGame(engine, o, logPath);
        }
        // Quitting leaves the scene the way a load does, so what it stores on the way out is kept.
        engine.unloadScene();
        spdlog::default_logger()->flush();
        return rc;
    } catch (const rb::ContentError& e) {
        reportContentError(e.what());
        return 2;
    }
}
