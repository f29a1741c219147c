// Test fixtures: an engine over a temporary asset folder and an in-memory settings store.
#pragma once

#include "engine/core/console.h"
#include "engine/core/engine_core.h"
#include "platform/prefs.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace rb::test {

// Settings kept in memory, with the store's rules (one type per key, absent reads 0).
class FakePrefs : public Prefs {
public:
    bool hasKey(std::string_view k) const override { return values_.count(std::string(k)) > 0; }
    int32_t getInt(std::string_view k) const override {
        auto it = values_.find(std::string(k));
        return it != values_.end() && std::holds_alternative<int32_t>(it->second) ? std::get<int32_t>(it->second) : 0;
    }
    float getFloat(std::string_view k) const override {
        auto it = values_.find(std::string(k));
        return it != values_.end() && std::holds_alternative<float>(it->second) ? std::get<float>(it->second) : 0.0f;
    }
    void setInt(std::string_view k, int32_t v) override { store(k, v); }
    void setFloat(std::string_view k, float v) override { store(k, v); }
    SaveHealth saveHealth() const override { return health; }
    void beginBatch() override {
        if (batchDepth_++ == 0) open_.clear();
    }
    void commitBatch() override {
        if (batchDepth_ > 0 && --batchDepth_ == 0 && !open_.empty()) batches.push_back(open_);
    }
    int writes = 0;
    // The keys written by each batch that wrote something, in order of commit.
    std::vector<std::vector<std::string>> batches;
    // A full disk: every write fails and is counted as failed.
    bool failWrites = false;
    SaveHealth health;

private:
    void store(std::string_view k, std::variant<int32_t, float> v) {
        if (failWrites) {
            ++health.failedWrites;
            return;
        }
        values_[std::string(k)] = v;
        ++writes;
        if (batchDepth_ > 0) open_.emplace_back(k);
    }
    std::map<std::string, std::variant<int32_t, float>> values_;
    int batchDepth_ = 0;
    std::vector<std::string> open_;
};

// A fresh asset folder under the system temp directory, removed at the end of the test.
class TempAssets {
public:
    TempAssets() {
        static int n = 0;
        root_ = std::filesystem::temp_directory_path() / ("rb-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "scenes");
    }
    ~TempAssets() { std::filesystem::remove_all(root_); }
    void write(const std::string& rel, const std::string& text) const {
        auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

struct TestEngine {
    explicit TestEngine(const TempAssets& assets, std::vector<std::filesystem::path> extraRoots = {}) {
        EngineConfig c;
        c.assetRoots.push_back(assets.root());
        for (auto& r : extraRoots) c.assetRoots.push_back(r);
        c.seed = 7;
        engine = std::make_unique<EngineCore>(c, prefs);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->frame(Console::kFrame);
    }
    // Runs console lines; returns the console's exit code and keeps what it printed.
    int console(const std::string& script) {
        std::istringstream in(script);
        std::string line;
        if (!con) con = std::make_unique<Console>(*engine, out);
        int n = 0;
        while (std::getline(in, line)) {
            int rc = con->runLine(line, "script:" + std::to_string(++n));
            if (rc) return rc;
        }
        return 0;
    }
    FakePrefs prefs;
    std::unique_ptr<EngineCore> engine;
    std::ostringstream out;
    std::unique_ptr<Console> con;
};

} // namespace rb::test
