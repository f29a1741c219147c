// The engine's core runtime: owns the scene, time, loading, resources, input state and GUI, runs
// the main loop, and hosts the backend systems (physics, renderer, audio...) the app plugs in.
#pragma once

#include "engine/core/system.h"
#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/quality.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/time.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rb {

struct EngineConfig {
    std::vector<std::filesystem::path> assetRoots; // searched in order
    uint64_t seed = 1;
    bool headless = true;
    Screen screen;
};

class EngineCore : public Engine, public SceneManager, public Resources {
public:
    EngineCore(EngineConfig config, Prefs& prefs);
    ~EngineCore() override;

    // -- wiring, before the first frame --
    void addSystem(System* system) { systems_.push_back(system); }
    void removeSystem(System* system) { systems_.erase(std::remove(systems_.begin(), systems_.end(), system), systems_.end()); }
    void setPhysics(Physics* p) { physics_ = p; }
    void setAudio(Audio* a) { audio_ = a; }
    void setGraphics(Graphics* g) { graphics_ = g; }
    void setAds(Ads* a) { ads_ = a; }
    void setDisplay(Display* d) { display_ = d; }
    void setScreen(Screen s) { screen_ = s; }
    // Routes scene loading elsewhere (tests drive the loader with scripted progress).
    void overrideSceneManager(SceneManager* m) { scenes_ = m ? m : this; }
    Capabilities& mutableCapabilities() { return capabilitiesObj_; }

    // -- the main loop --
    // One frame of `unscaledDt` seconds: input, physics steps, updates, routines, loads and destroys,
    // render, GUI pass, present.
    void frame(float unscaledDt);
    bool quitRequested() const { return quit_; }
    // Replaces the scene at once (the console's `load`, start-up).
    void loadNow(std::string_view nameOrIndex);
    void loadNow(int buildIndex);
    // Leaves the scene as a load does, every disable and destroy hook running while the engine is
    // still whole; objects kept across loads stay. Called when the game ends.
    void unloadScene();
    uint64_t physicsSteps() const { return physicsSteps_; }
    const std::vector<System*>& systems() const { return systems_; }
    std::string screenshot(const std::string& path);

    // -- SceneManager --
    void loadScene(std::string_view name) override;
    void loadScene(int buildIndex) override;
    AsyncOperation loadSceneAsync(std::string_view name) override;
    AsyncOperation loadSceneAsync(int buildIndex) override;
    void prepareScene(int buildIndex, const std::vector<std::string>& templates = {}) override;
    std::string loadedSceneName() const override { return loadedName_; }
    int loadedSceneIndex() const override { return loadedIndex_; }
    int sceneCountInBuild() const override { return static_cast<int>(buildScenes_.size()); }
    void quit() override { quit_ = true; }

    // -- Resources --
    bool exists(std::string_view path) const override;
    std::shared_ptr<const Template> load(std::string_view path) override;
    GameObject& instantiate(const Template& t, Vec3 position, Quat rotation, Transform* parent = nullptr) override;

    // -- scene files --
    // Build index of a scene name, -1 if not in the build list.
    int buildIndexOf(std::string_view name) const;
    std::filesystem::path scenePath(std::string_view name) const;
    // Replaces the scene now with one built from `scene` (not from a file): the screen shown when
    // the content itself is broken.
    void showScene(const Json& scene, const std::string& name);
    // Builds objects from a parsed scene file into the current scene (tests and tools use it too).
    void buildScene(const Json& scene, const std::string& file);

    // Objects nested deeper than this in one build (a template's objects count on from where it is
    // placed) are refused: each level costs stack, and no real scene comes near it.
    static constexpr int kMaxNesting = 256;

    // -- routines --
    void startRoutine(Component& owner, Routine routine);
    void stopRoutines(Component& owner);

private:
    friend class ObjectBuilder;
    struct PendingLoad;
    struct Preparation;
    struct RoutineEntry {
        Ref<Component> owner;
        Routine::Handle handle;
    };
    void readBuildList();
    void activate(const std::string& name, int index, const Json& parsed, const std::string& file);
    void processLoads();
    void handOverPrepared();
    void tickRoutines();
    bool resume(RoutineEntry& e);
    std::string resolveSceneName(std::string_view nameOrIndex) const;

    EngineConfig config_;
    Time timeObj_;
    Input inputObj_;
    Random randomObj_;
    Quality qualityObj_;
    Capabilities capabilitiesObj_;
    Gui guiObj_;
    Assets assetsObj_;
    std::unique_ptr<Scene> sceneObj_;
    std::vector<System*> systems_;
    std::vector<std::string> buildScenes_;
    std::string loadedName_;
    int loadedIndex_ = -1;
    bool quit_ = false;
    bool justActivatedInBackground_ = false; // this frame is not drawn
    uint64_t physicsSteps_ = 0;
    double timeAcc_ = 0, fixedAcc_ = 0;
    std::vector<std::shared_ptr<PendingLoad>> loads_;
    std::shared_ptr<Preparation> preparation_; // prepareScene()'s, until the scene is loaded
    // The scene activated last, until its first frame after start has been drawn and logged.
    struct FirstFrame {
        std::string scene;
        uint64_t activatedFrame = 0;
        std::chrono::steady_clock::time_point activatedAt;
    } firstFrame_;
    std::vector<RoutineEntry> routines_;
    mutable std::mutex templatesMutex_;
    std::map<std::string, std::shared_ptr<const Template>, std::less<>> templates_;
    // While building: the current object nesting and the templates being instantiated, outermost first.
    int buildDepth_ = 0;
    std::vector<std::string> templateChain_;
};

// Reads and parses a JSON file; throws ContentError naming the file on failure.
Json readJsonFile(const std::filesystem::path& file);

} // namespace rb
