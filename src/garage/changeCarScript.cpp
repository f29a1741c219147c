// Garage start-up, carousel, purchase flow, menus, options screen and language switch.
#include "garage/changeCarScript.h"

#include "garage/DesktopOptions.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/quality.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "platform/vehicle.h"

namespace rb {

namespace {
// An empty reference is skipped, so the handlers below can switch panels and buttons without
// testing whether the scene supplies each one.
void setActive(const Ref<GameObject>& o, bool on) {
    if (o) o->setActive(on);
}
// Changes only the first Text found under the object; further texts on the same panel keep their
// content.
void setFirstText(const Ref<GameObject>& o, const std::string& text) {
    if (!o) return;
    // Panels are often inactive when relabelled, so inactive children count too.
    if (Text* t = o->getComponentInChildren<Text>(true)) t->text = text;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// [Start-up]
// ---------------------------------------------------------------------------------------------

void changeCarScript::start() {
    // Defaults are written only for missing keys, so a returning player's choices survive. The
    // order matters near the end: the lock table has to be filled before InstantiateVehicle, which
    // reads it to choose between the buy and next buttons.
    Prefs& prefs = engine().prefs();
    PrefsBatch batch(prefs); // the defaults below land together
    // Testing for the key rather than for a zero balance keeps a player who has spent everything
    // from being given 100 coins again.
    if (!prefs.hasKey(keys::playerMoney.name)) prefs.setInt(keys::playerMoney.name, 100);
    playerMoney = keys::readCoins(prefs);
    showCoins();

    // GarageTurntable counts scaled time, so at a scale of 0 the jeep on show would stand still.
    engine().time().setTimeScale(1); // the driving scene may have left it at 0 while paused

    if (!prefs.hasKey(keys::isParticles.name)) prefs.setInt(keys::isParticles.name, 1);
    isParticles = prefs.getInt(keys::isParticles.name) == 1;
    particlesStyle.normal.background = isParticles ? activeTexture : inactiveTexture;

    if (!prefs.hasKey(keys::isDecalsOn.name)) prefs.setInt(keys::isDecalsOn.name, 0);
    isDecals = prefs.getInt(keys::isDecalsOn.name) == 1;
    decalsStyle.normal.background = isDecals ? activeTexture : inactiveTexture;

    scene = prefs.getInt(keys::scene.name);
    if (!prefs.hasKey(keys::scene.name)) prefs.setInt(keys::scene.name, 0);
    scene = prefs.getInt(keys::scene.name);
    // Only the first screen and the way back from driving are ever stored; the loading label and
    // the options screen (2, 3) are this scene's own states and must not open by themselves.
    if (scene != keys::sceneFirstScreen && scene != keys::sceneBackFromDriving) scene = keys::sceneFirstScreen;

    if (!prefs.hasKey(keys::language.name)) prefs.setInt(keys::language.name, 0);
    language = prefs.getInt(keys::language.name);
    if (language >= 0 && language < keys::languageCount) {
        ChangeLanguage(language);
    } else {
        // Shown in English, and the stored value is left as it is rather than overwritten.
        log::warn("garage: stored language {} is not known; showing English", language);
        // Calls relabel directly because ChangeLanguage would write English over the stored code.
        language = keys::languageEnglish;
        relabel(language);
    }

    // Entry 0 is left as declared. Keys count from 1 while the table counts from 0, so entry 1 is
    // read from carOpenKey(2). A missing key or a stored 0 means locked.
    for (size_t k = 1; k < carLocked.size(); ++k) {
        const std::string key = keys::carOpenKey(static_cast<int>(k) + 1);
        carLocked[k] = prefs.hasKey(key) && prefs.getInt(key) != 0 ? 0 : 1;
    }

    InstantiateVehicle();

    // The upper bound is exclusive, so each garage start stores a new 0, 1 or 2 in both keys.
    prefs.setInt(keys::isRain.name, engine().random().range(0, 3));
    prefs.setInt(keys::isDay.name, engine().random().range(0, 3));

    if (prefs.hasKey(keys::cameraFar.name)) cameraFar = prefs.getFloat(keys::cameraFar.name);
    // One key holds both flags, which are kept opposite: 0 means gyro, any other value buttons.
    // With no key stored, both flags keep the values they already have.
    if (prefs.hasKey(keys::isButtons.name)) {
        const int v = prefs.getInt(keys::isButtons.name);
        isButtons = v != 0;
        isGyro = v == 0;
    }
}

// ---------------------------------------------------------------------------------------------
// [Showroom]
// ---------------------------------------------------------------------------------------------

int changeCarScript::priceOf(int index) const {
    // An index outside the price table costs 0.
    return index >= 0 && index < static_cast<int>(carPrices.size()) ? carPrices[static_cast<size_t>(index)] : 0;
}

// An index outside the lock table counts as unlocked, so InstantiateVehicle offers the next button
// for it, not the buy button.
bool changeCarScript::lockedAt(int index) const {
    return index >= 0 && index < static_cast<int>(carLocked.size()) && carLocked[static_cast<size_t>(index)] == 1;
}

// Has to be called after each change of playerMoney; the label does not follow the number by
// itself.
void changeCarScript::showCoins() {
    if (playerMoneyText) playerMoneyText->text = "$" + std::to_string(playerMoney);
}

// Hidden while a purchase question is open and shown again by its answers. OnSureYesClick charges
// for whatever carIndex holds when it runs, so the choice should stay put in between.
void changeCarScript::showArrows(bool on) {
    setActive(buttonLeft, on);
    setActive(buttonRight, on);
    setActive(buttonBack, on);
}

// Rebuilds the showroom for carIndex: the jeep first, then the buttons that fit its lock state.
// The menu handlers also call it after closing a panel, because its second half brings back the
// buy button that OnBuyCarClick hid.
void changeCarScript::InstantiateVehicle() {
    // The old jeep goes at once, so two never stand on the same spot. Clearing the reference
    // matters when the new template is missing: RotateCar then finds it empty and skips it.
    if (GameObject* old = currentVhicle.get()) engine().scene().destroyNow(*old);
    currentVhicle.reset();
    const std::string path = keys::jeepTemplate(carIndex);
    if (engine().resources().exists(path)) {
        auto tpl = engine().resources().load(path);
        currentVhicle.reset(&engine().resources().instantiate(*tpl, transform().position(), transform().rotation()));
        // The jeep on show is a display piece: it turns with the turntable and ignores the driving keys.
        if (auto* body = currentVhicle->getComponent<Rigidbody>()) body->setIsKinematic(true);
        if (auto* controller = currentVhicle->getComponent<VehicleController>()) controller->controlEnabled = false;
    } else {
        log::error("garage: no jeep template '{}' for car index {}", path, carIndex);
    }
    // Runs even when no template was found, so the buttons still match carIndex.
    if (lockedAt(carIndex)) {
        setActive(buttonBuy, true);
        setActive(priceText, true);
        if (priceText)
            if (Text* t = priceText->getComponentInChildren<Text>(true)) t->text = "$" + std::to_string(priceOf(carIndex));
        setActive(buttonNext, false);
    } else {
        setActive(buttonBuy, false);
        setActive(priceText, false);
        setActive(buttonNext, true);
    }
}

void changeCarScript::OnChangeCarClick(int dec) {
    // Summed wide: a step from the console may be any int.
    const int64_t stepped = static_cast<int64_t>(carIndex) + dec;
    // Steps past an end are first cut to one place beyond it, then wrapped to the other end. With
    // 5 cars, index 4 and step 1 gives 5, then 0; index 0 and step -1 gives -1, then 4. A larger
    // step does not carry its remainder: index 3 and step 4 is cut to 5 and also lands on 0.
    carIndex = stepped < 0 ? -1 : stepped > carsCount - 1 ? carsCount : static_cast<int>(stepped);
    if (carIndex < 0) carIndex = carsCount - 1;
    else if (carIndex > carsCount - 1) carIndex = 0;
    // With carsCount 0 a step back wraps to -1, which must not reach the template path or the
    // stored index.
    if (carIndex < 0) carIndex = 0; // an empty showroom
    InstantiateVehicle();
}

void changeCarScript::OnBuyCarClick() {
    // Nothing is charged yet; this only chooses which panel to open. A balance equal to the price
    // is enough.
    const bool enough = playerMoney >= priceOf(carIndex);
    setActive(enough ? sureMenu : notEnoughMenu, true);
    showArrows(false);
    setActive(buttonBuy, false);
}

void changeCarScript::OnSureYesClick() {
    PrefsBatch batch(engine().prefs()); // the coins and the jeep are stored together or not at all
    // The price is widened before it is negated, so the sign change cannot overflow. With 500
    // coins and a price of 300, charged is 200.
    const int charged = keys::addCoins(playerMoney, -static_cast<int64_t>(priceOf(carIndex)));
    // The balance becomes what storeCoins returns, not what was asked for. In the same example, a
    // return of 500 differs from 200, so the jeep stays locked and the label still shows 500.
    playerMoney = keys::storeCoins(engine().prefs(), charged);
    showCoins();
    // The jeep is only bought once its price is saved as paid.
    const bool paid = playerMoney == charged;
    if (paid && carIndex >= 0 && carIndex < static_cast<int>(carLocked.size())) carLocked[static_cast<size_t>(carIndex)] = 0;
    // The key number is the index plus one, as in the loop in start, so index 2 is stored under
    // carOpenKey(3).
    if (paid) engine().prefs().setInt(keys::carOpenKey(carIndex + 1), 1);
    // Must follow the unlocking above, since it reads carLocked to replace the buy button with the
    // next button.
    InstantiateVehicle();
    showArrows(true);
    setActive(sureMenu, false);
}

void changeCarScript::OnSureNoClick() {
    showArrows(true);
    setActive(sureMenu, false);
    // The same jeep is built again for the sake of its buttons: OnBuyCarClick hid the buy button.
    InstantiateVehicle();
}

void changeCarScript::OnNotEnoughOkClick() {
    showArrows(true);
    setActive(notEnoughMenu, false);
    InstantiateVehicle();
}

void changeCarScript::OnNotEnoughBuyMoneyClick() {
    showArrows(true);
    setActive(notEnoughMenu, false);
    OnBuyMoneyClick();
}

// The ads component is found and called by name through the registry, so the garage needs none of
// its headers. The search takes the first active object that carries it.
void changeCarScript::OnBuyMoneyClick() {
    // The ads controller pays the reward through OnPurchaseSuccess; without one nothing happens.
    const ComponentType* ads = TypeRegistry::instance().find("AdsScript");
    if (!ads) return;
    Component* found = nullptr;
    engine().scene().visit([&](GameObject& o) {
        if (!o.activeInHierarchy()) return true;
        if (Component* c = o.getComponent(ads->name())) {
            found = c;
            return false;
        }
        return true;
    });
    if (found) callHandler(found->gameObject(), ads->name(), "ShowRewardedVideo", HandlerArg(10));
}

// As with a purchase, the balance shown is the one storeCoins returns. The panels stay as they are
// until OnPurchaseSuccessClick closes them.
void changeCarScript::OnPurchaseSuccess(int money) {
    playerMoney = keys::storeCoins(engine().prefs(), keys::addCoins(playerMoney, money));
    showCoins();
}

void changeCarScript::OnPurchaseSuccessClick() {
    setActive(purchaseSuccess, false);
    setActive(shopMenu, false);
    showArrows(true);
    InstantiateVehicle();
}

void changeCarScript::OnPurchaseFailed() { setActive(purchaseFailed, true); }

void changeCarScript::OnPurchaseFailedClick() {
    setActive(purchaseFailed, false);
    setActive(shopMenu, false);
    showArrows(true);
    InstantiateVehicle();
}

// One fixed step about the vertical axis. The disc and the jeep are separate objects and turn by
// the same amount, which keeps the jeep in place on the disc; GarageTurntable sets the pace.
void changeCarScript::RotateCar() {
    if (circle) circle->transform().rotate(Vec3(0, 1, 0));
    if (currentVhicle) currentVhicle->transform().rotate(Vec3(0, 1, 0));
}

void changeCarScript::Next() {
    // Stored before the load is requested, so the choice is already in the store when the next
    // scene starts.
    engine().prefs().setInt(keys::carIndex.name, carIndex);
    // State 2 makes onGui draw the loading label until the scene is replaced.
    scene = 2;
    isLoading = true;
    loading_ = engine().scenes().loadSceneAsync("landscape");
    loading_.setAllowSceneActivation(true);
}

void changeCarScript::Prev() { scene = 0; }

// ---------------------------------------------------------------------------------------------
// [Menus and language]
// ---------------------------------------------------------------------------------------------

void changeCarScript::OnPlayClick() {
    setActive(mainMenu, false);
    setActive(garageMenu, true);
}

void changeCarScript::OnBackClick() {
    setActive(mainMenu, true);
    setActive(garageMenu, false);
}

void changeCarScript::OnOptionsClick() {
    // State 3 hands the screen to drawOptions, and the reset below makes it open on its first page
    // each time.
    scene = 3;
    optionsPage_ = 0;
    setActive(mainMenu, false);
}

void changeCarScript::OnExitClick() { engine().scenes().quit(); }

void changeCarScript::OnEngClick() {
    engine().prefs().setInt(keys::language.name, 0);
    ChangeLanguage(0);
}

void changeCarScript::OnRusClick() {
    engine().prefs().setInt(keys::language.name, 1);
    ChangeLanguage(1);
}

// Returns a reference into the table, so the table must outlive its use. A code without an entry
// falls back to entry 0, with a warning given once per component; an empty table gives an empty
// string and no warning.
const std::string& changeCarScript::tr(const std::vector<std::string>& table, int lang) const {
    static const std::string empty;
    if (lang >= 0 && lang < static_cast<int>(table.size())) return table[static_cast<size_t>(lang)];
    if (table.empty()) return empty;
    // Drawn every frame: one line says it, thousands would fill the disk.
    if (!warnedShortTable_) {
        warnedShortTable_ = true;
        log::warn("garage: language {} is not in a language table of {} entries; showing entry 0", lang, table.size());
    }
    return table[0];
}

// Stores first, then labels with what the store holds. If 0 is stored and writing 1 fails, the
// value read back is 0 and the labels stay in English.
void changeCarScript::ChangeLanguage(int lang) {
    engine().prefs().setInt(keys::language.name, lang);
    // Shown as stored: a switch that could not be saved does not pretend it was.
    if (engine().prefs().hasKey(keys::language.name)) lang = engine().prefs().getInt(keys::language.name);
    relabel(lang);
}

void changeCarScript::relabel(int lang) {
    // The options screen and the loading label follow the switch at once, as the retained texts do.
    language = lang;
    setFirstText(buttonPlay, tr(freeride, lang));
    setFirstText(buttonOptions, tr(options, lang));
    setFirstText(buttonBack, tr(back, lang));
    setFirstText(buttonNext, tr(next, lang));
    setFirstText(sureMenu, tr(areYouSureText, lang));
    setFirstText(notEnoughMenu, tr(notEnoughText, lang));
}

// The arguments are the size of the virtual canvas, not of the screen. The matrix is left set, so
// whatever is drawn later in the pass uses this canvas too unless it sets its own.
void changeCarScript::AutoResize(float screenWidth, float screenHeight) {
    engine().gui().setMatrix(canvasScale(engine().screen().width, engine().screen().height, screenWidth, screenHeight));
}

// ---------------------------------------------------------------------------------------------
// [GUI pass]
// ---------------------------------------------------------------------------------------------

void changeCarScript::onGui() {
    if (scene == 2 && !isFreerideOpen) {
        AutoResize(480, 320);
        // The store gets 0 while the member stays 2, so the label keeps showing but the next
        // garage start opens on the first screen.
        engine().prefs().setInt(keys::scene.name, 0);
        engine().gui().label({190, 155, 100, 30}, tr(loadingText, language), &loadingStyle);
    }
    if (scene == 3 && !isFreerideOpen) {
        AutoResize(480, 320);
        engine().prefs().setInt(keys::scene.name, 0);
        drawOptions();
    }
}

// The way out of both option pages. The camera distance is stored here, on leaving, while the
// other choices are stored as they are pressed.
void changeCarScript::leaveOptions() {
    engine().prefs().setFloat(keys::cameraFar.name, cameraFar);
    scene = 0;
    optionsPage_ = 0;
    setActive(mainMenu, true);
}

void changeCarScript::drawOptions() {
    Gui& gui = engine().gui();
    // The second page (sound and display) sits beside the first; the back button leaves from both.
    DesktopOptions* second = gameObject().getComponent<DesktopOptions>();
    // Returning from this branch keeps the first page's controls from being drawn, and pressed,
    // beneath the second page.
    if (second && optionsPage_ == 1) {
        second->draw(buttons, language);
        if (gui.button({334, 285, 140, 30}, second->label(second->firstPageText, language), &buttons)) optionsPage_ = 0;
        // Belongs directly before the back button: Escape and pad B act on the button that
        // follows, so another one placed between would take them over.
        gui.markCancel();
        if (gui.button({6, 285, 70, 30}, tr(back, language), &buttons)) leaveOptions();
        return;
    }
    Quality& quality = engine().quality();
    Prefs& prefs = engine().prefs();
    // The chosen level is kept for the next start as well.
    const std::pair<int, const std::vector<std::string>*> levels[] = {{0, &lowText}, {3, &mediumText}, {4, &highText}};
    // The rows land at 10, 60 and 110, which leaves 160 free for the control toggles. A current
    // level of 1 or 2 matches none of the three, so no row appears chosen.
    float y = 10;
    for (const auto& [level, text] : levels) {
        // The toggle returns its state after the press, so the three act as a radio group:
        // pressing the chosen level returns false, the branch is skipped and the level stays.
        if (gui.toggle({170, y, 140, 40}, quality.level() == level, tr(*text, language), &buttons)) {
            quality.setLevel(level, true);
            prefs.setInt(keys::qualityLevel.name, level);
        }
        y += 50;
    }
    // Both flags change together so that exactly one is set after a press. The next toggle is
    // drawn later in the same pass and already sees isButtons cleared.
    if (gui.toggle({80, 160, 130, 40}, isGyro, tr(gyroText, language), &buttons)) {
        prefs.setInt(keys::isButtons.name, 0);
        isButtons = false;
        isGyro = true;
    }
    if (gui.toggle({260, 160, 130, 40}, isButtons, tr(buttonsText, language), &buttons)) {
        prefs.setInt(keys::isButtons.name, 1);
        isButtons = true;
        isGyro = false;
    }
    // Plain buttons rather than toggles: their on and off look comes from the style backgrounds
    // that the flip methods swap.
    if (gui.button({80, 220, 130, 40}, tr(particles, language), &particlesStyle)) flipParticles();
    if (gui.button({260, 220, 130, 40}, tr(decals, language), &decalsStyle)) flipDecals();
    // Takes effect on the next pass, since the page test above has already been made. Without a
    // DesktopOptions on the object the button is not drawn.
    if (second && gui.button({334, 285, 140, 30}, second->label(second->secondPageText, language), &buttons)) optionsPage_ = 1;
    gui.markCancel(); // Escape / pad B: back to the main menu
    if (gui.button({6, 285, 70, 30}, tr(back, language), &buttons)) {
        leaveOptions();
        return;
    }
}

// The stored value, the flag and the button's look must change together: start rebuilds the flag
// from the store, and the button has nothing but its style to show the state.
void changeCarScript::flipParticles() {
    Prefs& prefs = engine().prefs();
    if (isParticles) {
        prefs.setInt(keys::isParticles.name, 0);
        isParticles = false;
        particlesStyle.normal.background = inactiveTexture;
        particlesStyle.normal.textColor = {1, 1, 1, 1};
    } else {
        prefs.setInt(keys::isParticles.name, 1);
        isParticles = true;
        particlesStyle.normal.background = activeTexture;
        particlesStyle.normal.textColor = {0, 0, 0, 1};
    }
}

void changeCarScript::flipDecals() {
    Prefs& prefs = engine().prefs();
    if (isDecals) {
        prefs.setInt(keys::isDecalsOn.name, 0);
        isDecals = false;
        decalsStyle.normal.background = inactiveTexture;
    } else {
        prefs.setInt(keys::isDecalsOn.name, 1);
        isDecals = true;
        decalsStyle.normal.background = activeTexture;
    }
}

// ---------------------------------------------------------------------------------------------
// [Turntable]
// ---------------------------------------------------------------------------------------------

void GarageTurntable::update() {
    if (!garage) return;
    // Fractions of a step carry over between frames, so the speed does not depend on the frame
    // rate. At 50 steps a second and 0.016 s a frame, the first frame reaches 0.8 and does
    // nothing; the second reaches 1.6, turns once and keeps 0.6.
    pending_ += engine().time().deltaTime() * stepsPerSecond;
    // At most four steps a frame, so a long frame cannot make the jeep jump far round.
    for (int i = 0; i < 4 && pending_ >= 1; ++i) {
        garage->RotateCar();
        pending_ -= 1;
    }
    // Drops a backlog the cap left over. At 50 steps a second, a frame of 0.5 s owes 25 steps:
    // four are made and the other 21 are forgotten, where keeping them would spin the table fast
    // for several frames.
    if (pending_ > 1) pending_ = 0;
}

} // namespace rb
