// SDL events to engine input: key and button states, pointer positions in engine screen pixels,
// touch phases with stable small ids, controller axes and buttons, tilt; same-frame taps split.
#include "engine/input/sdl_input.h"

#include "engine/core/engine_core.h"
#include "platform/log.h"

#include <SDL.h>

#include <algorithm>

namespace rb {

namespace {
// Standard gravity in m/s²; pollSensor divides by it, so a device at rest reads a length of about
// 1.
constexpr float kGravity = 9.80665f;
// Held-back events beyond this are applied at once: a flood of input never grows the queue.
constexpr size_t kMaxDeferred = 256;

// SDL counts left, middle, right, while the engine indices here run left 0, right 1, middle 2.
// Other buttons give -1, which callers must check before using it as an index.
int mouseButtonIndex(Uint8 b) { return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : -1; }

SDL_GameController* pad(void* p) { return static_cast<SDL_GameController*>(p); }
} // namespace

// The hints are set before the subsystems start, because SDL reads some of them only while
// initialising. A subsystem that fails to start does not stop construction: keyboard and mouse
// still work without a pad or a tilt sensor.
SdlInput::SdlInput(EngineCore& engine, std::function<bool(const SDL_Event&)> windowEvents) : engine_(engine), windowEvents_(std::move(windowEvents)) {
    // Touches are handled as touches (and mirrored as the mouse here), not synthesised by SDL.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The opposite direction must be off too: a mouse reported as a finger would come back through
    // the finger branch of handle and drive the mouse a second time.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Keeps a device's accelerometer out of the joystick list; tilt is read through the sensor API
    // instead.
    SDL_SetHint(SDL_HINT_ACCELEROMETER_AS_JOYSTICK, "0");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) log::warn("no game controllers: {}", SDL_GetError());
    // The first accelerometer that actually opens wins; one that fails to open leaves sensor_ null
    // and the loop tries the next.
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0) {
        for (int i = 0; i < SDL_NumSensors(); ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
                sensor_ = SDL_SensorOpen(i);
                if (sensor_) {
                    log::info("tilt from sensor '{}'", SDL_SensorGetDeviceName(i));
                    break;
                }
            }
    }
    openAnyController();
    // Only a starting value: handle also sets it to true on any finger event, which covers a touch
    // device not listed yet.
    engine_.input().setTouchScreen(SDL_GetNumTouchDevices() > 0);
}

// The loop tests controller_ after each attempt, so a pad that fails to open does not keep the
// next one from being tried.
void SdlInput::openAnyController() {
    for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i)
        if (SDL_IsGameController(i)) openController(i);
}

// Devices are closed while their subsystems are still running; quitting first would leave the
// handles dangling.
SdlInput::~SdlInput() {
    if (controller_) SDL_GameControllerClose(pad(controller_));
    if (sensor_) SDL_SensorClose(static_cast<SDL_Sensor*>(sensor_));
    SDL_QuitSubSystem(SDL_INIT_SENSOR);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
}

