// Figures of the jeep on show, refreshed whenever the showroom shows another jeep or the language changes.
#include "garage/showroomStats.h"

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "platform/vehicle.h"

#include <algorithm>
#include <cmath>

namespace rb {

// Works out a jeep's figures from its vehicle settings and shows them as bars and texts in the
// showroom. Each update looks up the garage's current jeep and the language, and goes on to show()
// only when one of them differs from what was last displayed. show() gathers mass, wheel radius
// and physics step, has figuresOf() compute the numbers, then fills whichever widgets are present.
JeepFigures figuresOf(const VehicleController& c, float mass, float wheelRadius, float physicsStep) {
    JeepFigures f;
    f.massKG = mass;
    // Power peak: torque x angular speed, swept along the rev range.
    float best = 0;
    // Torque times angular speed gives watts: 200 Nm at 3000 rpm is about 62,800 W, or 62.8 kW.
    // The sweep goes in steps of 25 rpm from idle.
    for (float rpm = c.idleRPM; rpm <= c.maxRPM; rpm += 25) best = std::max(best, c.torqueAt(rpm) * rpm * 6.2831853f / 60.0f);
    f.powerKW = best / 1000.0f;
    const float top = c.gearRatios.empty() ? 1.0f : c.gearRatios.back();
    // 6000 rpm with a top gear of 1 and a final drive of 4 turns the wheels at 1500 rpm; a 0.4 m
    // radius then gives about 62.8 m/s. The floor of 0.01 prevents a division by zero.
    const float wheelRPM = c.maxRPM / std::max(top * c.finalDrive, 0.01f);
    const float geared = wheelRPM * 6.2831853f * wheelRadius / 60.0f; // m/s at the rev limit in top gear
    // Where the power at the wheels no longer beats air drag and rolling resistance.
    const float wheelPower = best * c.drivetrainEfficiency;
    // Halves the range 0 to 150 m/s forty times; `lo` stays on the side where the power suffices.
    float lo = 0, hi = 150;
    for (int i = 0; i < 40; ++i) {
        const float v = (lo + hi) * 0.5f;
        const float need = c.airDrag * v * v * v + c.rollingResistance * mass * 9.81f * v;
        (need < wheelPower ? lo : hi) = v;
    }
    // The lower limit decides, gearing or power; 3.6 turns m/s into km/h.
    f.topSpeedKPH = std::min(geared, lo) * 3.6f;
    f.drivenWheels = static_cast<int>(c.driveWheels.size());
    f.wheels = static_cast<int>(c.wheels.size());
    // A per-step amount scaled to a minute: 6000 rpm at a 0.02 s step gives about 25.7.
    f.fuelPerMinute = c.maxRPM / 700000.0f / std::max(physicsStep, 0.001f) * 60.0f;
    return f;
}

namespace {

const std::string& pick(const std::vector<std::string>& table, int language) {
    static const std::string empty;
    if (table.empty()) return empty;
    return language >= 0 && language < static_cast<int>(table.size()) ? table[static_cast<size_t>(language)] : table.front();
}

// Halves go to the even number: 2.5 becomes 2, 3.5 becomes 4.
std::string whole(float v) { return formatNumber(roundHalfEven(v)); }

} // namespace

void showroomStats::update() {
    Component* g = garage ? garage->getComponent("changeCarScript") : nullptr;
    auto* current = g ? fieldOf<Ref<GameObject>>(*g, "currentVhicle") : nullptr;
    const GameObject* jeep = current ? current->get() : nullptr;
    const int language = engine().prefs().getInt(keys::language.name);
    if (!jeep || (jeep == shown_ && language == language_)) return;
    show(*jeep, language);
}

void showroomStats::show(const GameObject& jeep, int language) {
    const auto* controller = jeep.getComponent<VehicleController>();
    const auto* body = jeep.getComponent<Rigidbody>();
    if (!controller || !body) return; // not a drivable jeep: keep the last figures
    // Recorded only after the check above, so a jeep without the needed parts is tried again on
    // the next update.
    shown_ = &jeep;
    language_ = language;
    float radius = 0.4f;
    if (!controller->wheels.empty() && controller->wheels.front()) radius = controller->wheels.front()->radius;
    else if (auto* w = jeep.getComponentInChildren<WheelCollider>(true)) radius = w->radius;
    const JeepFigures f = figuresOf(*controller, body->mass(), radius, engine().time().fixedDeltaTime());
    // Drive: every wheel driven is a full bar.
    const int wheels = std::max(f.wheels, f.drivenWheels);
    // Two driven wheels of four give 0.5. Values above 1 are clamped for the bar only; the text
    // keeps the real figure.
    const float fill[5] = {f.powerKW / fullPowerKW, f.massKG / fullMassKG, f.topSpeedKPH / fullSpeedKPH,
                           wheels > 0 ? static_cast<float>(f.drivenWheels) / static_cast<float>(wheels) : 0.0f, f.fuelPerMinute / fullFuelPerMinute};
    const std::string text[5] = {whole(f.powerKW) + " " + pick(kwText, language), whole(f.massKG) + " " + pick(kgText, language),
                                 whole(f.topSpeedKPH) + " " + pick(kphText, language),
                                 pick(f.drivenWheels >= wheels ? allWheelsText : someWheelsText, language),
                                 whole(f.fuelPerMinute) + " " + pick(perMinuteText, language)};
    // Each list is checked by itself, so a short list or an empty slot only leaves out that
    // widget.
    for (size_t i = 0; i < 5; ++i) {
        if (i < labels.size() && labels[i] && i < names.size()) labels[i]->text = pick(names[i], language);
        if (i < bars.size() && bars[i]) bars[i]->fillAmount = std::clamp(fill[i], 0.0f, 1.0f);
        if (i < values.size() && values[i]) values[i]->text = text[i];
    }
}

} // namespace rb
