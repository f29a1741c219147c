// Input state: key names, named axes with keyboard smoothing, mouse deltas and per-frame edges.
#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace rb {

namespace {
struct KeyNameEntry {
    const char* name;
    Key key;
};
// Both lookups scan this table from the top, so where a key has several names the first row is the
// one keyName gives back: Key::Return prints as "return" although "enter" is also read, and
// Key::Plus prints as "plus". Letters and digits are worked out by arithmetic and need no row.
const KeyNameEntry kNamed[] = {
    {"up", Key::Up},
    {"down", Key::Down},
    {"left", Key::Left},
    {"right", Key::Right},
    {"space", Key::Space},
    {"escape", Key::Escape},
    {"return", Key::Return},
    {"enter", Key::Return},
    {"left shift", Key::LeftShift},
    {"right shift", Key::RightShift},
    {"left ctrl", Key::LeftCtrl},
    {"right ctrl", Key::RightCtrl},
    {"tab", Key::Tab},
    {"backspace", Key::Backspace},
    {"`", Key::Backquote},
    {"f1", Key::F1},
    {"f2", Key::F2},
    {"f3", Key::F3},
    {"f4", Key::F4},
    {"f5", Key::F5},
    {"f6", Key::F6},
    {"f7", Key::F7},
    {"f8", Key::F8},
    {"f9", Key::F9},
    {"f10", Key::F10},
    {"f11", Key::F11},
    {"f12", Key::F12},
    {"plus", Key::Plus},
    {"+", Key::Plus},
    {"=", Key::Plus},
    {"minus", Key::Minus},
    {"-", Key::Minus},
};

// Indexed by the enum value, so the order must follow PadButton. The assertion catches a wrong
// count, but not two names swapped.
const char* const kPadButtonNames[] = {"a", "b", "x", "y", "back", "start", "lb", "rb", "up", "down", "left", "right"};
static_assert(std::size(kPadButtonNames) == static_cast<size_t>(PadButton::Count));
const char* const kPadAxisNames[] = {"lx", "ly", "rx", "ry", "lt", "rt"};
static_assert(std::size(kPadAxisNames) == static_cast<size_t>(PadAxis::Count));

// A stick counts as one menu step when it crosses this far out (and again only after coming back).
constexpr float kStickStep = 0.6f;

// Keyboard axes move towards their target at this many units per second, and snap through zero
// when reversed, so a tap is not a full-lock jerk and a release settles quickly.
constexpr float kSensitivity = 3.0f;
constexpr float kGravity = 3.0f;
constexpr float kMouseSensitivity = 0.1f;
constexpr float kPadDeadZone = 0.15f;

// Steps by at most rate * dt, and min/max stop it at the target. From 0.8 with target -1 and dt
// 0.1, the value first drops to 0 and then reaches -0.3 within the same call.
float approach(float value, float target, float dt) {
    if (target != 0 && value * target < 0) value = 0; // snap on reversal
    const float rate = target == 0 ? kGravity : kSensitivity;
    if (value < target) return std::min(target, value + rate * dt);
    return std::max(target, value - rate * dt);
}

float deadZone(float v) {
    if (std::fabs(v) < kPadDeadZone) return 0;
    return (v - std::copysign(kPadDeadZone, v)) / (1 - kPadDeadZone);
}

// Picks one source instead of adding them, so keyboard and stick together cannot exceed full
// deflection. A tie goes to the first argument.
float strongest(float a, float b) { return std::fabs(a) >= std::fabs(b) ? a : b; }
} // namespace

Key keyFromName(std::string_view name) {
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Relies on the letters being consecutive in Key, as keyName does on the way back; the
        // digits below need the same.
        if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
        if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
    }
    for (const auto& e : kNamed)
        if (name == e.name) return e.key;
    return Key::None;
}

std::string keyName(Key key) {
    const int k = static_cast<int>(key);
    if (k >= static_cast<int>(Key::A) && k <= static_cast<int>(Key::Z)) return std::string(1, static_cast<char>('a' + k - static_cast<int>(Key::A)));
    if (k >= static_cast<int>(Key::Num0) && k <= static_cast<int>(Key::Num9))
        return std::string(1, static_cast<char>('0' + k - static_cast<int>(Key::Num0)));
    for (const auto& e : kNamed)
        if (e.key == key) return e.name;
    return "none";
}

// Names must match exactly, in lower case. PadButton::Count stands for "no such button", and
// padButtonName turns it into "none".
PadButton padButtonFromName(std::string_view name) {
    for (size_t i = 0; i < std::size(kPadButtonNames); ++i)
        if (name == kPadButtonNames[i]) return static_cast<PadButton>(i);
    return PadButton::Count;
}

std::string padButtonName(PadButton b) {
    const auto i = static_cast<size_t>(b);
    return i < std::size(kPadButtonNames) ? kPadButtonNames[i] : "none";
}

PadAxis padAxisFromName(std::string_view name) {
    for (size_t i = 0; i < std::size(kPadAxisNames); ++i)
        if (name == kPadAxisNames[i]) return static_cast<PadAxis>(i);
    return PadAxis::Count;
}

Input::Input() = default;

