// Fields and handlers of the paint shop's and the showroom figures' components.
#include "garage/paint_types.h"

#include "garage/paintShop.h"
#include "garage/showroomStats.h"
#include "platform/registry.h"

namespace rb {

// Enters the paint and showroom components in the type registry, tying each string name to a
// member. Other code reaches components through such names, with fieldOf for values and
// callHandler for clicks, so renaming a string here breaks its users at run time and not at
// compile time. Values that the components work out themselves are exposed read-only. The
// execution orders belong to the behaviour: two components rely on others having started before
// them.
void registerPaintShopTypes(TypeRegistry& r) {
    r.add<JeepPaint>("JeepPaint")
        .field("carNumber", &JeepPaint::carNumber)
        .field("paint", &JeepPaint::paint)
        .field("factoryFront", &JeepPaint::factoryFront)
        .field("factoryBack", &JeepPaint::factoryBack)
        .field("fronts", &JeepPaint::fronts)
        .field("backs", &JeepPaint::backs)
        .readOnly<int>("applied", [](const JeepPaint& p) { return p.applied; })
        .handler("apply", &JeepPaint::apply);
    // Started before the changer, its target colours would be overwritten by preset 1, and
    // update() would then store that paint as the player's choice. carIndex is read-only because
    // awake() fills it from the settings.
    r.add<paintShopScript>("paintShopScript")
        .field("cars", &paintShopScript::cars)
        .field("colors", &paintShopScript::colors)
        .field("carPicker", &paintShopScript::carPicker)
        .field("cameras", &paintShopScript::cameras)
        .field("testDriveButton", &paintShopScript::testDriveButton)
        .field("paintingButton", &paintShopScript::paintingButton)
        .field("testDriveStart", &paintShopScript::testDriveStart)
        .readOnly<bool>("testDriving", [](const paintShopScript& p) { return p.testDriving(); })
        .readOnly<int>("carIndex", [](const paintShopScript& p) { return p.carIndex; })
        .handler("OnBackClick", &paintShopScript::OnBackClick)
        .handler("OnTestDriveClick", &paintShopScript::OnTestDriveClick)
        .handler("OnPaintingClick", &paintShopScript::OnPaintingClick)
        .executionOrder(100); // its start runs after the colour changer's
    // Its start() enters the showroom and steps on from the first jeep, so the count is right only
    // once that jeep is on show.
    r.add<paintShopButton>("paintShopButton")
        .field("garage", &paintShopButton::garage)
        .field("buttonPaint", &paintShopButton::buttonPaint)
        .field("paintLabel", &paintShopButton::paintLabel)
        .field("paintText", &paintShopButton::paintText)
        .handler("OnPaintClick", &paintShopButton::OnPaintClick)
        .executionOrder(100); // after the garage has shown its first jeep
    // Has no handlers: it polls the garage in update() instead of being told about a change.
    r.add<showroomStats>("showroomStats")
        .field("garage", &showroomStats::garage)
        .field("bars", &showroomStats::bars)
        .field("values", &showroomStats::values)
        .field("labels", &showroomStats::labels)
        .field("names", &showroomStats::names)
        .field("fullPowerKW", &showroomStats::fullPowerKW)
        .field("fullMassKG", &showroomStats::fullMassKG)
        .field("fullSpeedKPH", &showroomStats::fullSpeedKPH)
        .field("fullFuelPerMinute", &showroomStats::fullFuelPerMinute)
        .field("kwText", &showroomStats::kwText)
        .field("kgText", &showroomStats::kgText)
        .field("kphText", &showroomStats::kphText)
        .field("perMinuteText", &showroomStats::perMinuteText)
        .field("allWheelsText", &showroomStats::allWheelsText)
        .field("someWheelsText", &showroomStats::someWheelsText);
}

} // namespace rb
