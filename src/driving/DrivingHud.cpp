// HUD speed, gear and clock; the local coin shop; saving the share view as a picture.
#include "driving/DrivingHud.h"

#include "driving/mainSceneScript.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/user_dirs.h"
#include "platform/vehicle.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace rb {

namespace {
// Refreshes the driving HUD every frame from the scene controller's state, and carries out the
// actions of the coin shop and the share button. The HUD and the shop hold a reference to the
// controller's object and look the controller up on each call; a null result makes them skip the
// work that needs it. The shop never changes the balance itself but reports to the controller,
// which owns the coins. Texts come from tables indexed by the controller's language.
mainSceneScript* controllerOf(const Ref<GameObject>& main) { return main ? main->getComponent<mainSceneScript>() : nullptr; }

// Returns a reference, so the empty result has to be a static. A table with one entry serves every
// language: index 1 or a negative index falls back to entry 0.
const std::string& pick(const std::vector<std::string>& table, int language) {
    static const std::string empty;
    if (language >= 0 && language < static_cast<int>(table.size())) return table[static_cast<size_t>(language)];
    return table.empty() ? empty : table[0];
}

// Minutes, seconds and hundredths: 75.5 gives whole = 75 and prints "1:15.50".
std::string clock(float seconds) {
    if (seconds < 0) seconds = 0;
    const int whole = static_cast<int>(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d.%02d", whole / 60, whole % 60, static_cast<int>(std::lround((seconds - whole) * 100)) % 100);
    return buf;
}
} // namespace

void DrivingHud::start() {
    // Touch pedals only when on-screen buttons are the chosen controls (the default); tilt steers otherwise.
    Prefs& prefs = engine().prefs();
    // A missing setting counts as buttons chosen. It is read once here, so a later change shows
    // only after the next start.
    buttonsChosen_ = !prefs.hasKey(keys::isButtons.name) || prefs.getInt(keys::isButtons.name) != 0;
    showTouchControls();
}

void DrivingHud::showTouchControls() {
    // A keyboard or pad player never needs them: they show on a touch screen or once touch is used.
    const Input& in = engine().input();
    // touchSeen can become true in the middle of a run, which is why update repeats this test
    // every frame.
    const bool show = buttonsChosen_ && (in.hasTouchScreen() || in.touchSeen());
    if (touchControls && touchControls->activeSelf() != show) touchControls->setActive(show);
}

void DrivingHud::update() {
    showTouchControls();
    mainSceneScript* m = controllerOf(main);
    if (!m) return;
    VehicleController* v = m->currentVhicle ? m->currentVhicle->getComponent<VehicleController>() : nullptr;
    if (v) {
        // The absolute value keeps reversing from showing a minus: -12.6 is displayed as 13.
        if (speedText) speedText->text = std::to_string(static_cast<int>(std::lround(std::fabs(v->speedKPH())))) + " " + pick(speedUnit, m->language);
        if (gearText) {
            const int g = v->gear();
            // Only forward gears get the low-range mark: gear 2 with a multiplier of 2 reads "2
            // L", while reverse stays "R".
            gearText->text = g < 0 ? "R" : g == 0 ? "N" : std::to_string(g) + (v->lowRangeMultiplier > 1 ? " L" : "");
        }
    }
    // A loss is tested first because it also sets isGameOver. After a win no branch applies, so
    // the last clock reading stays on screen.
    if (timeText) {
        if (m->isLoose) timeText->text = pick(timeUpText, m->language);
        else if (m->startTime != 0 && !m->isGameOver) timeText->text = clock(m->gameTime);
        else if (!m->isWin) timeText->text.clear();
    }
    if (lostMenu && m->isLoose && !lostMenu->activeSelf()) lostMenu->setActive(true);
}

void CoinShop::Buy(int coins) {
    if (mainSceneScript* m = controllerOf(main)) m->OnPurchaseSuccess(coins);
}

void CoinShop::Cancel() {
    if (mainSceneScript* m = controllerOf(main)) m->OnPurchaseFailed();
}

void ShareButton::Save() {
    namespace fs = std::filesystem;
    const mainSceneScript* m = engine().scene().findObjectOfType<mainSceneScript>();
    const int language = m ? m->language : 0;
    const fs::path dir = screenshotFolder();
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    const fs::path file = dir / (std::string("ridgeback-") + stamp + ".png");
    // An empty error string means success; both the log and the text shown to the player depend on
    // that.
    std::string error = engine().hasGraphics() ? engine().graphics().saveScreenshot(file.string()) : "no screen to capture";
    if (error.empty()) log::info("share view saved to {}", file.string());
    else log::warn("share view not saved to {}: {}", file.string(), error);
    if (pathText) pathText->text = error.empty() ? pick(savedText, language) + " " + file.string() : pick(failedText, language);
}

} // namespace rb