// Later lines overwrite earlier ones: with left and right both reported, dx ends as 1, and a pad
// step replaces the arrow's direction while fromArrows stays set.
NavigationIntent Input::navigation() const {
    NavigationIntent n;
    // True only on the frame of the crossing: 0.5 then 0.7 is a step, 0.7 then 0.8 is not. Left
    // and up pass both values negated so that the same test serves them.
    const auto step = [](float now, float before) { return now >= kStickStep && before < kStickStep; };
    if (keyDown(Key::Left)) n.dx = -1, n.fromArrows = true;
    if (keyDown(Key::Right)) n.dx = 1, n.fromArrows = true;
    if (keyDown(Key::Up)) n.dy = -1, n.fromArrows = true;
    if (keyDown(Key::Down)) n.dy = 1, n.fromArrows = true;
    if (padButtonDown(PadButton::DpadLeft) || step(-pad_[0], -prevStickX_)) n.dx = -1;
    if (padButtonDown(PadButton::DpadRight) || step(pad_[0], prevStickX_)) n.dx = 1;
    if (padButtonDown(PadButton::DpadUp) || step(-pad_[1], -prevStickY_)) n.dy = -1;
    if (padButtonDown(PadButton::DpadDown) || step(pad_[1], prevStickY_)) n.dy = 1;
    n.next = keyDown(Key::Tab);
    n.submit = keyDown(Key::Return) || padButtonDown(PadButton::South);
    n.cancel = keyDown(Key::Escape) || padButtonDown(PadButton::East);
    return n;
}

void Input::setMousePosition(Vec2 p) {
    // Moves add up until beginFrame collects them. The first position only sets the starting
    // point, otherwise the distance from the initial mouse_ would count as a movement.
    if (mouseSeen_) pendingDelta_ += p - mouse_;
    mouse_ = p;
    mouseSeen_ = true;
}

void Input::clearAxisOverride(std::string_view name) {
    if (auto it = overrides_.find(name); it != overrides_.end()) overrides_.erase(it);
}

// Opposite directions cancel to 0, and holding both keys of one direction still counts once.
float Input::keyboardAxis(Key neg1, Key neg2, Key pos1, Key pos2) const {
    float v = 0;
    if (key(neg1) || key(neg2)) v -= 1;
    if (key(pos1) || key(pos2)) v += 1;
    return v;
}

void Input::beginFrame(float dt) {
    // The device used last: any key or pad change, a mouse press or move (touches mark themselves).
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] != prevKeys_[i]) lastDevice_ = Device::Keyboard;
    for (size_t i = 0; i < padButtons_.size(); ++i)
        if (padButtons_[i] != prevPadButtons_[i]) lastDevice_ = Device::Pad;
    if (std::fabs(pad_[0]) > kStickStep || std::fabs(pad_[1]) > kStickStep || pad_[4] > 0.3f || pad_[5] > 0.3f) lastDevice_ = Device::Pad;
    // The last check wins, so pointer use overrides a key or pad change seen in the same frame. It
    // has to come before pendingDelta_ is cleared below.
    if (touches_.empty() && (buttons_ != prevButtons_ || pendingDelta_ != Vec2(0))) lastDevice_ = Device::Pointer;
    smoothH_ = approach(smoothH_, keyboardAxis(Key::Left, Key::A, Key::Right, Key::D), dt);
    smoothV_ = approach(smoothV_, keyboardAxis(Key::Down, Key::S, Key::Up, Key::W), dt);
    // Pending mouse and scroll input becomes this frame's fixed value and the sums restart, so
    // every reader sees the same amount and later events count towards the next frame.
    mouseDelta_ = pendingDelta_;
    pendingDelta_ = Vec2(0);
    frameScroll_ = scroll_;
    scroll_ = 0;
}

// Belongs after the frame's last reads: navigation() and beginFrame compare the current state with
// these copies, and copying earlier would erase the changes they look for.
void Input::endFrame() {
    prevKeys_ = keys_;
    prevButtons_ = buttons_;
    prevPadButtons_ = padButtons_;
    prevStickX_ = pad_[0];
    prevStickY_ = pad_[1];
}

// An override replaces every device for that name, and an unknown name gives 0. The keyboard part
// jumps straight between -1, 0 and 1 here.
float Input::axisRaw(std::string_view name) const {
    if (auto it = overrides_.find(name); it != overrides_.end()) return it->second;
    if (name == "Horizontal") return strongest(keyboardAxis(Key::Left, Key::A, Key::Right, Key::D), deadZone(padAxis(PadAxis::LeftX)));
    if (name == "Vertical") {
        float pad = padAxis(PadAxis::TriggerRight) - padAxis(PadAxis::TriggerLeft);
        // The stick's positive direction is down, as in navigation(), hence the minus. The
        // triggers work against each other: right 0.8 and left 0.3 give 0.5.
        pad = strongest(pad, -deadZone(padAxis(PadAxis::LeftY)));
        return strongest(keyboardAxis(Key::Down, Key::S, Key::Up, Key::W), pad);
    }
    if (name == "Mouse X") return mouseDelta_.x * kMouseSensitivity;
    if (name == "Mouse Y") return -mouseDelta_.y * kMouseSensitivity;
    if (name == "Mouse ScrollWheel") return frameScroll_ * 0.1f;
    return 0;
}

// Differs from axisRaw in taking the keyboard values smoothed by beginFrame and clamping the
// result; the stick and triggers are not smoothed. Mouse axes fall through to axisRaw and stay
// unclamped.
float Input::axis(std::string_view name) const {
    if (auto it = overrides_.find(name); it != overrides_.end()) return it->second;
    if (name == "Horizontal") return std::clamp(strongest(smoothH_, deadZone(padAxis(PadAxis::LeftX))), -1.0f, 1.0f);
    if (name == "Vertical") {
        float pad = padAxis(PadAxis::TriggerRight) - padAxis(PadAxis::TriggerLeft);
        pad = strongest(pad, -deadZone(padAxis(PadAxis::LeftY)));
        return std::clamp(strongest(smoothV_, pad), -1.0f, 1.0f);
    }
    return axisRaw(name);
}

} // namespace rb
