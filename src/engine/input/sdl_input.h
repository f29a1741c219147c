// The SDL2 input device: keyboard, mouse, touches (the first also as the mouse), game controllers
// and accelerometer tilt into rb::Input; a press and release within one frame still show as both.
#pragma once

#include "engine/core/system.h"
#include "platform/input.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

typedef union SDL_Event SDL_Event;

namespace rb {

class EngineCore;

class SdlInput : public System {
public:
    // `windowEvents` sees every event first and returns true for those it used (resize, close, F11...).
    SdlInput(EngineCore& engine, std::function<bool(const SDL_Event&)> windowEvents);
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // Pumps SDL's queue. Each key, mouse button and finger changes at most once per frame, so a
    // press and release that arrive together are seen as a press this frame and a release the next
    // (a quick tap still clicks); later pointer events wait behind a held-back one, in order.
    void beginFrame() override;
    // One event applied at once, without holding anything back (tests).
    void handle(const SDL_Event& event);
    // The SDL key code's engine key (Key::None for keys the game does not know).
    static Key keyOf(int scancode);

private:
    Vec2 toScreen(float windowX, float windowY) const;
    Vec2 fingerToScreen(float nx, float ny) const;
    void openController(int deviceIndex);
    void openAnyController();
    void pollControllers();
    void pollSensor();
    int touchId(long long finger);
    // What an event would change and in which order it must stay (see beginFrame).
    struct Control {
        int kind = 0; // 0: none, 1: key, 2: mouse button, 3: finger
        long long id = 0;
        auto operator<=>(const Control&) const = default;
    };
    Control controlOf(const SDL_Event& e) const;
    bool changesState(const SDL_Event& e) const;
    static int orderChannel(const SDL_Event& e); // 0: none, 1: pointer, else 2 + engine key
    void pump(const SDL_Event& e);

    EngineCore& engine_;
    std::function<bool(const SDL_Event&)> windowEvents_;
    std::vector<Touch> touches_;
    std::map<long long, int> fingers_; // SDL finger -> our touch id
    long long primaryFinger_ = -1;
    void* controller_ = nullptr; // SDL_GameController
    int controllerId_ = -1;
    void* sensor_ = nullptr; // SDL_Sensor
    bool controllerSensor_ = false;
    bool hadTouches_ = false;
    std::vector<SDL_Event> deferred_; // held back to the next frame, in arrival order
    std::set<Control> changedThisFrame_;
};

} // namespace rb
