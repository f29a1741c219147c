// The main loop, scene loading (at once and in the background), templates and timed routines.
#include "engine/core/engine_core.h"

#include "engine/core/async_state.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_runtime.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/ui.h"

#include <atomic>
#include <charconv>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace rb {

namespace {
// Taken while the program's statics are set up, before main: "after launch" in the log counts from
// here (the dynamic linker's work before it is a few milliseconds).
const std::chrono::steady_clock::time_point launchTime = std::chrono::steady_clock::now();
} // namespace

// ---------------------------------------------------------------------------------------------
// [Files]
// ---------------------------------------------------------------------------------------------

Json readJsonFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ContentError(file.string() + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return Json::parse(ss.str());
    } catch (const Json::exception& e) {
        // Not only syntax: a number too large for a double (1e400) is refused as out of range.
        throw ContentError(file.string() + ": not valid JSON: " + e.what());
    }
}

namespace {
class TemplateFile : public Template {
public:
    TemplateFile(std::string path, std::string file, Json json) : path_(std::move(path)), file_(std::move(file)), json_(std::move(json)) {}
    const std::string& path() const override { return path_; }
    const std::string& file() const { return file_; }
    const Json& json() const { return json_; }

private:
    std::string path_, file_;
    Json json_;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// [AsyncOperation]
// ---------------------------------------------------------------------------------------------

float AsyncOperation::progress() const { return state_ ? state_->progress.load() : 0; }
bool AsyncOperation::isDone() const { return state_ && state_->done; }
bool AsyncOperation::allowSceneActivation() const { return state_ && state_->allow.load(); }
void AsyncOperation::setAllowSceneActivation(bool allow) {
    if (state_) state_->allow = allow;
}

// What prepareScene() found: the scene's parsed file, and the assets named in it and in its
// templates (images and meshes already read on the worker).
struct EngineCore::Preparation {
    struct Found {
        Json scene;
        std::vector<std::string> textures, meshes, materials, clips;
    };
    std::string file;
    std::future<Found> worker;
    Json scene;                                 // the parsed file once handed over, for the load that follows
    std::vector<std::shared_ptr<Asset>> handed; // read ahead for that load, held until it
    bool handedOver = false;
};

struct EngineCore::PendingLoad {
    std::string name;
    int index = -1;
    std::shared_ptr<AsyncOperation::State> state;
    std::future<Json> parsed; // background loads
    bool immediate = false;   // loadScene(): at the end of this frame
    uint64_t requestedFrame = 0;
    std::string file;
};

// ---------------------------------------------------------------------------------------------
// [EngineCore]
// ---------------------------------------------------------------------------------------------

EngineCore::EngineCore(EngineConfig config, Prefs& prefs) : config_(std::move(config)), randomObj_(config_.seed) {
    static bool registered = [] {
        registerCoreTypes(TypeRegistry::instance());
        return true;
    }();
    (void)registered;
    for (const auto& r : config_.assetRoots) assetsObj_.addRoot(r);
    sceneObj_ = std::make_unique<Scene>(*this);
    time_ = &timeObj_;
    scene_ = sceneObj_.get();
    scenes_ = this;
    resources_ = this;
    prefs_ = &prefs;
    input_ = &inputObj_;
    random_ = &randomObj_;
    quality_ = &qualityObj_;
    capabilities_ = &capabilitiesObj_;
    gui_ = &guiObj_;
    assets_ = &assetsObj_;
    screen_ = config_.screen;
    headless_ = config_.headless;
    readBuildList();
}

EngineCore::~EngineCore() {
    for (auto& l : loads_)
        if (l->parsed.valid()) l->parsed.wait();
    if (preparation_ && preparation_->worker.valid()) preparation_->worker.wait();
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    sceneObj_.reset();
}

void EngineCore::readBuildList() {
    for (const auto& root : config_.assetRoots) {
        auto file = root / "scenes" / "build.json";
        if (!std::filesystem::exists(file)) continue;
        Json j = readJsonFile(file);
        if (!j.contains("scenes") || !j["scenes"].is_array()) throw ContentError(file.string() + ": expected {\"scenes\": [names]}");
        for (const auto& s : j["scenes"]) {
            if (!s.is_string()) throw ContentError(file.string() + ": scenes: expected scene names");
            buildScenes_.push_back(s.get<std::string>());
        }
        return;
    }
}

int EngineCore::buildIndexOf(std::string_view name) const {
    for (size_t i = 0; i < buildScenes_.size(); ++i)
        if (buildScenes_[i] == name) return static_cast<int>(i);
    return -1;
}

std::filesystem::path EngineCore::scenePath(std::string_view name) const {
    if (auto p = assetsObj_.resolve(std::string("scenes/") + std::string(name), {".json"})) return *p;
    throw ContentError("no scene named '" + std::string(name) + "'");
}

std::string EngineCore::resolveSceneName(std::string_view nameOrIndex) const {
    if (!nameOrIndex.empty() && std::all_of(nameOrIndex.begin(), nameOrIndex.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int i = -1;
        auto r = std::from_chars(nameOrIndex.data(), nameOrIndex.data() + nameOrIndex.size(), i);
        if (r.ec != std::errc() || i < 0 || i >= sceneCountInBuild()) throw ContentError("no scene with build index " + std::string(nameOrIndex));
        return buildScenes_[static_cast<size_t>(i)];
    }
    return std::string(nameOrIndex);
}

// -- frame --

void EngineCore::frame(float unscaledDt) {
    Time& t = timeObj_;
    // A stall (debugger, slow load) must not turn into a burst of physics steps.
    const float dt = std::clamp(unscaledDt, 0.0f, 1.0f / 3.0f);
    t.unscaledDeltaTime_ = dt;
    t.unscaledTime_ += dt;
    ++t.frameCount_;

    for (System* s : systems_) s->beginFrame();
    inputObj_.beginFrame(dt);

    SceneRuntime& rt = *sceneObj_->runtime_;
    const double scaled = static_cast<double>(dt) * t.timeScale_;
    t.deltaTime_ = static_cast<float>(scaled);
    timeAcc_ += scaled;
    t.time_ = static_cast<float>(timeAcc_);

    // Physics steps catch up with game time.
    const double fixed = t.fixedDeltaTime_;
    while (fixedAcc_ + fixed <= timeAcc_ + 1e-9) {
        fixedAcc_ += fixed;
        t.fixedTime_ = static_cast<float>(fixedAcc_);
        t.inFixedStep_ = true;
        rt.flushStarts();
        rt.dispatchFixedUpdate();
        for (System* s : systems_) s->fixedStep(static_cast<float>(fixed));
        t.inFixedStep_ = false;
        ++physicsSteps_;
    }
    for (System* s : systems_) s->afterFixedSteps();

    rt.flushStarts();
    rt.dispatchUpdate();
    tickRoutines();
    rt.flushStarts();
    rt.dispatchLateUpdate();
    for (System* s : systems_) s->afterUpdate();

    processLoads();
    if (preparation_ && !preparation_->handedOver && preparation_->worker.valid() &&
        preparation_->worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        handOverPrepared();
    sceneObj_->processDestroys(t.time_);

    // A scene activated in the background this frame is drawn from the next frame on, once its
    // components have started: this frame would show it half set up (nothing started yet, the
    // garage without its jeep), and leaving it out brings the whole first picture a frame sooner.
    // The last picture of the scene before stays on screen meanwhile.
    const bool draw = !justActivatedInBackground_;
    justActivatedInBackground_ = false;
    if (draw)
        for (System* s : systems_) s->render();

    guiObj_.beginPass(inputObj_);
    for (System* s : systems_) s->guiPass();
    rt.dispatchGui();
    guiObj_.endPass();
    if (draw)
        for (System* s : systems_) s->present();
    // The first frame drawn after a scene's components have started is when a player can use it:
    // the launch figure for the garage, the load time of every other scene.
    if (!firstFrame_.scene.empty() && t.frameCount_ > firstFrame_.activatedFrame) {
        const auto now = std::chrono::steady_clock::now();
        log::info("scene '{}' ready: first frame drawn {:.3f} s after launch, {:.3f} s after it was activated", firstFrame_.scene,
                  std::chrono::duration<double>(now - launchTime).count(), std::chrono::duration<double>(now - firstFrame_.activatedAt).count());
        firstFrame_.scene.clear();
        // What only the last scene used is not held for this one: its components have started
        // (and taken what they make at their start), a preparation handed over holds its own.
        if (const size_t released = assetsObj_.releaseUnused()) {
            log::debug("assets: {} no scene uses released", released);
            for (System* s : systems_) s->assetsReleased();
        }
    }

    inputObj_.endFrame();
    for (System* s : systems_)
        if (!s->running()) quit_ = true;
}

std::string EngineCore::screenshot(const std::string& path) {
    for (System* s : systems_)
        if (s->canScreenshot()) return s->screenshot(path);
    return "screenshots need the renderer: run without --headless";
}

// -- loading --

void EngineCore::activate(const std::string& name, int index, const Json& parsed, const std::string& file) {
    for (System* s : systems_) s->sceneWillLoad();
    for (auto& r : routines_)
        if (!r.owner || !r.owner->gameObject().keepAcrossLoads()) {
            if (r.handle) r.handle.destroy();
            r.handle = {};
        }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](auto& r) { return !r.handle; }), routines_.end());
    sceneObj_->clearForLoad();
    firstFrame_ = {name, timeObj_.frameCount_, std::chrono::steady_clock::now()};
    if (preparation_ && preparation_->file == file) {
        if (preparation_->worker.valid()) preparation_->worker.wait();
        preparation_.reset();
    }
    loadedName_ = name;
    loadedIndex_ = index;
    buildScene(parsed, file);
    for (System* s : systems_) s->sceneLoaded();
    sceneObj_->runtime_->dispatchSceneLoaded();
}

void EngineCore::buildScene(const Json& scene, const std::string& file) {
    if (!scene.is_object() || !scene.contains("objects") || !scene["objects"].is_array())
        throw ContentError(file + ": expected {\"objects\": [...]}");
    if (scene.contains("settings")) {
        const Json& s = scene["settings"];
        if (s.contains("fixedDeltaTime")) {
            // Zero would never let game time catch up: the frame would step physics for ever.
            float step = 0;
            try {
                step = detail::finiteFloat(s["fixedDeltaTime"]);
                detail::checkNumber(step, FieldRange{0.001, 0.1});
            } catch (const ContentError& e) {
                throw ContentError(file + ": settings: fixedDeltaTime: " + e.what());
            }
            timeObj_.setFixedDeltaTime(step);
        }
    }
    SceneRuntime& rt = *sceneObj_->runtime_;
    rt.beginBatch();
    try {
        ObjectBuilder b(*this, file, false);
        const Json& objs = scene["objects"];
        for (size_t i = 0; i < objs.size(); ++i) b.create(objs[i], nullptr, "objects[" + std::to_string(i) + "]");
        b.applyFields();
    } catch (const Json::exception& e) {
        rt.endBatch();
        throw ContentError(file + ": " + e.what());
    } catch (...) {
        rt.endBatch();
        throw;
    }
    rt.endBatch();
}

void EngineCore::loadNow(std::string_view nameOrIndex) {
    const std::string name = resolveSceneName(nameOrIndex);
    auto file = scenePath(name);
    activate(name, buildIndexOf(name), readJsonFile(file), file.string());
}

void EngineCore::showScene(const Json& scene, const std::string& name) {
    loads_.clear();
    activate(name, -1, scene, name);
}

void EngineCore::loadNow(int buildIndex) { loadNow(std::to_string(buildIndex)); }

void EngineCore::unloadScene() { sceneObj_->clearForLoad(); }

void EngineCore::loadScene(std::string_view name) {
    auto l = std::make_shared<PendingLoad>();
    l->name = resolveSceneName(name);
    l->index = buildIndexOf(l->name);
    l->immediate = true;
    l->state = std::make_shared<AsyncOperation::State>();
    loads_.push_back(l);
}

void EngineCore::loadScene(int buildIndex) { loadScene(std::to_string(buildIndex)); }

AsyncOperation EngineCore::loadSceneAsync(std::string_view nameOrIndex) {
    auto l = std::make_shared<PendingLoad>();
    l->name = resolveSceneName(nameOrIndex);
    l->index = buildIndexOf(l->name);
    l->state = std::make_shared<AsyncOperation::State>();
    l->file = scenePath(l->name).string();
    l->requestedFrame = timeObj_.frameCount_;
    auto state = l->state;
    std::string file = l->file;
    // A scene got ready by prepareScene() has its file parsed already.
    auto prepared = std::make_shared<Json>();
    if (preparation_ && preparation_->handedOver && preparation_->file == file) *prepared = std::move(preparation_->scene);
    // Reading and parsing the scene and every template it names happens off the main thread;
    // objects are built on the main thread at activation.
    l->parsed = std::async(std::launch::async, [this, state, file, prepared]() -> Json {
        struct MarkFailed {
            AsyncOperation::State& s;
            ~MarkFailed() {
                if (!s.ready) s.failed = true;
            }
        } mark{*state};
        state->progress = 0.05f;
        Json j = std::move(*prepared);
        try {
            if (j.is_null()) j = readJsonFile(file);
        } catch (const ContentError&) {
            throw;
        } catch (const std::exception& e) {
            throw ContentError(file + ": " + e.what());
        }
        state->progress = 0.3f;
        std::vector<std::string> paths;
        collectTemplatePaths(j, paths);
        for (size_t i = 0; i < paths.size(); ++i) {
            try {
                load(paths[i]);
            } catch (const ContentError&) {
                // Reported with the file's context when the scene is built.
            }
            state->progress = 0.3f + 0.55f * static_cast<float>(i + 1) / static_cast<float>(paths.size());
        }
        state->progress = 0.9f;
        state->ready = true;
        return j;
    });
    loads_.push_back(l);
    return AsyncOperation(l->state);
}

AsyncOperation EngineCore::loadSceneAsync(int buildIndex) { return loadSceneAsync(std::to_string(buildIndex)); }

namespace {
void collectStrings(const Json& j, std::set<std::string>& out, int depth = 0) {
    if (depth > EngineCore::kMaxNesting) return;
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        // Asset paths are short and have no spaces; texts shown to the player are left out.
        if (!s.empty() && s.size() < 200 && s.find(' ') == std::string::npos) out.insert(s);
    } else if (j.is_array() || j.is_object()) {
        for (const auto& v : j) collectStrings(v, out, depth + 1);
    }
}

bool hasExtension(const std::filesystem::path& p, std::initializer_list<const char*> extensions) {
    const std::string e = p.extension().string();
    for (const char* x : extensions)
        if (e == x) return true;
    return false;
}
} // namespace

