// The showroom's figures beside the jeep on show: power, mass, top speed, drive and fuel use as
// short bars with their values, read from the jeep's own controller and body.
#pragma once

#include "platform/object.h"
#include "platform/ui.h"

#include <string>
#include <vector>

namespace rb {

class VehicleController;

struct JeepFigures {
    float powerKW = 0;
    float massKG = 0;
    float topSpeedKPH = 0;
    int drivenWheels = 0;
    int wheels = 0;
    float fuelPerMinute = 0; // share of a full tank, in percent, burnt per minute at full revs
};

// What the tuning gives: the power peak along the torque curve, the top speed (the top gear at the
// rev limit, or where drag and rolling resistance eat the power, whichever is lower), and the fuel the game burns at the rev limit (revolutions / 700000 a physics step).
JeepFigures figuresOf(const VehicleController& controller, float mass, float wheelRadius, float physicsStep);

class showroomStats : public Component {
public:
    Ref<GameObject> garage; // carries changeCarScript
    // Five rows in order: power, mass, top speed, drive, fuel use.
    std::vector<Ref<Image>> bars;
    std::vector<Ref<Text>> values;
    std::vector<Ref<Text>> labels;
    // Row names, [English, Russian] each.
    std::vector<std::vector<std::string>> names{
        {"Power", "Мощность"}, {"Mass", "Масса"}, {"Top speed", "Скорость"}, {"Drive", "Привод"}, {"Fuel use", "Расход"}};
    // Full bar at these figures.
    float fullPowerKW = 200;
    float fullMassKG = 3000;
    float fullSpeedKPH = 180;
    float fullFuelPerMinute = 40;
    // Units, [English, Russian].
    std::vector<std::string> kwText{"kW", "кВт"};
    std::vector<std::string> kgText{"kg", "кг"};
    std::vector<std::string> kphText{"km/h", "км/ч"};
    std::vector<std::string> perMinuteText{"%/min", "%/мин"};
    std::vector<std::string> allWheelsText{"4WD", "полный"};
    std::vector<std::string> someWheelsText{"2WD", "одна ось"};

    void update() override;

private:
    void show(const GameObject& jeep, int language);
    const GameObject* shown_ = nullptr;
    int language_ = -1;
};

} // namespace rb
