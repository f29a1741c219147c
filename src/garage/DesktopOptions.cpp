// Second options page: each control changes the mixer or the display through the engine at once
// and stores the new value; the display's answer decides whether a size is kept.
#include "garage/DesktopOptions.h"

#include "platform/audio.h"
#include "platform/display.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/math.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {
std::string sizeText(DisplayMode m) { return std::to_string(m.width) + " × " + std::to_string(m.height); }
} // namespace

const std::string& DesktopOptions::tr(const std::vector<std::string>& table) const {
    static const std::string empty;
    if (language_ >= 0 && language_ < static_cast<int>(table.size())) return table[static_cast<size_t>(language_)];
    return table.empty() ? empty : table[0];
}

std::string DesktopOptions::onOff(bool on) const { return tr(on ? onText : offText); }

void DesktopOptions::changeVolume(int bus, int steps) {
    if (!engine().hasAudio()) return;
    const AudioBus b = bus == 0 ? AudioBus::Music : AudioBus::Effects;
    const keys::FloatKey& key = bus == 0 ? keys::musicVolume : keys::effectsVolume;
    // Whole tenths, so repeated presses land on 0 and 1 exactly.
    const float tenths = roundHalfEven(engine().audio().busVolume(b) / keys::volumeStep) + static_cast<float>(steps);
    const float v = std::clamp(tenths * keys::volumeStep, keys::volumeMin, keys::volumeMax);
    engine().audio().setBusVolume(b, v);
    engine().prefs().setFloat(key.name, v);
}

void DesktopOptions::ChangeMusicVolume(int steps) { changeVolume(0, steps); }
void DesktopOptions::ChangeEffectsVolume(int steps) { changeVolume(1, steps); }

void DesktopOptions::ChangeSize(int steps) {
    if (!engine().hasDisplay() || steps == 0) return;
    Display& d = engine().display();
    const std::vector<DisplayMode> modes = d.modes(); // largest first
    if (modes.empty()) return;
    const DisplayMode now = d.size();
    // Where the present size sits in the list (between two entries when the window was resized by hand).
    int at = static_cast<int>(modes.size());
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i].width * modes[i].height <= now.width * now.height) {
            at = static_cast<int>(i);
            break;
        }
    const bool onList = at < static_cast<int>(modes.size()) && modes[static_cast<size_t>(at)] == now;
    int next = steps > 0 ? at - steps : at - steps - (onList ? 0 : 1);
    next = std::clamp(next, 0, static_cast<int>(modes.size()) - 1);
    const DisplayMode want = modes[static_cast<size_t>(next)];
    if (want == now) return;
    if (!d.setSize(want)) {
        log::warn("options: the display refused {}x{}; keeping {}x{}", want.width, want.height, now.width, now.height);
        status_ = tr(refusedText) + " " + sizeText(want);
        return;
    }
    status_.clear();
    engine().prefs().setInt(keys::screenWidth.name, want.width);
    engine().prefs().setInt(keys::screenHeight.name, want.height);
}

void DesktopOptions::ToggleFullscreen() {
    if (!engine().hasDisplay()) return;
    Display& d = engine().display();
    const bool want = !d.fullscreen();
    if (!d.setFullscreen(want)) {
        log::warn("options: the display refused {}", want ? "fullscreen" : "a window");
        status_ = tr(refusedText) + " " + tr(fullscreenText);
        return;
    }
    status_.clear();
    engine().prefs().setInt(keys::isFullscreen.name, want ? keys::flagOn : keys::flagOff);
}

void DesktopOptions::ToggleVsync() {
    if (!engine().hasDisplay()) return;
    Display& d = engine().display();
    const bool want = !d.vsync();
    // The wish is kept even when this driver cannot sync (another session's may); the display
    // logs a refusal once.
    d.setVsync(want);
    engine().prefs().setInt(keys::isVsync.name, want ? keys::flagOn : keys::flagOff);
}

void DesktopOptions::ToggleFps() {
    Prefs& prefs = engine().prefs();
    prefs.setInt(keys::isShowFps.name, prefs.getInt(keys::isShowFps.name) == keys::flagOn ? keys::flagOff : keys::flagOn);
}

void DesktopOptions::draw(const GuiStyle& style, int language) {
    language_ = language;
    if (!stylesReady_) {
        label_.alignment = TextAnchor::MiddleLeft;
        label_.normal.textColor = {1, 1, 1, 1};
        label_.fontSize = 13;
        value_ = label_;
        value_.alignment = TextAnchor::MiddleCenter;
        stylesReady_ = true;
    }
    Gui& gui = engine().gui();
    const bool audio = engine().hasAudio(), display = engine().hasDisplay();
    auto percent = [&](AudioBus b) {
        return std::to_string(static_cast<int>(roundHalfEven((audio ? engine().audio().busVolume(b) : 0) * 100))) + " %";
    };
    // A dark backdrop keeps the rows readable over the showroom; rows: a label, then - value +.
    gui.box({40, 48, 400, 228}, ""); // below the coin panel
    auto stepper = [&](float y, const std::string& label, const std::string& value, auto&& change) {
        gui.label({56, y, 140, 34}, label, &label_);
        if (gui.button({196, y, 44, 34}, "-", &style)) change(-1);
        gui.label({240, y, 136, 34}, value, &value_);
        if (gui.button({376, y, 44, 34}, "+", &style)) change(1);
    };
    stepper(54, tr(musicText), percent(AudioBus::Music), [&](int s) { ChangeMusicVolume(s); });
    stepper(92, tr(effectsText), percent(AudioBus::Effects), [&](int s) { ChangeEffectsVolume(s); });
    const bool fullscreen = display && engine().display().fullscreen();
    if (gui.toggle({120, 132, 240, 34}, fullscreen, tr(fullscreenText) + ": " + onOff(fullscreen), &style) != fullscreen) ToggleFullscreen();
    const DisplayMode size = display ? engine().display().size() : DisplayMode{};
    stepper(172, tr(fullscreen ? resolutionText : windowSizeText), sizeText(size), [&](int s) { ChangeSize(s); });
    // The pill's rounded ends take a share of its width: the text keeps inside its straight part
    // (set smaller where it would not fit, as "Вертик. синхр.: вкл" would).
    GuiStyle pill = style;
    pill.padding = 18;
    const bool vsync = display && engine().display().vsync();
    if (gui.toggle({46, 212, 192, 34}, vsync, tr(vsyncText) + ": " + onOff(vsync), &pill) != vsync) ToggleVsync();
    const bool fps = engine().prefs().getInt(keys::isShowFps.name) == keys::flagOn;
    if (gui.toggle({242, 212, 192, 34}, fps, tr(fpsText) + ": " + onOff(fps), &pill) != fps) ToggleFps();
    if (!status_.empty()) gui.label({56, 248, 368, 26}, status_, &value_);
    else if (vsync && engine().display().swapInterval() == 0) gui.label({56, 248, 368, 26}, tr(vsyncUnavailableText), &value_);
}

} // namespace rb
