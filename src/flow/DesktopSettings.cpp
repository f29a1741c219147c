// Stored desktop options to the mixer and the display; the FPS counter, measured over half seconds.
#include "flow/DesktopSettings.h"

#include "platform/audio.h"
#include "platform/display.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/time.h"

#include <cmath>
#include <set>

namespace rb {

namespace {

// One log line per key and run for a stored value that cannot be used.
void warnOnce(std::string_view key, const std::string& message) {
    // Static, so the keys already reported outlive any one settings component and stay known
    // across scene changes.
    static std::set<std::string, std::less<>> warned;
    // insert reports true just for a key not yet in the set. Two different bad values under one
    // key therefore log the first message and drop the second.
    if (warned.insert(std::string(key)).second) log::warn("settings: {}", message);
}

// Reads one volume without writing anything back, so a bad stored value stays in the prefs. The
// key must carry a default, since it is dereferenced before anything else is looked at.
float storedVolume(const Prefs& prefs, const keys::FloatKey& key) {
    const float fallback = *key.defaultValue;
    // An absent key is normal on a first run, so it gives the default with no warning.
    if (!prefs.hasKey(key.name)) return fallback;
    const float v = prefs.getFloat(key.name);
    // NaN compares false with both limits and would slip through them, hence the isfinite test.
    // The limits themselves are accepted.
    if (!std::isfinite(v) || v < keys::volumeMin || v > keys::volumeMax) {
        warnOnce(key.name, fmt::format("stored {} {} is outside {}..{}; using {}", key.name, v, keys::volumeMin, keys::volumeMax, fallback));
        return fallback;
    }
    return v;
}

// Same pattern as storedVolume, for an on/off option whose key must also have a default.
bool storedFlag(const Prefs& prefs, const keys::IntKey& key) {
    const int fallback = *key.defaultValue;
    if (!prefs.hasKey(key.name)) return fallback == keys::flagOn;
    const int v = prefs.getInt(key.name);
    // Strict on purpose: a stored 2 is not taken as "on" but warned about and replaced by the
    // default.
    if (v != keys::flagOff && v != keys::flagOn) {
        warnOnce(key.name, fmt::format("stored {} {} is neither 0 nor 1; using {}", key.name, v, fallback));
        return fallback == keys::flagOn;
    }
    return v == keys::flagOn;
}

} // namespace

// Volumes go out at every start. The display is touched at the first start alone, because the flag
// lives in the display and outlasts this component.
void DesktopSettings::start() {
    applyVolumes();
    if (engine().hasDisplay() && !engine().display().settingsApplied && !engine().display().pinned) applyDisplay();
    // Set even when the display is pinned, so the first start settles the matter for later scenes
    // too.
    if (engine().hasDisplay()) engine().display().settingsApplied = true;
}

// Ignores both settingsApplied and pinned: an explicit call applies the stored display options
// again.
void DesktopSettings::Apply() {
    applyVolumes();
    if (engine().hasDisplay()) applyDisplay();
}

void DesktopSettings::applyVolumes() {
    if (!engine().hasAudio()) return;
    const Prefs& prefs = engine().prefs();
    engine().audio().setBusVolume(AudioBus::Music, storedVolume(prefs, keys::musicVolume));
    engine().audio().setBusVolume(AudioBus::Effects, storedVolume(prefs, keys::effectsVolume));
}

// The caller must have checked hasDisplay. Each option is compared with the current state first,
// so reapplying unchanged settings causes no mode switch.
void DesktopSettings::applyDisplay() {
    const Prefs& prefs = engine().prefs();
    Display& display = engine().display();
    const bool fullscreen = storedFlag(prefs, keys::isFullscreen);
    // The setter runs only when the state differs, and the warning needs it to return false as
    // well. The message then asks the display again for the state it really kept.
    if (display.fullscreen() != fullscreen && !display.setFullscreen(fullscreen))
        log::warn("settings: the display refused {}; staying {}", fullscreen ? "fullscreen" : "a window",
                  display.fullscreen() ? "fullscreen" : "in a window");
    // A size needs both halves; with just one of them stored, the window is left as it is.
    if (prefs.hasKey(keys::screenWidth.name) && prefs.hasKey(keys::screenHeight.name)) {
        const DisplayMode want{prefs.getInt(keys::screenWidth.name), prefs.getInt(keys::screenHeight.name)};
        // Taken after the fullscreen switch and before setSize, so the messages name the size that
        // is kept.
        const DisplayMode now = display.size();
        // Tested before the comparison with the current size, so a size that is not offered is
        // reported even if it happens to be in use.
        if (!display.offers(want))
            warnOnce(keys::screenWidth.name,
                     fmt::format("stored size {}x{} is not offered by the display; keeping {}x{}", want.width, want.height, now.width, now.height));
        else if (want != now && !display.setSize(want))
            log::warn("settings: the display refused {}x{}; keeping {}x{}", want.width, want.height, now.width, now.height);
    }
    const bool vsync = storedFlag(prefs, keys::isVsync);
    // A refusal is logged once by the display; the wish stays stored and shown.
    if (display.vsync() != vsync) display.setVsync(vsync);
}

// Counts frames against unscaled time, so a paused or slowed game does not distort the rate.
void DesktopSettings::update() {
    frames_ += 1;
    window_ += engine().time().unscaledDeltaTime();
    // At 0.2 s a frame the window closes on the third frame, at 0.6 s, and gives 3 / 0.6 = 5.
    // Dividing by the real length rather than 0.5 keeps slow frames honest. Until the first window
    // closes the counter shows 0.
    if (window_ >= 0.5f) {
        fps_ = frames_ / window_;
        frames_ = window_ = 0;
    }
}

// The option is read on each draw, so switching it takes effect without a call to Apply.
void DesktopSettings::onGui() {
    if (engine().prefs().getInt(keys::isShowFps.name) != keys::flagOn) return;
    if (!styleReady_) {
        style_.fontSize = 9;
        style_.alignment = TextAnchor::MiddleCenter;
        style_.normal.textColor = {1, 1, 0.4f, 1};
        styleReady_ = true;
    }
    const int language = engine().prefs().getInt(keys::language.name);
    // Gives the reference below something lasting to bind to when the table is empty.
    static const std::string none;
    // A language outside the table falls back to the first entry: with two entries, 1 picks the
    // second and 5 picks the first.
    const std::string& unit = language >= 0 && language < static_cast<int>(fpsText.size()) ? fpsText[static_cast<size_t>(language)]
                              : fpsText.empty()                                            ? none
                                                                                           : fpsText[0];
    Gui& gui = engine().gui();
    gui.setMatrix(canvasScale(engine().screen().width, engine().screen().height, 480, 320));
    // The top left corner, above the driving scene's fuel panel and clear of the menus.
    gui.box({1, 1, 56, 13}, "");
    gui.label({1, 1, 56, 13}, std::to_string(static_cast<int>(std::lround(fps_))) + " " + unit, &style_);
}

} // namespace rb
