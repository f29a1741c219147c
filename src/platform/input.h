// Input state the game reads: keys, named axes, mouse, touches, gamepad and tilt.
// Device backends and the console write it; nothing here knows a device.
#pragma once

#include "platform/math.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

enum class Key : int {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Up, Down, Left, Right, Space, Escape, Return, LeftShift, RightShift, LeftCtrl, RightCtrl, Tab, Backspace,
    Backquote, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Count
};

// "a".."z", "0".."9", "up", "down", "left", "right", "space", "escape", "return", "left shift", ...
Key keyFromName(std::string_view name);
std::string keyName(Key key);

struct Touch {
    int id = 0;
    Vec2 position{0};      // pixels, origin top left
    Vec2 delta{0};         // since last frame
    enum class Phase { Began, Moved, Stationary, Ended } phase = Phase::Began;
};

enum class PadAxis { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, Count };
enum class PadButton { South, East, West, North, Back, Start, LeftShoulder, RightShoulder, DpadUp, DpadDown, DpadLeft, DpadRight, Count };

class Input {
public:
    Input();

    // -- what the game reads --
    bool key(Key k) const { return keys_[idx(k)]; }
    bool keyDown(Key k) const { return keys_[idx(k)] && !prevKeys_[idx(k)]; }
    bool keyUp(Key k) const { return !keys_[idx(k)] && prevKeys_[idx(k)]; }
    // Named axes: "Horizontal", "Vertical" (keyboard smoothed towards -1..1, gamepad, overrides),
    // "Mouse X", "Mouse Y" (mouse or one-finger drag this frame), "Mouse ScrollWheel".
    float axis(std::string_view name) const;
    // Like axis() without keyboard smoothing.
    float axisRaw(std::string_view name) const;
    Vec2 mousePosition() const { return mouse_; }
    bool mouseButton(int b) const { return b >= 0 && b < 3 && buttons_[static_cast<size_t>(b)]; }
    bool mouseButtonDown(int b) const { return mouseButton(b) && !prevButtons_[static_cast<size_t>(b)]; }
    bool mouseButtonUp(int b) const { return b >= 0 && b < 3 && !buttons_[static_cast<size_t>(b)] && prevButtons_[static_cast<size_t>(b)]; }
    const std::vector<Touch>& touches() const { return touches_; }
    float padAxis(PadAxis a) const { return pad_[static_cast<size_t>(a)]; }
    bool padButton(PadButton b) const { return padButtons_[static_cast<size_t>(b)]; }
    bool padConnected() const { return padConnected_; }
    // Device tilt as gravity in device axes (x right, y up, z out of the screen), g = 1; zero without a sensor.
    Vec3 acceleration() const { return acceleration_; }
    bool hasTilt() const { return hasTilt_; }

    // -- what devices and the console write --
    void setKey(Key k, bool down) { keys_[idx(k)] = down; }
    void setMouseButton(int b, bool down) {
        if (b >= 0 && b < 3) buttons_[static_cast<size_t>(b)] = down;
    }
    void setMousePosition(Vec2 p);
    void addScroll(float amount) { scroll_ += amount; }
    // Holds a named axis at a value (console "axis", on-screen pedals) until cleared.
    void setAxisOverride(const std::string& name, float value) { overrides_[name] = value; }
    void clearAxisOverride(std::string_view name);
    void setTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }
    void setPadAxis(PadAxis a, float v) { pad_[static_cast<size_t>(a)] = v; }
    void setPadButton(PadButton b, bool down) { padButtons_[static_cast<size_t>(b)] = down; }
    void setPadConnected(bool c) { padConnected_ = c; }
    void setAcceleration(Vec3 a, bool present = true) { acceleration_ = a; hasTilt_ = present; }

    // Engine: called once per frame before anything reads input; `dt` is unscaled frame time.
    void beginFrame(float dt);
    // Engine: called at the end of the frame so edges (down/up) last exactly one frame.
    void endFrame();

private:
    static size_t idx(Key k) { return static_cast<size_t>(k); }
    float keyboardAxis(Key neg1, Key neg2, Key pos1, Key pos2) const;

    std::array<bool, static_cast<size_t>(Key::Count)> keys_{}, prevKeys_{};
    std::array<bool, 3> buttons_{}, prevButtons_{};
    Vec2 mouse_{0}, mouseDelta_{0}, pendingDelta_{0};
    bool mouseSeen_ = false;
    float scroll_ = 0, frameScroll_ = 0;
    std::vector<Touch> touches_;
    std::array<float, static_cast<size_t>(PadAxis::Count)> pad_{};
    std::array<bool, static_cast<size_t>(PadButton::Count)> padButtons_{};
    bool padConnected_ = false;
    Vec3 acceleration_{0};
    bool hasTilt_ = false;
    float smoothH_ = 0, smoothV_ = 0;
    std::map<std::string, float, std::less<>> overrides_;
};

} // namespace rb