void EngineCore::prepareScene(int buildIndex, const std::vector<std::string>& templates) {
    // Headless, nothing is uploaded and loads are waited for anyway.
    if (headless_ || buildIndex < 0 || buildIndex >= sceneCountInBuild()) return;
    std::filesystem::path file;
    try {
        file = scenePath(buildScenes_[static_cast<size_t>(buildIndex)]);
    } catch (const ContentError&) {
        return; // the load reports it
    }
    if (preparation_ && preparation_->file == file.string()) return;
    if (preparation_ && preparation_->worker.valid()) preparation_->worker.wait();
    preparation_ = std::make_shared<Preparation>();
    preparation_->file = file.string();
    // Strings in the scene and its templates that name files are the assets it will ask for (and
    // templates a script instantiates by path, read the same way). Reading an image or a mesh that
    // is not needed costs a little time, nothing else.
    preparation_->worker = std::async(std::launch::async, [this, file, named = templates]() {
        Preparation::Found found;
        try {
            found.scene = readJsonFile(file);
        } catch (const ContentError&) {
            return found;
        }
        // The templates it is built from, and those its scripts instantiate.
        std::set<std::string> strings, seen;
        std::vector<std::string> queue = named;
        auto take = [&](const Json& j) {
            std::set<std::string> fresh;
            collectStrings(j, fresh);
            strings.insert(fresh.begin(), fresh.end());
            collectTemplatePaths(j, queue);
        };
        take(found.scene);
        while (!queue.empty()) {
            const std::string path = queue.back();
            queue.pop_back();
            if (!seen.insert(path).second) continue;
            try {
                take(static_cast<const TemplateFile&>(*load(path)).json());
            } catch (const ContentError&) {}
        }
        for (const std::string& s : strings) {
            if (auto m = assetsObj_.resolve(s, {".mat"}); m && hasExtension(*m, {".mat"})) {
                found.materials.push_back(s);
                try {
                    std::set<std::string> inside;
                    collectStrings(readJsonFile(*m), inside);
                    for (const auto& t : inside)
                        if (auto f = assetsObj_.resolve(t, {".png", ".jpg", ".jpeg", ".tga"});
                            f && hasExtension(*f, {".png", ".jpg", ".jpeg", ".tga"}))
                            if (assetsObj_.preload<Texture>(t)) found.textures.push_back(t);
                } catch (const ContentError&) {}
            } else if (auto f = assetsObj_.resolve(s, {".png", ".jpg", ".jpeg", ".tga"}); f && hasExtension(*f, {".png", ".jpg", ".jpeg", ".tga"})) {
                if (assetsObj_.preload<Texture>(s)) found.textures.push_back(s);
            } else if (auto g = assetsObj_.resolve(s, {".rbmesh"}); g && hasExtension(*g, {".rbmesh"})) {
                if (assetsObj_.preload<Mesh>(s)) found.meshes.push_back(s);
            } else if (auto c = assetsObj_.resolve(s, {".wav", ".ogg"}); c && hasExtension(*c, {".wav", ".ogg"})) {
                if (assetsObj_.preload<AudioClip>(s)) found.clips.push_back(s);
            }
        }
        return found;
    });
}

