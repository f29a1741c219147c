// Fields and handlers of the driving-scene components, as scene files, buttons and the console see them.
#include "driving/driving_types.h"

#include "driving/DrivingControls.h"
#include "driving/DrivingHud.h"
#include "driving/mainSceneScript.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"

namespace rb {

namespace {
// A day: the timed run's clock shows minutes and seconds, and no run is longer.
constexpr double kMaxTimedRunSeconds = 86400;
} // namespace

// Enters the driving-scene components under the names that scene files, buttons and the console
// use. Each range call follows the field it bounds, so a new field must not be put between the
// two.
void registerDrivingTypes(TypeRegistry& r) {
    using M = mainSceneScript;
    // Most entries are live state rather than settings, so writing them by name changes the run:
    // startTime set to 0 makes the clock start afresh on the next frame of a started, unfinished
    // run. fuelCost is read-only because FuelController recomputes it from the tank while the car
    // is at a gas station, and the purchase then charges by it. Handler names matter as much as
    // field names: DrivingControls looks up "OnRecoverClick" by string, and renaming it here alone
    // would leave the recover key doing nothing, without an error.
    r.add<M>("mainSceneScript")
        // Its creation spawns the car that the mission controllers then read, so it runs first.
        .executionOrder(-100)
        .field("timeToWin", &M::timeToWin)
        .range(0, kMaxTimedRunSeconds)
        .field("nextTrack", &M::nextTrack)
        .field("currentVhicle", &M::currentVhicle)
        .field("currentVehicleIndex", &M::currentVehicleIndex)
        .field("playerResps", &M::playerResps)
        .field("missions", &M::missions)
        .field("buttons", &M::buttons)
        .field("winLosePause", &M::winLosePause)
        .field("pauseText", &M::pauseText)
        .field("restartText", &M::restartText)
        .field("garageText", &M::garageText)
        .field("shareText", &M::shareText)
        .field("youWinText", &M::youWinText)
        .field("fuelOverMenu", &M::fuelOverMenu)
        .field("fuelOverText", &M::fuelOverText)
        .field("gasStationMenu", &M::gasStationMenu)
        .field("gasStationText", &M::gasStationText)
        .field("isFuelOver", &M::isFuelOver)
        .field("isEnterGasStation", &M::isEnterGasStation)
        .field("buyMoneyMenu", &M::buyMoneyMenu)
        .field("repairMenu", &M::repairMenu)
        .field("repairNotEnough", &M::repairNotEnough)
        .field("wd4", &M::wd4)
        .field("wd4L", &M::wd4L)
        .field("miniMapCamera", &M::miniMapCamera)
        .field("isPaused", &M::isPaused)
        .field("isLow", &M::isLow)
        .field("startTime", &M::startTime)
        .field("gameTime", &M::gameTime)
        .field("isLoose", &M::isLoose)
        .field("isWin", &M::isWin)
        .field("isGameOver", &M::isGameOver)
        .field("isEnableControls", &M::isEnableControls)
        .field("camera", &M::camera)
        .field("compas", &M::compas)
        .field("language", &M::language)
        .range(keys::languageEnglish, keys::languageRussian)
        .field("cameraIndex", &M::cameraIndex)
        .field("isInProgress", &M::isInProgress)
        .field("compasTarget", &M::compasTarget)
        .field("playerMoney", &M::playerMoney)
        .range(keys::coinsMin, keys::coinsMax)
        .field("playerMoneyText", &M::playerMoneyText)
        .field("youWinMenu", &M::youWinMenu)
        .field("shareBtn", &M::shareBtn)
        .field("recoverButton", &M::recoverButton)
        .field("recoverAfter", &M::recoverAfter)
        .readOnly<int>("fuelCost", [](const M& m) { return m.fuelCostValue(); })
        .handler("OnRepairCoinsClick", &M::OnRepairCoinsClick)
        .handler("OnRepairCoinsNotEnoughClick", &M::OnRepairCoinsNotEnoughClick)
        .handler("OnRepairAdsClick", &M::OnRepairAdsClick)
        .handler("OnGasStationBuyFuelClick", &M::OnGasStationBuyFuelClick)
        .handler("OnGasStationWatchAdsClick", &M::OnGasStationWatchAdsClick)
        .handler("OnFuelOverWatchAdsClick", &M::OnFuelOverWatchAdsClick)
        .handler("OnBuyMoneyMenuClick", &M::OnBuyMoneyMenuClick)
        .handler("OnPurchaseSuccess", &M::OnPurchaseSuccess)
        .handler("OnPurchaseFailed", &M::OnPurchaseFailed)
        .handler("OnPauseClick", &M::OnPauseClick)
        .handler("ChangeCamera", &M::ChangeCamera)
        .handler("LeaverShift", &M::LeaverShift)
        .handler("MapScale", &M::MapScale)
        .handler("OnShareClick", &M::OnShareClick)
        .handler("OnShareBackClick", &M::OnShareBackClick)
        .handler("OnGarageClick", &M::OnGarageClick)
        .handler("OnRecoverClick", &M::OnRecoverClick)
        .handler("enableControls", &M::enableControls);
    // speedUnit and timeUpText are tables indexed by language. A scene file may give a single
    // string, because the lookup falls back to entry 0. Whether buttons are the chosen controls is
    // not listed, since the component reads that from the preferences on start.
    r.add<DrivingHud>("DrivingHud")
        .field("main", &DrivingHud::main)
        .field("speedText", &DrivingHud::speedText)
        .field("gearText", &DrivingHud::gearText)
        .field("timeText", &DrivingHud::timeText)
        .field("lostMenu", &DrivingHud::lostMenu)
        .field("touchControls", &DrivingHud::touchControls)
        .field("speedUnit", &DrivingHud::speedUnit)
        .field("timeUpText", &DrivingHud::timeUpText);
    // canRecover has no stored value: every read asks the scene controller again. recoverHandler
    // is plain data, and a name the controller has no handler for makes canRecover false instead
    // of failing. zoomStep is meant to be positive, as the zoom-in key passes it negated: with 20,
    // a minimap size of 100 becomes 80.
    r.add<DrivingControls>("DrivingControls")
        .field("main", &DrivingControls::main)
        .field("zoomStep", &DrivingControls::zoomStep)
        .field("recoverHandler", &DrivingControls::recoverHandler)
        .readOnly<bool>("canRecover", [](const DrivingControls& c) { return c.canRecover(); });
    // Buy takes the number of coins as its argument, so one shop can serve buttons for packs of
    // different sizes. Both handlers end in the scene controller, which moves the shop panel off
    // screen.
    r.add<CoinShop>("CoinShop").field("main", &CoinShop::main).handler("Buy", &CoinShop::Buy).handler("Cancel", &CoinShop::Cancel);
    // On success the chosen savedText is followed by a space and the file path; on failure
    // failedText stands alone, and the reason goes only to the log.
    r.add<ShareButton>("ShareButton")
        .field("pathText", &ShareButton::pathText)
        .field("savedText", &ShareButton::savedText)
        .field("failedText", &ShareButton::failedText)
        .handler("Save", &ShareButton::Save);
}

} // namespace rb
