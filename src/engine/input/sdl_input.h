// The SDL2 input device: keyboard, mouse, touches (the first also as the mouse), game controllers
// through SDL's controller database and accelerometer tilt, all written into rb::Input.
#pragma once

#include "engine/core/system.h"
#include "platform/input.h"

#include <functional>
#include <map>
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

    void beginFrame() override;
    // One event as the pump would handle it (tests).
    void handle(const SDL_Event& event);
    // The SDL key code's engine key (Key::None for keys the game does not know).
    static Key keyOf(int scancode);

private:
    Vec2 toScreen(float windowX, float windowY) const;
    Vec2 fingerToScreen(float nx, float ny) const;
    void openController(int deviceIndex);
    void pollControllers();
    void pollSensor();
    int touchId(long long finger);

    EngineCore& engine_;
    std::function<bool(const SDL_Event&)> windowEvents_;
    std::vector<Touch> touches_;
    std::map<long long, int> fingers_; // SDL finger -> our touch id
    long long primaryFinger_ = -1;
    void* controller_ = nullptr; // SDL_GameController
    int controllerId_ = -1;
    void* sensor_ = nullptr;     // SDL_Sensor
    bool controllerSensor_ = false;
    bool hadTouches_ = false;
};

} // namespace rb
