// The driving scene's controller: spawns the chosen jeep, runs the fuel-over, gas-station, repair,
// coin-shop and win panels, the timed track, compass and minimap, and the pause menu, camera
// cycling, transfer-case lever, minimap zoom, share view and the way back to the garage.
#pragma once

#include "platform/assets.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/ui.h"

#include <string>
#include <vector>

namespace rb {

class VehicleController;

class mainSceneScript : public Component {
public:
    float timeToWin = 0;
    std::string nextTrack;
    Ref<GameObject> currentVhicle;
    int currentVehicleIndex = 0;
    std::vector<Ref<GameObject>> playerResps;
    std::vector<Ref<GameObject>> missions;
    GuiStyle buttons, winLosePause;
    std::vector<std::string> pauseText, restartText, garageText, shareText, youWinText;
    Ref<GameObject> fuelOverMenu;
    std::vector<std::string> fuelOverText;
    Ref<GameObject> gasStationMenu;
    std::vector<std::string> gasStationText;
    bool isFuelOver = false;
    bool isEnterGasStation = false;
    Ref<GameObject> buyMoneyMenu, repairMenu, repairNotEnough;
    std::shared_ptr<Texture> wd4, wd4L;
    Ref<GameObject> miniMapCamera;
    bool isPaused = false;
    bool isLow = false;
    float startTime = 0;
    float gameTime = 0;
    bool isLoose = false;
    bool isWin = false;
    bool isGameOver = false;
    bool isEnableControls = true;
    Ref<GameObject> camera;
    Ref<GameObject> compas;
    int language = 0;
    int cameraIndex = 0;
    bool isInProgress = false;
    Ref<GameObject> compasTarget;
    int playerMoney = 0;
    Ref<Text> playerMoneyText;
    Ref<GameObject> youWinMenu;
    Ref<GameObject> shareBtn;
    // The recover button shows once the car has been tipped over or has not moved for this long.
    Ref<GameObject> recoverButton;
    float recoverAfter = 3;

    void awake() override;
    void start() override;
    void update() override;
    void fixedUpdate() override { FuelController(); }
    void onGui() override;

    // Panel handlers
    void OnRepairCoinsClick();
    void OnRepairCoinsNotEnoughClick();
    void OnRepairAdsClick() {}
    void OnGasStationBuyFuelClick();
    void OnGasStationWatchAdsClick() {}
    void OnFuelOverWatchAdsClick() {}
    void OnBuyMoneyMenuClick();
    void OnPurchaseSuccess(int money);
    void OnPurchaseFailed();
    // Menus and controls
    void OnPauseClick();
    void ChangeCamera();
    void LeaverShift();
    void MapScale(int inc);
    void OnShareClick();
    // Leaves the share view for the win panel, with the camera the player had before it.
    void OnShareBackClick();
    void OnGarageClick();
    // Sets the car back on its wheels where it is, facing the same way, with its damage and fuel.
    void OnRecoverClick();
    bool canRecover() const { return recoverShown_; }
    void enableControls() {}
    void AutoResize(float screenWidth, float screenHeight);

    int fuelCostValue() const { return fuelCost; }

private:
    void getCarAlife();
    void startFinish();
    void FuelController();
    void spawnVehicle();
    void switchOffAll(const char* name);
    void showCoins();
    void setHandbrake(float value);
    void watchForRecovery();
    const std::string& tr(const std::vector<std::string>& table) const;

    // The car's documented state fields, bound by name so this controller does not depend on the
    // car component's code.
    struct CarState {
        float* fuelCount = nullptr;
        float* hitPoints = nullptr;
        bool* isAlife = nullptr;
        bool* isStart = nullptr;
        bool* isFinish = nullptr;
        int* carIndex = nullptr;
        Ref<GameObject>* fire = nullptr; // optional
        Ref<GameObject>* smoke = nullptr;
        bool valid() const { return fuelCount && hitPoints && isAlife && isStart && isFinish && carIndex; }
    };
    CarState car();
    VehicleController* controller();
    // The camera rig on `camera`, reached through its registered fields and handlers.
    Component* cameraRig();

    int fuelCost = 0;
    Vec3 stillAt_{0};       // where the car was when it last moved
    float stillSince_ = -1; // game time since when it has stayed near there
    float tippedSince_ = -1;
    bool recoverShown_ = false;
    Ref<GameObject> boundCar_;
    Ref<Component> boundCarState_; // the car's state component the pointers below point into
    CarState carState_;
};

} // namespace rb