// On the main thread: the assets read on the worker join the asset cache (materials are read
// here, their images already decoded), and the systems get them to make ready.
void EngineCore::handOverPrepared() {
    Preparation& p = *preparation_;
    p.handedOver = true;
    Preparation::Found found = p.worker.get();
    p.scene = std::move(found.scene);
    std::vector<std::shared_ptr<Asset>> assets;
    for (const auto& t : found.textures)
        if (auto a = assetsObj_.tryGet<Texture>(t)) assets.push_back(a);
    for (const auto& m : found.meshes)
        if (auto a = assetsObj_.tryGet<Mesh>(m)) assets.push_back(a);
    for (const auto& m : found.materials)
        if (auto a = assetsObj_.tryGet<Material>(m)) assets.push_back(a);
    for (const auto& c : found.clips) assetsObj_.tryGet<AudioClip>(c); // into the cache, nothing to upload
    for (System* s : systems_) s->prepare(assets);
    p.handed = std::move(assets);
}

void EngineCore::processLoads() {
    if (loads_.empty()) return;
    // Headless frames run far faster than wall time; waiting for the worker keeps a script's
    // frame count, not the machine's speed, deciding when a scene arrives.
    if (headless_)
        for (auto& l : loads_)
            if (!l->immediate && l->parsed.valid()) l->parsed.wait();
    // The last requested immediate load wins; background loads activate once ready and allowed.
    // A background load that failed is reported like a failed direct load, at once: waiting for
    // it to become ready would leave a loading screen up forever.
    for (auto& l : loads_)
        if (!l->immediate && l->state->failed && l->parsed.valid()) {
            auto failed = l;
            loads_.erase(std::find(loads_.begin(), loads_.end(), failed));
            failed->parsed.get(); // rethrows the worker's ContentError
            throw ContentError(failed->file + ": the background load failed");
        }
    std::vector<std::shared_ptr<PendingLoad>> keep;
    std::shared_ptr<PendingLoad> chosen;
    for (auto& l : loads_) {
        if (l->immediate) {
            chosen = l;
            continue;
        }
        // A background load always leaves the current scene at least one whole frame (a loading
        // label drawn, a bar moved) before it replaces it.
        const bool settled = timeObj_.frameCount_ >= l->requestedFrame + 2;
        if (l->state->ready && l->state->allow && settled && !chosen) {
            chosen = l;
            continue;
        }
        keep.push_back(l);
    }
    loads_ = std::move(keep);
    if (!chosen) return;
    if (chosen->immediate) {
        auto file = scenePath(chosen->name);
        activate(chosen->name, chosen->index, readJsonFile(file), file.string());
    } else {
        Json parsed = chosen->parsed.get(); // rethrows a ContentError from the worker
        activate(chosen->name, chosen->index, parsed, chosen->file);
        justActivatedInBackground_ = true;
    }
    chosen->state->progress = 1;
    chosen->state->done = true;
}

