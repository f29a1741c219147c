// Benchmarks of the settings store: 10,000 changed writes (each committed and synced), 10,000
// unchanged writes (skipped in memory), reads, and opening a store. RB_BENCH_DIR picks the disk.
#include "engine/store/memory_prefs.h"
#include "engine/store/sqlite_prefs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// A scratch directory on the disk under test, removed afterwards.
class BenchDir {
public:
    BenchDir() {
        const char* base = std::getenv("RB_BENCH_DIR");
        std::string pattern = ((base && *base ? fs::path(base) : fs::temp_directory_path()) / "rb-store-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~BenchDir() { fs::remove_all(path_); }
    fs::path store() const { return path_ / "prefs.sqlite"; }

private:
    fs::path path_;
};

// A store holding about what the game keeps: a dozen settings and a few cars.
void fillLikeTheGame(rb::Prefs& prefs) {
    for (const char* key : {"playerMoney", "carIndex", "language", "isParticles", "isDecalsOn", "scene", "isShowAds", "isRain", "isDay", "menuIndex"})
        prefs.setInt(key, 1);
    for (int n = 0; n < 8; ++n) {
        prefs.setFloat("car" + std::to_string(n) + "fuelcount", 100.0f);
        prefs.setInt("car" + std::to_string(n) + "open", 1);
    }
}

void sqliteChangedIntWrites(benchmark::State& state) {
    BenchDir dir;
    rb::SqlitePrefs prefs(dir.store());
    fillLikeTheGame(prefs);
    int32_t money = 0;
    for (auto _ : state) prefs.setInt("playerMoney", ++money);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sqliteChangedIntWrites)->Iterations(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void sqliteChangedFloatWrites(benchmark::State& state) {
    BenchDir dir;
    rb::SqlitePrefs prefs(dir.store());
    fillLikeTheGame(prefs);
    float fuel = 100.0f;
    for (auto _ : state) prefs.setFloat("car1fuelcount", fuel -= 0.001f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sqliteChangedFloatWrites)->Iterations(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void sqliteUnchangedWrites(benchmark::State& state) {
    BenchDir dir;
    rb::SqlitePrefs prefs(dir.store());
    fillLikeTheGame(prefs);
    prefs.setInt("playerMoney", 100);
    for (auto _ : state) prefs.setInt("playerMoney", 100);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sqliteUnchangedWrites)->Iterations(10000)->Unit(benchmark::kNanosecond);

void sqliteReads(benchmark::State& state) {
    BenchDir dir;
    rb::SqlitePrefs prefs(dir.store());
    fillLikeTheGame(prefs);
    for (auto _ : state) benchmark::DoNotOptimize(prefs.getFloat("car5fuelcount"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sqliteReads)->Unit(benchmark::kNanosecond);

void memoryChangedWrites(benchmark::State& state) {
    rb::MemoryPrefs prefs;
    fillLikeTheGame(prefs);
    int32_t money = 0;
    for (auto _ : state) prefs.setInt("playerMoney", ++money);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(memoryChangedWrites)->Iterations(10000)->Unit(benchmark::kNanosecond);

// What a scene load pays when it opens the store: checks, schema, loading every key.
void sqliteOpen(benchmark::State& state) {
    BenchDir dir;
    {
        rb::SqlitePrefs prefs(dir.store());
        fillLikeTheGame(prefs);
    }
    for (auto _ : state) {
        rb::SqlitePrefs prefs(dir.store());
        benchmark::DoNotOptimize(prefs.getInt("playerMoney"));
    }
}
BENCHMARK(sqliteOpen)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
