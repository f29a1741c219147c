// The garage controller: the jeep showroom with its carousel, prices and purchases, the main,
// showroom and options menus, the language switch, and the way to the driving scene.
#pragma once

#include "platform/assets.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "platform/ui.h"

#include <string>
#include <vector>

namespace rb {

class changeCarScript : public Component {
public:
    // -- showroom and purchases --
    int carsCount = 0;
    std::vector<int> carPrices;
    std::vector<int> carLocked;
    int carIndex = 0;
    Ref<GameObject> currentVhicle;
    int playerMoney = 0;
    Ref<Text> playerMoneyText;
    Ref<GameObject> buttonBuy, priceText, buttonNext, buttonLeft, buttonRight, buttonBack;
    Ref<GameObject> sureMenu, notEnoughMenu, shopMenu, purchaseSuccess, purchaseFailed, circle;
    int scene = 0;
    bool isLoading = false;
    int language = 0;
    bool isParticles = true;
    bool isDecals = true;
    GuiStyle particlesStyle, decalsStyle;
    std::shared_ptr<Texture> activeTexture, inactiveTexture;
    bool isButtons = true;
    bool isGyro = false;

    // -- menus, options and language --
    Ref<GameObject> mainMenu, garageMenu, buttonPlay, buttonOptions;
    std::vector<std::string> freeride, options, back, next, areYouSureText, notEnoughText, loadingText;
    std::vector<std::string> lowText, mediumText, highText, gyroText, buttonsText, particles, decals;
    GuiStyle buttons, loadingStyle;
    bool isFreerideOpen = false;

    void start() override;
    void onGui() override;

    void OnChangeCarClick(int dec);
    void OnBuyCarClick();
    void OnSureYesClick();
    void OnSureNoClick();
    void OnNotEnoughOkClick();
    void OnNotEnoughBuyMoneyClick();
    void OnBuyMoneyClick();
    void OnPurchaseSuccess(int money);
    void OnPurchaseSuccessClick();
    void OnPurchaseFailed();
    void OnPurchaseFailedClick();
    void RotateCar();
    void Next();
    void Prev();
    void ChangeCar() {}
    void setCarParameters() {}

    void OnPlayClick();
    void OnBackClick();
    void OnOptionsClick();
    void OnExitClick();
    void OnEngClick();
    void OnRusClick();

    void AutoResize(float screenWidth, float screenHeight);
    float cameraFarValue() const { return cameraFar; }
    int optionsPage() const { return optionsPage_; }
    void OnOptionsPageClick(int page) { optionsPage_ = page; }

private:
    void InstantiateVehicle();
    void ChangeLanguage(int lang);
    // Sets the six retained texts to `lang` without storing it.
    void relabel(int lang);
    void showArrows(bool on);
    void showCoins();
    int priceOf(int index) const;
    bool lockedAt(int index) const;
    // The entry of a language table for `lang`; entry 0 (and a log line) when the code is outside it.
    const std::string& tr(const std::vector<std::string>& table, int lang) const;
    void drawOptions();
    void leaveOptions();
    // The options screen's page: 0 graphics and controls, 1 sound and display (DesktopOptions).
    int optionsPage_ = 0;
    void flipParticles();
    void flipDecals();

    float cameraFar = 100;
    AsyncOperation loading_;
    mutable bool warnedShortTable_ = false;
};

// Turns the showroom's turntable slowly by calling the garage's RotateCar at a steady rate.
class GarageTurntable : public Component {
public:
    Ref<changeCarScript> garage;
    float stepsPerSecond = 24;
    void update() override;

private:
    float pending_ = 0;
};

} // namespace rb