// -- templates --

bool EngineCore::exists(std::string_view path) const {
    return assetsObj_.resolve(std::string("Resources/") + std::string(path), {".json"}).has_value();
}

std::shared_ptr<const Template> EngineCore::load(std::string_view path) {
    {
        std::lock_guard<std::mutex> lock(templatesMutex_);
        if (auto it = templates_.find(path); it != templates_.end()) return it->second;
    }
    auto file = assetsObj_.resolve(std::string("Resources/") + std::string(path), {".json"});
    if (!file) throw ContentError("no template at resource path '" + std::string(path) + "'");
    Json j = readJsonFile(*file);
    if (!j.is_object()) throw ContentError(file->string() + ": expected one object node");
    auto t = std::make_shared<TemplateFile>(std::string(path), file->string(), std::move(j));
    std::lock_guard<std::mutex> lock(templatesMutex_);
    return templates_.emplace(std::string(path), t).first->second;
}

GameObject& EngineCore::instantiate(const Template& t, Vec3 position, Quat rotation, Transform* parent) {
    const auto& tf = static_cast<const TemplateFile&>(t);
    if (std::find(templateChain_.begin(), templateChain_.end(), tf.path()) != templateChain_.end()) {
        std::string chain;
        for (const auto& p : templateChain_) chain += p + " -> ";
        throw ContentError(tf.file() + ": template includes itself: " + chain + tf.path());
    }
    templateChain_.push_back(tf.path());
    struct PopChain {
        std::vector<std::string>& chain;
        ~PopChain() { chain.pop_back(); }
    } pop{templateChain_};
    SceneRuntime& rt = *sceneObj_->runtime_;
    rt.beginBatch();
    GameObject* root = nullptr;
    try {
        ObjectBuilder b(*this, tf.file(), true);
        root = &b.create(tf.json(), parent, "template");
        root->transform().setPosition(position);
        root->transform().setRotation(rotation);
        b.applyFields();
    } catch (const Json::exception& e) {
        rt.endBatch();
        throw ContentError(tf.file() + ": " + e.what());
    } catch (...) {
        rt.endBatch();
        throw;
    }
    rt.endBatch();
    return *root;
}

