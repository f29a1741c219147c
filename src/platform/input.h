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
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    Up,
    Down,
    Left,
    Right,
    Space,
    Escape,
    Return,
    LeftShift,
    RightShift,
    LeftCtrl,
    RightCtrl,
    Tab,
    Backspace,
    Backquote,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Plus,
    Minus, // the main row's = / - keys and the keypad's + / -
    Count
};

// "a".."z", "0".."9", "up", "down", "left", "right", "space", "escape", "return", "left shift", "plus", "minus", ...
Key keyFromName(std::string_view name);
std::string keyName(Key key);

struct Touch {
    int id = 0;
    Vec2 position{0}; // pixels, origin top left
    Vec2 delta{0};    // since last frame
    enum class Phase { Began, Moved, Stationary, Ended } phase = Phase::Began;
};

enum class PadAxis { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, Count };
enum class PadButton { South, East, West, North, Back, Start, LeftShoulder, RightShoulder, DpadUp, DpadDown, DpadLeft, DpadRight, Count };

// "a" (south), "b" (east), "x" (west), "y" (north), "back", "start", "lb", "rb", "up", "down", "left",
// "right" (the d-pad); PadButton::Count for an unknown name.
PadButton padButtonFromName(std::string_view name);
std::string padButtonName(PadButton button);
// "lx", "ly", "rx", "ry", "lt", "rt"; PadAxis::Count for an unknown name.
PadAxis padAxisFromName(std::string_view name);

// The abstract moves of menu navigation, from the keyboard and the pad alike.
struct NavigationIntent {
    int dx = 0, dy = 0;      // -1, 0 or 1: one step left/right, up/down (screen y down)
    bool fromArrows = false; // the step came from the arrow keys (which also drive)
    bool next = false;       // Tab: the next control in order
    bool submit = false;     // Return, pad A
    bool cancel = false;     // Escape, pad B
    bool any() const { return dx || dy || next || submit || cancel; }
};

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
    bool padButtonDown(PadButton b) const { return padButtons_[static_cast<size_t>(b)] && !prevPadButtons_[static_cast<size_t>(b)]; }
    bool padConnected() const { return padConnected_; }
    // This frame's menu moves: arrow keys, Tab, Return, Escape, the d-pad or a left-stick flick, A, B.
    NavigationIntent navigation() const;
    // Whether the screen takes touches, and whether a touch was ever seen this run.
    bool hasTouchScreen() const { return touchScreen_; }
    bool touchSeen() const { return touchSeen_; }
    // Which kind of device the player used last: the on-screen controls follow it.
    enum class Device { None, Pointer, Touch, Keyboard, Pad };
    Device lastDevice() const { return lastDevice_; }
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
    // A handler that used this frame's wheel (over a control of its own) keeps it from the rest.
    void consumeScroll() { frameScroll_ = 0; }
    // Holds a named axis at a value (console "axis", on-screen pedals) until cleared.
    void setAxisOverride(const std::string& name, float value) { overrides_[name] = value; }
    void clearAxisOverride(std::string_view name);
    void setTouches(std::vector<Touch> touches) {
        touches_ = std::move(touches);
        if (!touches_.empty()) {
            touchSeen_ = true;
            lastDevice_ = Device::Touch;
        }
    }
    void setTouchScreen(bool present) { touchScreen_ = present; }
    void setPadAxis(PadAxis a, float v) { pad_[static_cast<size_t>(a)] = v; }
    void setPadButton(PadButton b, bool down) { padButtons_[static_cast<size_t>(b)] = down; }
    void setPadConnected(bool c) { padConnected_ = c; }
    void setAcceleration(Vec3 a, bool present = true) {
        acceleration_ = a;
        hasTilt_ = present;
    }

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
    std::array<bool, static_cast<size_t>(PadButton::Count)> padButtons_{}, prevPadButtons_{};
    float prevStickX_ = 0, prevStickY_ = 0;
    bool touchScreen_ = false, touchSeen_ = false;
    Device lastDevice_ = Device::None;
    bool padConnected_ = false;
    Vec3 acceleration_{0};
    bool hasTilt_ = false;
    float smoothH_ = 0, smoothV_ = 0;
    std::map<std::string, float, std::less<>> overrides_;
};

} // namespace rb
