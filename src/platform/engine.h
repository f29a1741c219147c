// The engine as the game sees it: one context object handed to every component, through which it
// reaches time, the scene, loading, resources, settings, input, GUI and the backend kinds.
#pragma once

#include <cassert>

namespace rb {

class Time;
class Scene;
class SceneManager;
class Resources;
class Prefs;
class Input;
class Random;
class Quality;
struct Capabilities;
class Gui;
class Assets;
class Physics;
class Audio;
class Graphics;
class Ads;
class Display;

struct Screen {
    int width = 1280;
    int height = 720;
};

class Engine {
public:
    virtual ~Engine() = default;

    Time& time() const { return *time_; }
    Scene& scene() const { return *scene_; }
    SceneManager& scenes() const { return *scenes_; }
    Resources& resources() const { return *resources_; }
    Prefs& prefs() const { return *prefs_; }
    Input& input() const { return *input_; }
    Random& random() const { return *random_; }
    Quality& quality() const { return *quality_; }
    const Capabilities& capabilities() const { return *capabilities_; }
    Gui& gui() const { return *gui_; }
    Assets& assets() const { return *assets_; }
    const Screen& screen() const { return screen_; }
    Physics& physics() const {
        assert(physics_);
        return *physics_;
    }
    bool hasPhysics() const { return physics_ != nullptr; }
    Audio& audio() const {
        assert(audio_);
        return *audio_;
    }
    bool hasAudio() const { return audio_ != nullptr; }
    Graphics& graphics() const {
        assert(graphics_);
        return *graphics_;
    }
    bool hasGraphics() const { return graphics_ != nullptr; }
    // The advertising network; absent in runs that wire none.
    Ads& ads() const {
        assert(ads_);
        return *ads_;
    }
    bool hasAds() const { return ads_ != nullptr; }
    // The window's display (or the headless one); absent only in bare engine tests.
    Display& display() const {
        assert(display_);
        return *display_;
    }
    bool hasDisplay() const { return display_ != nullptr; }
    bool headless() const { return headless_; }

protected:
    Time* time_ = nullptr;
    Scene* scene_ = nullptr;
    SceneManager* scenes_ = nullptr;
    Resources* resources_ = nullptr;
    Prefs* prefs_ = nullptr;
    Input* input_ = nullptr;
    Random* random_ = nullptr;
    Quality* quality_ = nullptr;
    Capabilities* capabilities_ = nullptr;
    Gui* gui_ = nullptr;
    Assets* assets_ = nullptr;
    Physics* physics_ = nullptr;
    Audio* audio_ = nullptr;
    Graphics* graphics_ = nullptr;
    Ads* ads_ = nullptr;
    Display* display_ = nullptr;
    Screen screen_;
    bool headless_ = true;
};

} // namespace rb
