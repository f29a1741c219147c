// Driving scene controller: creation, start, per-frame and per-physics-step work, and handlers.
#include "driving/mainSceneScript.h"

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/orbit_camera.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

#include <algorithm>

namespace rb {

namespace {
// Runs a driving scene from the spawning of the car to the win or the loss. Creation loads the
// stored car and coins, spawns the car and points the cameras at it; after that the recurring
// methods watch damage, the clock, a stuck car and the fuel. Button handlers mostly set flags such
// as isPaused, isEnterGasStation and isFuelOver, and the recurring methods turn those flags into
// panels and blocked controls. Car state and the camera rig are reached by component and field
// name, so the strings here must match the registered ones. Coin changes are written to the
// preferences at once.
constexpr int kRepairPrice = 100;
// An absolute height, not an offset from the car: the minimap camera follows only the car's x and
// z.
constexpr float kMiniMapHeight = 300;
// The shop panel is opened and closed by moving it between these two positions; it is not switched
// on or off.
const Vec3 kShopOnScreen{0, 50, 0};
const Vec3 kShopOffScreen{0, 1850, 0};
} // namespace

// ---------------------------------------------------------------------------------------------
// [Car access]
// ---------------------------------------------------------------------------------------------

mainSceneScript::CarState mainSceneScript::car() {
    // Bound once per car: looked up again only when `currentVhicle` holds another object.
    GameObject* v = currentVhicle.get();
    // The component is checked as well as the car. A car without CarControl, or one whose
    // component reference has gone empty, is therefore looked up again on every call.
    if (v && boundCar_.get() == v && boundCarState_) return carState_;
    // The old state is cleared before the lookup, so an early return can't leave pointers into the
    // previous car.
    boundCar_.reset(v);
    carState_ = CarState{};
    boundCarState_.reset();
    CarState& s = carState_;
    if (!v) return s;
    Component* c = v->getComponent("CarControl");
    if (!c) return s;
    boundCarState_.reset(c);
    // These are pointers into the component, not copies. Writing through them, as the refuel and
    // the repair do, changes the car itself, and they must not be kept longer than the component
    // lives.
    s.fuelCount = fieldOf<float>(*c, "fuelCount");
    s.hitPoints = fieldOf<float>(*c, "hitPoints");
    s.isAlife = fieldOf<bool>(*c, "isAlife");
    s.isStart = fieldOf<bool>(*c, "isStart");
    s.isFinish = fieldOf<bool>(*c, "isFinish");
    s.carIndex = fieldOf<int>(*c, "carIndex");
    s.fire = fieldOf<Ref<GameObject>>(*c, "fire");
    s.smoke = fieldOf<Ref<GameObject>>(*c, "smoke");
    return s;
}

Component* mainSceneScript::cameraRig() { return camera ? camera->getComponent("CarCameras") : nullptr; }

VehicleController* mainSceneScript::controller() { return currentVhicle ? currentVhicle->getComponent<VehicleController>() : nullptr; }

// An unknown language falls back to entry 0, and an empty table gives an empty string. The static
// makes it possible to return that by reference.
const std::string& mainSceneScript::tr(const std::vector<std::string>& table) const {
    static const std::string empty;
    if (language >= 0 && language < static_cast<int>(table.size())) return table[static_cast<size_t>(language)];
    return table.empty() ? empty : table[0];
}

// ---------------------------------------------------------------------------------------------
// [Creation and start]
// ---------------------------------------------------------------------------------------------

void mainSceneScript::awake() {
    Prefs& prefs = engine().prefs();
    // The pause menu holds the time scale at 0, so a new scene sets it back to 1 instead of
    // relying on how the last one ended.
    engine().time().setTimeScale(1);
    PrefsBatch batch(prefs); // the defaults below land together
    if (!prefs.hasKey(keys::carIndex.name)) prefs.setInt(keys::carIndex.name, 0);
    currentVehicleIndex = prefs.getInt(keys::carIndex.name);
    // A new player starts with 100 coins, exactly the price of one repair.
    if (!prefs.hasKey(keys::playerMoney.name)) prefs.setInt(keys::playerMoney.name, 100);
    playerMoney = keys::readCoins(prefs);

    // The reference has to be taken before the compass is switched off, because a lookup by name
    // finds only active objects.
    compas.reset(engine().scene().find("compas"));
    if (compas) compas->setActive(false);

    // Needs currentVehicleIndex from above, and has to come before the camera setup below, which
    // uses the spawned car.
    spawnVehicle();

    if (prefs.getInt(keys::isParticles.name) == 0) {
        switchOffAll("GrassParticles");
        switchOffAll("SnowParticles");
    }

    if (camera && currentVhicle) {
        Transform& carT = currentVhicle->transform();
        camera->transform().setPosition(carT.position());
        if (Component* rig = cameraRig())
            if (auto* target = fieldOf<Ref<Transform>>(*rig, "target")) target->reset(&carT);
        // The orbit camera gets the car as well, so whichever of the two cameras is enabled has a
        // target.
        if (auto* orbit = camera->getComponent<DragOrbitCamera>()) orbit->target.reset(&carT);
        camera->transform().setPosition(carT.position());
    }
}

void mainSceneScript::spawnVehicle() {
    // Without a spawn point the scene goes on with no car, which is why the other methods test
    // currentVhicle or the component they get from it.
    if (playerResps.empty() || !playerResps[0]) {
        log::error("mainSceneScript: no player spawn point");
        return;
    }
    std::string path = keys::jeepTemplate(currentVehicleIndex);
    if (currentVehicleIndex < 0 || currentVehicleIndex > keys::maxCarIndex || !engine().resources().exists(path)) {
        // A stored index from another version of the game, or a damaged store: drive the first jeep.
        log::warn("mainSceneScript: no jeep template '{}' for stored carIndex {}; using jeep 0", path, currentVehicleIndex);
        // Only the value in memory is corrected; the stored index is left as it was.
        currentVehicleIndex = 0;
        path = keys::jeepTemplate(0);
    }
    Transform& spawn = playerResps[0]->transform();
    auto tpl = engine().resources().load(path);
    currentVhicle.reset(&engine().resources().instantiate(*tpl, spawn.position(), spawn.rotation()));
}

void mainSceneScript::switchOffAll(const char* name) {
    // Look-ups by name only see active objects, so each pass finds the next one still on.
    while (GameObject* o = engine().scene().find(name)) o->setActive(false);
}

void mainSceneScript::start() {
    Prefs& prefs = engine().prefs();
    if (!prefs.hasKey(keys::language.name)) prefs.setInt(keys::language.name, 0);
    language = prefs.getInt(keys::language.name);
    if (language < 0 || language > 1) {
        log::warn("mainSceneScript: stored language {} is not known; using English", language);
        language = 0;
    }
    // The language is fixed for the whole scene from here on, so these texts are written once,
    // before the panels are hidden. FuelController shows the panels later.
    if (fuelOverMenu) {
        if (Text* t = fuelOverMenu->getComponentInChildren<Text>(true)) t->text = tr(fuelOverText);
        fuelOverMenu->setActive(false);
    }
    if (gasStationMenu) {
        if (Text* t = gasStationMenu->getComponentInChildren<Text>(true)) t->text = tr(gasStationText);
        gasStationMenu->setActive(false);
    }
}

// ---------------------------------------------------------------------------------------------
// [Every frame]
// ---------------------------------------------------------------------------------------------

void mainSceneScript::update() {
    getCarAlife();
    startFinish();
    watchForRecovery();
    if (isInProgress && compas && compasTarget) compas->transform().lookAt(compasTarget->transform().position());
}

// Repeats every frame while the car is wrecked, so the controls stay blocked and the repair panel
// comes back until a repair sets isAlife again.
void mainSceneScript::getCarAlife() {
    CarState c = car();
    if (!c.valid() || *c.isAlife) return;
    if (VehicleController* v = controller()) v->controlEnabled = false;
    if (repairMenu) repairMenu->setActive(true);
}

void mainSceneScript::setHandbrake(float value) {
    if (VehicleController* v = controller()) v->handbrakeInput = value;
}

void mainSceneScript::startFinish() {
    CarState c = car();
    if (!c.valid()) return;
    const float now = engine().time().time();
    if (*c.isStart && !*c.isFinish) {
        // A startTime of 0 means the clock has not started yet.
        if (startTime == 0) startTime = now;
        // Time left, rounded to hundredths: with timeToWin 60, a start at 10 and now at 12.344,
        // 57.656 becomes 57.66. Once isFinish is set this no longer runs, so gameTime keeps the
        // finishing time.
        gameTime = roundHalfEven(100.0f * (timeToWin - (now - startTime))) / 100.0f;
    }
    // isGameOver makes this happen once and rules out a win after a loss. Finishing with exactly 0
    // left still wins.
    if (*c.isFinish && !isGameOver && gameTime >= 0) {
        isWin = true;
        isGameOver = true;
        setHandbrake(1);
        isEnableControls = false;
        // The field nextTrack holds the name of a preference key, so each scene chooses which
        // track its win is recorded for.
        engine().prefs().setInt(nextTrack, keys::nextTrackWon);
        if (youWinMenu) youWinMenu->setActive(true);
        // The panel is on now, so look-ups by name can see its texts.
        const std::pair<const char*, const std::vector<std::string>*> labels[] = {
            {"GarageText", &garageText}, {"ShareText", &shareText}, {"YouWinText", &youWinText}};
        for (const auto& [name, table] : labels)
            if (GameObject* o = engine().scene().find(name))
                if (Text* t = o->getComponent<Text>()) t->text = tr(*table);
    }
    // Zero is not yet a loss. The block repeats each frame while the time is negative, which keeps
    // the handbrake on.
    if (gameTime < 0) {
        isLoose = true;
        isGameOver = true;
        setHandbrake(1);
        isEnableControls = false;
    }
}

// A car on its side or roof stays there (no force rights it); the player sets it back with the
// recover button, which shows after a second tipped over or `recoverAfter` seconds without moving
// (the driving keys' R and the pad's d-pad up call the same handler).
void mainSceneScript::watchForRecovery() {
    const float now = engine().time().time();
    bool show = false;
    if (GameObject* v = currentVhicle.get()) {
        const Vec3 p = v->transform().position();
        // The distance is measured from the last anchor point, not from the previous frame, so
        // wheels spinning or a car rocking within 1.5 units still counts as standing still. A
        // negative stillSince_ means that no anchor is set.
        if (stillSince_ < 0 || glm::length(p - stillAt_) > 1.5f) {
            stillAt_ = p;
            stillSince_ = now;
        }
        // The height of the car's up vector is the cosine of its tilt, so below 0.5 means leaning
        // more than 60 degrees.
        const bool tipped = v->transform().up().y < 0.5f;
        // One upright frame clears the timer: the second on its side has to be unbroken.
        if (!tipped) tippedSince_ = -1;
        else if (tippedSince_ < 0) tippedSince_ = now;
        show = (tipped && now - tippedSince_ > 1.0f) || now - stillSince_ > recoverAfter;
    }
    // A pause hides the button but leaves both timers alone. recoverShown_ is kept even when no
    // button is assigned.
    recoverShown_ = show && !isPaused;
    if (recoverButton && recoverButton->activeSelf() != recoverShown_) recoverButton->setActive(recoverShown_);
}

void mainSceneScript::OnRecoverClick() {
    GameObject* v = currentVhicle.get();
    if (!v) return;
    Transform& t = v->transform();
    // Facing the same way: the heading of the car's nose, or of its roof when the nose points
    // straight up or down.
    Vec3 ahead = t.forward();
    ahead.y = 0;
    // The nose is almost vertical, so its flat direction is unreliable. With the nose up the roof
    // points backwards and is negated; with the nose down the roof already points ahead.
    if (glm::length(ahead) < 0.1f) {
        ahead = t.up() * (t.forward().y > 0 ? -1.0f : 1.0f);
        ahead.y = 0;
    }
    // Yaw is measured from +z towards +x: a heading of (1, 0, 0) gives 90 degrees. If nothing
    // usable is left, the car's own yaw angle serves.
    const float yaw = glm::length(ahead) > 1e-3f ? glm::degrees(std::atan2(ahead.x, ahead.z)) : t.eulerAngles().y;
    // On the ground under the car, looking past the car itself.
    Vec3 at = t.position();
    RaycastHit hit;
    // The ray starts 6 above the car and is 30 long, so it finds ground down to 24 below it. With
    // no hit the car keeps its present height.
    if (engine().physics().raycast(at + Vec3(0, 6, 0), Vec3(0, -1, 0), hit, 30, kDefaultRaycastLayers & ~layerBit(layers::Car))) at.y = hit.point.y;
    t.setPosition(at + Vec3(0, 0.3f, 0));
    // Only the yaw is kept; dropping pitch and roll is what puts the car back on its wheels.
    t.setRotation(angleAxis(yaw, Vec3(0, 1, 0)));
    if (auto* body = v->getComponent<Rigidbody>()) {
        body->setVelocity(Vec3(0));
        body->setAngularVelocity(Vec3(0));
    }
    // Both timers start over, otherwise the old standstill would bring the button straight back.
    stillSince_ = -1;
    tippedSince_ = -1;
    recoverShown_ = false;
    if (recoverButton) recoverButton->setActive(false);
}

// ---------------------------------------------------------------------------------------------
// [Every physics step]
// ---------------------------------------------------------------------------------------------

void mainSceneScript::showCoins() {
    if (playerMoneyText) playerMoneyText->text = "$" + std::to_string(playerMoney);
}

void mainSceneScript::FuelController() {
    if (isFuelOver) {
        if (fuelOverMenu) fuelOverMenu->setActive(true);
        // Applied again on every call while isFuelOver holds, so a repair that enables the
        // controls does not get an empty car moving.
        if (VehicleController* v = controller()) v->controlEnabled = false;
    }
    if (!isEnterGasStation) {
        if (gasStationMenu) gasStationMenu->setActive(false);
    } else {
        if (gasStationMenu) gasStationMenu->setActive(true);
        // The price is the missing fuel in whole units: 37.4 in the tank rounds to 37 and costs
        // 63. The upper limit of 100.5 still rounds to 100, so the price can't fall below 0.
        CarState c = car();
        // A fuel level that is not a number prices as an empty tank rather than an undefined cast.
        if (c.valid()) fuelCost = 100 - static_cast<int>(roundHalfEven(std::isfinite(*c.fuelCount) ? std::clamp(*c.fuelCount, 0.0f, 100.5f) : 0.0f));
        // Shows what the purchase will really charge: at a price of 63 with 40 coins the label
        // reads "$40".
        if (GameObject* label = engine().scene().find("BuyFuelText"))
            if (Text* t = label->getComponent<Text>()) t->text = "$" + std::to_string(fuelCost <= playerMoney ? fuelCost : playerMoney);
    }
    if (miniMapCamera && currentVhicle) {
        const Vec3 p = currentVhicle->transform().position();
        miniMapCamera->transform().setPosition({p.x, kMiniMapHeight, p.z});
    }
    // Redrawn on every call, so code that changes playerMoney need not update the text.
    showCoins();
}

// ---------------------------------------------------------------------------------------------
// [Panel handlers]
// ---------------------------------------------------------------------------------------------

void mainSceneScript::OnGasStationBuyFuelClick() {
    CarState c = car();
    if (!c.valid()) return;
    // The label shows the refill or, when the coins do not reach, the coins: that is what is
    // charged, and the tank gets as much fuel as it pays for. The balance never goes below 0.
    const int paid = std::max(0, std::min(fuelCost, playerMoney));
    // With a price of 63 and 40 coins, paid is 40: the balance drops to 0 and the tank gains 40.
    // With nothing to pay, neither is written, but the check below still runs.
    if (paid > 0) {
        PrefsBatch batch(engine().prefs());
        // storeCoins returns the balance that now holds; comparing it with the expected one shows
        // whether the save worked.
        const int charged = keys::addCoins(playerMoney, -paid);
        playerMoney = keys::storeCoins(engine().prefs(), charged);
        if (playerMoney != charged) return; // the coins could not be saved: no fuel either
        *c.fuelCount += static_cast<float>(paid);
        // Fuel is stored under a key for this car, so each car keeps its own level.
        engine().prefs().setFloat(keys::carFuelKey(*c.carIndex), *c.fuelCount);
    }
    // Fuel in the tank again: the car drives again (unless it is wrecked).
    if (isFuelOver && *c.fuelCount > 0) {
        // Must be cleared along with enabling the controls, or FuelController would block them
        // again on its next call.
        isFuelOver = false;
        if (fuelOverMenu) fuelOverMenu->setActive(false);
        if (VehicleController* v = controller()) v->controlEnabled = *c.isAlife;
    }
}

void mainSceneScript::OnRepairCoinsClick() {
    // Tested before anything changes, so a refused repair leaves car and coins untouched. Exactly
    // 100 coins are enough.
    if (playerMoney < kRepairPrice) {
        if (repairNotEnough) repairNotEnough->setActive(true);
        return;
    }
    CarState c = car();
    if (currentVhicle && !playerResps.empty() && playerResps[0]) {
        Transform& spawn = playerResps[0]->transform();
        currentVhicle->transform().setPosition(spawn.position());
        currentVhicle->transform().setRotation(spawn.rotation());
        // A repaired car starts from rest where it is put, not with the speed it burnt out with.
        if (auto* body = currentVhicle->getComponent<Rigidbody>()) {
            body->setVelocity(Vec3(0));
            body->setAngularVelocity(Vec3(0));
        }
    }
    VehicleController* v = controller();
    if (v) v->repairRequested = true;
    playerMoney = keys::storeCoins(engine().prefs(), keys::addCoins(playerMoney, -kRepairPrice));
    if (repairMenu) repairMenu->setActive(false);
    if (v) v->controlEnabled = true;
    // Setting isAlife is what stops getCarAlife from blocking the controls and reopening the panel
    // on the next frame.
    if (c.valid()) {
        *c.isAlife = true;
        *c.hitPoints = 1000;
        // A repaired car neither burns nor smokes.
        for (Ref<GameObject>* effect : {c.fire, c.smoke})
            if (effect && *effect) (*effect)->setActive(false);
    }
}

void mainSceneScript::OnRepairCoinsNotEnoughClick() {
    if (repairNotEnough) repairNotEnough->setActive(false);
}

void mainSceneScript::OnBuyMoneyMenuClick() {
    // Clearing the flag makes FuelController hide the gas station panel while the shop is open;
    // OnPurchaseSuccess sets it again to bring the panel back.
    isEnterGasStation = false;
    if (buyMoneyMenu) buyMoneyMenu->transform().setLocalPosition(kShopOnScreen);
}

void mainSceneScript::OnPurchaseSuccess(int money) {
    isEnterGasStation = true;
    playerMoney = keys::storeCoins(engine().prefs(), keys::addCoins(playerMoney, money));
    if (buyMoneyMenu) buyMoneyMenu->transform().setLocalPosition(kShopOffScreen);
}

void mainSceneScript::OnPurchaseFailed() {
    if (buyMoneyMenu) buyMoneyMenu->transform().setLocalPosition(kShopOffScreen);
}

// ---------------------------------------------------------------------------------------------
// [Menus and controls]
// ---------------------------------------------------------------------------------------------

void mainSceneScript::AutoResize(float screenWidth, float screenHeight) {
    // Maps a fixed design size to the real screen, so the rectangles in onGui are in 480 by 320
    // units at any resolution.
    engine().gui().setMatrix(canvasScale(engine().screen().width, engine().screen().height, screenWidth, screenHeight));
}

void mainSceneScript::OnPauseClick() {
    if (isGameOver) return;
    // Only the flag is switched here: onGui stops time while it is set. Resuming has to restore
    // the time scale itself, since onGui then returns early.
    isPaused = !isPaused;
    if (engine().time().timeScale() == 0) engine().time().setTimeScale(1);
}

void mainSceneScript::onGui() {
    AutoResize(480, 320);
    if (!isPaused) return;
    engine().time().setTimeScale(0);
    Gui& gui = engine().gui();
    gui.box({120, 80, 240, 160}, "");
    gui.label({120, 40, 240, 160}, tr(pauseText), &winLosePause);
    if (gui.button({140, 180, 80, 30}, tr(restartText), &buttons)) {
        // Time has to run again before the scene is reloaded.
        engine().time().setTimeScale(1);
        isPaused = false;
        engine().scenes().loadScene(engine().scenes().loadedSceneName());
    }
    if (gui.button({260, 180, 80, 30}, tr(garageText), &buttons)) {
        engine().time().setTimeScale(1);
        isPaused = false;
        engine().prefs().setInt(keys::scene.name, keys::sceneBackFromDriving);
        engine().scenes().loadScene("garage");
    }
}

void mainSceneScript::ChangeCamera() {
    if (isGameOver || !camera) return;
    Component* rig = cameraRig();
    auto* modes = rig ? fieldOf<std::vector<std::string>>(*rig, "Cameras") : nullptr;
    auto* orbit = camera->getComponent<DragOrbitCamera>();
    // Leaves before the index moves, so cameraIndex can't drift from the view on screen when there
    // is no mode list.
    if (!modes) return;
    ++cameraIndex;
    bool useOrbit = false;
    // The wrap is tested first, so the orbit view at index 6 needs at least seven entries. With
    // seven, the order is 5, 6 (orbit), then 0; with six, 6 wraps to 0 at once.
    if (cameraIndex == static_cast<int>(modes->size())) cameraIndex = 0;
    else useOrbit = cameraIndex == 6;
    if (useOrbit) {
        // The rig and the orbit camera are never both left on, as both would move the same camera
        // object.
        rig->setEnabled(false);
        if (orbit) {
            orbit->setEnabled(true);
            if (currentVhicle) orbit->target.reset(&currentVhicle->transform());
        }
    } else {
        rig->setEnabled(true);
        if (orbit) orbit->setEnabled(false);
        callHandler(*camera, "CarCameras", "SetCamera", HandlerArg(cameraIndex));
    }
}

void mainSceneScript::LeaverShift() {
    GameObject* lever = engine().scene().find("buttonLeaver");
    Image* image = lever ? lever->getComponent<Image>() : nullptr;
    VehicleController* v = controller();
    // isLow decides the direction of the switch, and the gearing changes even if the lever picture
    // is not found. The HUD reads the same multiplier to add its " L".
    if (isLow) {
        if (image) image->sprite = wd4;
        if (v) v->lowRangeMultiplier = 1;
        isLow = false;
    } else {
        if (image) image->sprite = wd4L;
        if (v) v->lowRangeMultiplier = 2;
        isLow = true;
    }
}

void mainSceneScript::MapScale(int inc) {
    if (!miniMapCamera) return;
    Camera* cam = miniMapCamera->getComponent<Camera>();
    if (!cam) return;
    // The limits hold for any step: at 60, a step of -20 stops at 50.
    cam->orthographicSize = std::clamp(cam->orthographicSize + static_cast<float>(inc), 50.0f, 180.0f);
}

void mainSceneScript::OnShareClick() {
    if (youWinMenu) youWinMenu->setActive(false);
    if (shareBtn) shareBtn->setActive(true);
    if (!camera) return;
    // The orbit camera takes over for the share view, but cameraIndex is left alone so that
    // OnShareBackClick can tell which view to restore.
    if (Component* rig = cameraRig()) rig->setEnabled(false);
    if (auto* orbit = camera->getComponent<DragOrbitCamera>()) {
        orbit->setEnabled(true);
        if (currentVhicle) orbit->target.reset(&currentVhicle->transform());
    }
}

void mainSceneScript::OnShareBackClick() {
    if (shareBtn) shareBtn->setActive(false);
    if (youWinMenu) youWinMenu->setActive(true);
    if (!camera) return;
    // The orbit view was the player's own camera when it was chosen before the win.
    const bool orbitWasOn = cameraIndex == 6;
    if (auto* orbit = camera->getComponent<DragOrbitCamera>()) orbit->setEnabled(orbitWasOn);
    // Any view other than the orbit one is restored by enabling the rig and then setting its mode
    // again from cameraIndex.
    if (Component* rig = cameraRig(); rig && !orbitWasOn) {
        rig->setEnabled(true);
        callHandler(*camera, "CarCameras", "SetCamera", HandlerArg(cameraIndex));
    }
}

void mainSceneScript::OnGarageClick() {
    engine().prefs().setInt(keys::scene.name, keys::sceneBackFromDriving);
    engine().scenes().loadScene("garage");
}

} // namespace rb