// -- routines --

void startRoutine(Component& owner, Routine routine) { static_cast<EngineCore&>(owner.engine()).startRoutine(owner, std::move(routine)); }
void stopRoutines(Component& owner) { static_cast<EngineCore&>(owner.engine()).stopRoutines(owner); }

void EngineCore::startRoutine(Component& owner, Routine routine) {
    RoutineEntry e{Ref<Component>(&owner), routine.release()};
    if (!e.handle) return;
    if (resume(e)) routines_.push_back(e);
}

void EngineCore::stopRoutines(Component& owner) {
    for (auto& r : routines_)
        if (r.owner.get() == &owner && r.handle) {
            r.handle.destroy();
            r.handle = {};
        }
}

// Resumes a routine; false when it has finished (its frame is freed).
bool EngineCore::resume(RoutineEntry& e) {
    e.handle.resume();
    auto& p = e.handle.promise();
    if (p.error) {
        auto err = p.error;
        e.handle.destroy();
        e.handle = {};
        std::rethrow_exception(err);
    }
    if (e.handle.done()) {
        e.handle.destroy();
        e.handle = {};
        return false;
    }
    if (p.wait == Routine::promise_type::Wait::Seconds) p.since = timeObj_.time_;
    return true;
}

void EngineCore::tickRoutines() {
    const size_t n = routines_.size(); // routines started now wait for the next frame
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry e = routines_[i];
        if (!e.handle) continue;
        Component* owner = e.owner.get();
        if (!owner || !owner->gameObject().activeInHierarchy()) {
            e.handle.destroy();
            routines_[i].handle = {};
            continue;
        }
        auto& p = e.handle.promise();
        bool due =
            p.wait == Routine::promise_type::Wait::Frame || (p.wait == Routine::promise_type::Wait::Seconds && timeObj_.time_ - p.since >= p.seconds);
        if (!due) continue;
        if (!resume(e)) routines_[i].handle = {};
    }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](auto& r) { return !r.handle; }), routines_.end());
}

} // namespace rb