// Takes scancodes, so keys go by physical position and not by the keyboard layout. The range
// arithmetic needs Key to keep A to Z, Num1 to Num9 and F1 to F12 consecutive and in that order:
// scancode D is 3 past A and becomes Key::A + 3. Zero has its own case because SDL places it after
// 9.
Key SdlInput::keyOf(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<Key>(static_cast<int>(Key::Num1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (sc - SDL_SCANCODE_F1));
    switch (sc) {
    case SDL_SCANCODE_0: return Key::Num0;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Key::Return;
    case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT: return Key::RightShift;
    case SDL_SCANCODE_LCTRL: return Key::LeftCtrl;
    case SDL_SCANCODE_RCTRL: return Key::RightCtrl;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_GRAVE: return Key::Backquote;
    case SDL_SCANCODE_EQUALS:
    case SDL_SCANCODE_KP_PLUS: return Key::Plus;
    case SDL_SCANCODE_MINUS:
    case SDL_SCANCODE_KP_MINUS: return Key::Minus;
    default: return Key::None;
    }
}

// Scales by the ratio of engine screen to window size: with a window of 800 x 600 points and a
// screen of 1600 x 1200 pixels, (100, 50) becomes (200, 100).
Vec2 SdlInput::toScreen(float x, float y) const {
    // Mouse events come in window points; the engine's screen is in drawable pixels.
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    int ww = 0, wh = 0;
    if (w) SDL_GetWindowSize(w, &ww, &wh);
    const Screen& s = engine_.screen();
    // Without a current GL window, or with one of no size, the point passes through unscaled,
    // which also avoids dividing by zero.
    if (ww <= 0 || wh <= 0) return {x, y};
    return {x * static_cast<float>(s.width) / static_cast<float>(ww), y * static_cast<float>(s.height) / static_cast<float>(wh)};
}

// SDL gives finger positions as fractions of the window, so no window size is needed: (0.5, 0.25)
// on a 1280 x 720 screen is (640, 180).
Vec2 SdlInput::fingerToScreen(float nx, float ny) const {
    const Screen& s = engine_.screen();
    return {nx * static_cast<float>(s.width), ny * static_cast<float>(s.height)};
}

// Returns the finger's small id, assigning one on first sight. With ids 0, 1 and 2 down, lifting
// the second finger frees 1 and the next finger to land gets it.
int SdlInput::touchId(long long finger) {
    if (auto it = fingers_.find(finger); it != fingers_.end()) return it->second;
    // The lowest id not in use, as touch screens number fingers.
    int id = 0;
    // Each pass scans the whole map for one candidate. The break comes before the increment, so id
    // stays on the free number: with 0 and 2 taken, 0 fails, 1 is free and 1 is returned.
    for (bool used = true; used; ++id) {
        used = false;
        for (auto& [f, i] : fingers_)
            if (i == id) used = true;
        if (!used) break;
    }
    fingers_[finger] = id;
    return id;
}

// Takes a device index, not an instance id. One pad is used at a time, so a further one is ignored
// while controller_ is set.
void SdlInput::openController(int index) {
    if (controller_) return;
    controller_ = SDL_GameControllerOpen(index);
    if (!controller_) return;
    // Removal events carry the instance id, not the device index, so it is kept for matching them.
    controllerId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad(controller_)));
    log::info("game controller '{}'", SDL_GameControllerName(pad(controller_)));
    engine_.input().setPadConnected(true);
    // The pad's accelerometer is only a substitute for a missing device sensor; SDL returns 0 when
    // enabling succeeds.
    if (!sensor_ && SDL_GameControllerHasSensor(pad(controller_), SDL_SENSOR_ACCEL))
        controllerSensor_ = SDL_GameControllerSetSensorEnabled(pad(controller_), SDL_SENSOR_ACCEL, SDL_TRUE) == 0;
}

// Applies an event to the engine's input at once; pump decides whether that happens this frame or
// a later one.
void SdlInput::handle(const SDL_Event& e) {
    Input& in = engine_.input();
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const Key k = keyOf(e.key.keysym.scancode);
        if (k != Key::None) in.setKey(k, e.type == SDL_KEYDOWN);
        break;
    }
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        in.setMousePosition(toScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        const int b = mouseButtonIndex(e.button.button);
        // The position goes in before the button, so a press is seen where it happened and not at
        // the last motion.
        in.setMousePosition(toScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        if (b >= 0) in.setMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        // A flipped wheel reports reversed values; negating them gives the same sign for the same
        // turn on every system.
        in.addScroll(e.wheel.preciseY * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f));
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        in.setTouchScreen(true);
        const Vec2 p = fingerToScreen(e.tfinger.x, e.tfinger.y);
        const int id = touchId(static_cast<long long>(e.tfinger.fingerId));
        auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.id == id; });
        if (e.type == SDL_FINGERDOWN) {
            if (it == touches_.end()) {
                // push_back may move the vector's storage, so the iterator is taken again
                // afterwards.
                touches_.push_back({});
                it = touches_.end() - 1;
            }
            *it = Touch{id, p, Vec2(0), Touch::Phase::Began};
            // Only a landing finger can become primary. When the primary lifts while others are
            // down, none of those takes over the mouse; the next finger to land does.
            if (primaryFinger_ < 0) primaryFinger_ = static_cast<long long>(e.tfinger.fingerId);
        } else if (it != touches_.end()) {
            // Must run before position is overwritten. Several motions in one frame add up: x
            // going 100, 104, 110 gives 4 + 6 = 10.
            it->delta += p - it->position;
            it->position = p;
            // A touch that began this frame keeps Began through later motions, so its start is not
            // hidden by Moved.
            if (e.type == SDL_FINGERUP) it->phase = Touch::Phase::Ended;
            else if (it->phase != Touch::Phase::Began) it->phase = Touch::Phase::Moved;
        }
        // The first finger also drives the mouse: both GUIs and the mouse axes follow it.
        if (static_cast<long long>(e.tfinger.fingerId) == primaryFinger_) {
            in.setMousePosition(p);
            if (e.type == SDL_FINGERDOWN) in.setMouseButton(0, true);
            if (e.type == SDL_FINGERUP) {
                in.setMouseButton(0, false);
                primaryFinger_ = -1;
            }
        }
        // Done last, since the steps above still need the id. The touch itself stays in touches_
        // as Ended until the next beginFrame.
        if (e.type == SDL_FINGERUP) fingers_.erase(static_cast<long long>(e.tfinger.fingerId));
        break;
    }
    case SDL_CONTROLLERDEVICEADDED: openController(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (controller_ && e.cdevice.which == controllerId_) {
            SDL_GameControllerClose(pad(controller_));
            controller_ = nullptr;
            controllerId_ = -1;
            controllerSensor_ = false;
            in.setPadConnected(false);
            // pollControllers does nothing without a pad, so a stick or button held at unplugging
            // would otherwise stay held.
            for (int a = 0; a < static_cast<int>(PadAxis::Count); ++a) in.setPadAxis(static_cast<PadAxis>(a), 0);
            for (int b = 0; b < static_cast<int>(PadButton::Count); ++b) in.setPadButton(static_cast<PadButton>(b), false);
            log::info("game controller removed");
            openAnyController(); // a second pad still plugged in takes over
        }
        break;
    default: break;
    }
}

