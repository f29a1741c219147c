// The driving HUD beyond the controller's own texts: speed, gear and the remaining time of the
// timed track, the lost-track panel, and the touch pedals shown only when buttons are chosen and
// the screen takes touches (or a touch was seen).
#pragma once

#include "platform/object.h"
#include "platform/ui.h"

#include <string>
#include <vector>

namespace rb {

class DrivingHud : public Component {
public:
    Ref<GameObject> main;
    Ref<Text> speedText, gearText, timeText;
    Ref<GameObject> lostMenu;
    Ref<GameObject> touchControls;
    std::vector<std::string> speedUnit{"km/h", "км/ч"};
    std::vector<std::string> timeUpText{"Time is up", "Время вышло"};

    void start() override;
    void update() override;

private:
    void showTouchControls();
    bool buttonsChosen_ = true;
};

// The coin shop of the driving scene: sells coin packs on the spot (no real payment) and reports
// to the scene controller as a completed or cancelled purchase.
class CoinShop : public Component {
public:
    Ref<GameObject> main;
    void Buy(int coins);
    void Cancel();
};

// The share view's button: saves a picture of the screen under the user's pictures folder and
// says where.
class ShareButton : public Component {
public:
    Ref<Text> pathText;
    std::vector<std::string> savedText{"Saved to", "Сохранено:"};
    std::vector<std::string> failedText{"Could not save the picture", "Не удалось сохранить снимок"};
    void Save();
};

} // namespace rb
