// The landscape's panels never cover the speed, fuel or coin displays, on a small phone, a
// laptop and a full-HD screen.
#include "support/game_engine.h"

#include "engine/ui/ui_system.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {

// Opens the landscape with the listed panels all switched on, lays the interface out at three
// screen sizes and compares each panel's rectangle with each display's. The comparison is strict,
// so rectangles that only share an edge do not overlap: one from x 0 to 10 and one starting at x
// 10 pass.
bool overlap(const Rect& a, const Rect& b) { return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height; }

TEST(HudLayout, NoPanelHidesSpeedFuelOrCoins) {
    test::GameEngine t;
    UiSystem* ui = nullptr;
    // The engine lists its systems by base type, so the cast picks out the interface system.
    for (System* s : t.engine->systems())
        if (auto* u = dynamic_cast<UiSystem*>(s)) ui = u;
    ASSERT_NE(ui, nullptr);
    t.engine->loadNow("landscape");
    t.frames(2);
    const char* panels[] = {"Canvas/FuelOverMenu", "Canvas/GasStationMenu", "Canvas/RepairMenu",   "Canvas/RepairNotEnough",  "Canvas/YouWinMenu",
                            "Canvas/LostMenu",     "Canvas/shareBtn",       "Canvas/BuyMoneyMenu", "Canvas/HUD/buttonRecover"};
    const char* displays[] = {"Canvas/HUD/SpeedPanel", "Canvas/HUD/FuelPanel", "Canvas/HUD/CoinPanel"};
    GameObject* shop = t.engine->scene().findPath("Canvas/BuyMoneyMenu");
    ASSERT_NE(shop, nullptr);
    shop->transform().setLocalPosition({0, 50, 0}); // where the coin shop opens
    for (const char* p : panels) t.engine->scene().findPath(p)->setActive(true);
    for (Screen screen : {Screen{480, 320}, Screen{1280, 720}, Screen{1920, 1080}}) {
        t.engine->setScreen(screen);
        std::map<std::string, Rect> rects;
        for (const UiElement& e : ui->layout()) rects[e.object->path()] = e.rect;
        for (const char* d : displays) {
            // Checked before rects[d] is read, because operator[] would insert a default rectangle
            // for an absent path and the comparison could then pass without testing anything.
            ASSERT_TRUE(rects.count(d)) << d;
            for (const char* p : panels) {
                ASSERT_TRUE(rects.count(p)) << p;
                EXPECT_FALSE(overlap(rects[p], rects[d])) << p << " covers " << d << " at " << screen.width << " x " << screen.height;
            }
        }
    }
}

} // namespace