// Names the thing an event switches on or off: kind 1 is a key, 2 a mouse button, 3 a finger.
// Motion, wheel and unmapped keys give an empty Control, which pump never counts as a change.
SdlInput::Control SdlInput::controlOf(const SDL_Event& e) const {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // By engine key: two SDL keys (Return and keypad Enter) may be one engine key.
        if (const Key k = keyOf(e.key.keysym.scancode); k != Key::None) return {1, static_cast<long long>(k)};
        return {};
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) return {};
        if (const int b = mouseButtonIndex(e.button.button); b >= 0) return {2, b};
        return {};
    case SDL_FINGERDOWN:
    case SDL_FINGERUP: return {3, static_cast<long long>(e.tfinger.fingerId)};
    default: return {};
    }
}

// Compares the event with the input's present state, so it must be asked before handle applies the
// event.
bool SdlInput::changesState(const SDL_Event& e) const {
    const Control c = controlOf(e);
    const Input& in = engine_.input();
    switch (c.kind) {
    case 1: return in.key(static_cast<Key>(c.id)) != (e.type == SDL_KEYDOWN); // a key repeat changes nothing
    case 2: return in.mouseButton(static_cast<int>(c.id)) != (e.type == SDL_MOUSEBUTTONDOWN);
    case 3: return true; // a finger landing begins a touch, lifting it ends one
    default: return false;
    }
}

// Events of one channel keep their order among themselves. All pointer events share channel 1, so
// a motion cannot overtake a waiting press; each mapped key has its own channel, so one waiting
// key does not delay another. Channel 0 is never held back.
int SdlInput::orderChannel(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return 2 + static_cast<int>(keyOf(e.key.keysym.scancode));
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: return 1;
    default: return 0;
    }
}

// Lets a control change once per frame, so short taps are not lost. If Space goes down and up
// within one frame, the press is applied and the release waits for the next frame. A double tap in
// one frame is spread over four: down, up, down, up.
void SdlInput::pump(const SDL_Event& e) {
    const int channel = orderChannel(e);
    if (channel != 0 && deferred_.size() < kMaxDeferred) {
        // Behind an event of its channel that waits, or a second change of the same control.
        const bool behind = std::any_of(deferred_.begin(), deferred_.end(), [&](const SDL_Event& d) { return orderChannel(d) == channel; });
        const Control c = controlOf(e);
        const bool change = c.kind != 0 && changesState(e);
        if (behind || (change && changedThisFrame_.count(c))) {
            deferred_.push_back(e);
            return;
        }
        // Only a change applied now is marked; a deferred one is marked in the frame that applies
        // it.
        if (change) changedThisFrame_.insert(c);
    }
    handle(e);
}

void SdlInput::pollControllers() {
    if (!controller_) return;
    Input& in = engine_.input();
    SDL_GameController* c = pad(controller_);
    // SDL axes run from -32768 to 32767, so the lowest value divides to slightly below -1 and the
    // clamp brings it back.
    auto axis = [&](SDL_GameControllerAxis a) { return std::clamp(static_cast<float>(SDL_GameControllerGetAxis(c, a)) / 32767.0f, -1.0f, 1.0f); };
    in.setPadAxis(PadAxis::LeftX, axis(SDL_CONTROLLER_AXIS_LEFTX));
    in.setPadAxis(PadAxis::LeftY, axis(SDL_CONTROLLER_AXIS_LEFTY));
    in.setPadAxis(PadAxis::RightX, axis(SDL_CONTROLLER_AXIS_RIGHTX));
    in.setPadAxis(PadAxis::RightY, axis(SDL_CONTROLLER_AXIS_RIGHTY));
    in.setPadAxis(PadAxis::TriggerLeft, std::max(0.0f, axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)));
    in.setPadAxis(PadAxis::TriggerRight, std::max(0.0f, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)));
    static const std::pair<PadButton, SDL_GameControllerButton> kButtons[] = {
        {PadButton::South, SDL_CONTROLLER_BUTTON_A},
        {PadButton::East, SDL_CONTROLLER_BUTTON_B},
        {PadButton::West, SDL_CONTROLLER_BUTTON_X},
        {PadButton::North, SDL_CONTROLLER_BUTTON_Y},
        {PadButton::Back, SDL_CONTROLLER_BUTTON_BACK},
        {PadButton::Start, SDL_CONTROLLER_BUTTON_START},
        {PadButton::LeftShoulder, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
        {PadButton::RightShoulder, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
        {PadButton::DpadUp, SDL_CONTROLLER_BUTTON_DPAD_UP},
        {PadButton::DpadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {PadButton::DpadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
        {PadButton::DpadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    };
    // Every button is written each frame, pressed or not, so releases need no event.
    for (const auto& [ours, theirs] : kButtons) in.setPadButton(ours, SDL_GameControllerGetButton(c, theirs) != 0);
}

// A failed read leaves the last acceleration in place. The pad's sensor is consulted only when no
// device sensor is open.
void SdlInput::pollSensor() {
    float d[3] = {0, 0, 0};
    bool have = false;
    if (sensor_) have = SDL_SensorGetData(static_cast<SDL_Sensor*>(sensor_), d, 3) == 0;
    else if (controller_ && controllerSensor_) have = SDL_GameControllerGetSensorData(pad(controller_), SDL_SENSOR_ACCEL, d, 3) == 0;
    // SDL reports m/s^2 in device axes with the same orientation as ours; Input wants g.
    if (have) engine_.input().setAcceleration(Vec3(d[0], d[1], d[2]) / kGravity, true);
}

void SdlInput::beginFrame() {
    // Last frame's ended touches go; the rest stand still until an event moves them.
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(), [](const Touch& t) { return t.phase == Touch::Phase::Ended; }), touches_.end());
    for (Touch& t : touches_) {
        t.phase = Touch::Phase::Stationary;
        t.delta = Vec2(0);
    }
    // Held-back events first, then the new ones, each under the once-per-frame rule.
    changedThisFrame_.clear();
    std::vector<SDL_Event> waiting;
    // pump may push onto deferred_ during the loop, so the old queue is moved out first. Emptying
    // it also keeps its events from counting as behind themselves.
    waiting.swap(deferred_);
    for (const SDL_Event& e : waiting) pump(e);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // An event the window handler claims goes no further, so F11 and F12 presses it takes
        // never reach the engine's keys.
        if (windowEvents_ && windowEvents_(e)) continue;
        pump(e);
    }
    // Polled after the event loop, because SDL_PollEvent is what refreshes SDL's pad and sensor
    // state.
    pollControllers();
    pollSensor();
    // Leave touches set by others (the console, tests) alone while no finger is down here.
    if (!touches_.empty() || hadTouches_) engine_.input().setTouches(touches_);
    // Remembering this gives one more setTouches with an empty list after the last Ended touch is
    // dropped; without it the engine would keep that touch.
    hadTouches_ = !touches_.empty();
}

} // namespace rb
