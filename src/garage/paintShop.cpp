// Paint per jeep: applied when a jeep appears, chosen in the paint shop, stored as it settles.
#include "garage/paintShop.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

#include <algorithm>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [JeepPaint]
// ---------------------------------------------------------------------------------------------

int JeepPaint::storedPaint() const {
    // The key contains carNumber, so each jeep keeps its own choice; with no entry stored, the
    // jeep wears its factory paint.
    const std::string key = keys::carPaintKey(carNumber);
    Prefs& prefs = engine().prefs();
    if (!prefs.hasKey(key)) return keys::carPaintFactory;
    const int n = prefs.getInt(key);
    // Valid numbers run from 1 to one more than the shorter colour table, because paint 1 has no
    // table entry. With five fronts and five backs, 1 to 6 pass and 7 falls back to the factory
    // paint.
    if (n < 1 || n > 1 + static_cast<int>(std::min(fronts.size(), backs.size()))) {
        log::info("{} holds {}, which is no paint: the factory paint stays", key, n);
        return keys::carPaintFactory;
    }
    return n;
}

// Paint 2 is entry 0 of the table, paint 6 entry 4. Paint 1, and a number past the end, gives the
// factory colour, so callers may pass a number without checking it.
Color JeepPaint::front(int n) const { return n >= 2 && n - 2 < static_cast<int>(fronts.size()) ? fronts[static_cast<size_t>(n - 2)] : factoryFront; }

Color JeepPaint::back(int n) const { return n >= 2 && n - 2 < static_cast<int>(backs.size()) ? backs[static_cast<size_t>(n - 2)] : factoryBack; }

void JeepPaint::apply(int n) {
    // Without a material nothing is recorded either, so `applied` keeps its earlier value.
    if (!paint) return;
    applied = n;
    paint->setColor("_Color", front(n));
    paint->setColor("_BackColor", back(n));
}

void JeepPaint::start() { apply(storedPaint()); }

// ---------------------------------------------------------------------------------------------
// [paintShopScript]
// ---------------------------------------------------------------------------------------------

JeepPaint* paintShopScript::paint() const {
    // Covers an empty list as well as an empty slot. A null result can also mean a jeep without
    // JeepPaint, so callers test it before use.
    if (carIndex < 0 || carIndex >= static_cast<int>(cars.size()) || !cars[static_cast<size_t>(carIndex)]) return nullptr;
    return cars[static_cast<size_t>(carIndex)]->getComponent<JeepPaint>();
}

Component* paintShopScript::changer() const { return colors ? colors->getComponent("ChangeColors") : nullptr; }

GameObject* paintShopScript::car() const {
    if (carIndex < 0 || carIndex >= static_cast<int>(cars.size())) return nullptr;
    return cars[static_cast<size_t>(carIndex)].get();
}

void paintShopScript::awake() {
    Prefs& prefs = engine().prefs();
    carIndex = prefs.hasKey(keys::carIndex.name) ? prefs.getInt(keys::carIndex.name) : 0;
    // Runs before the index is used below. With no jeeps at all the index still becomes 0, and
    // car() and paint() then return null.
    if (carIndex < 0 || carIndex >= static_cast<int>(cars.size())) {
        log::info("paintShopScript: the stored car {} is not one of the {} jeeps: showing the first", carIndex, cars.size());
        carIndex = 0;
    }
    // The chase view's car picker trails the jeep shown here (it reads its own index on start).
    if (Component* pick = carPicker ? carPicker->getComponent("selectCarScript") : nullptr)
        if (int* index = fieldOf<int>(*pick, "carIndex")) *index = carIndex;
    // Exactly one jeep is left visible, but the hidden ones are parked too.
    for (size_t i = 0; i < cars.size(); ++i) {
        if (!cars[i]) continue;
        cars[i]->setActive(static_cast<int>(i) == carIndex);
        // Parked in the booth: no driving, the handbrake on.
        if (auto* v = cars[i]->getComponent<VehicleController>()) {
            v->controlEnabled = false;
            v->handbrakeInput = 1;
        }
    }
    // OnPaintingClick returns the jeep to this pose, so it has to be taken before a test drive
    // moves it.
    if (GameObject* shown = car()) {
        parkedAt_ = shown->transform().position();
        parkedRotation_ = shown->transform().rotation();
    }
    showButtons();
    // The changer works on this jeep's paint; its first preset is the jeep's factory paint.
    JeepPaint* p = paint();
    Component* c = changer();
    // Comes last on purpose: the jeep, its parking pose and the buttons are already set up when
    // there is nothing to paint with.
    if (!p || !c) {
        log::info("paintShopScript: no jeep paint or colour changer to work with");
        return;
    }
    // The changer gets the same material object, not a copy. That is how update() can see its
    // colours arrive on the jeep.
    if (auto* m = fieldOf<std::shared_ptr<Material>>(*c, "carpaint")) *m = p->paint;
    if (auto* f = fieldOf<Color>(*c, "front1")) *f = p->factoryFront;
    if (auto* b = fieldOf<Color>(*c, "back1")) *b = p->factoryBack;
    // Builds the field names "front2", "back2" and so on; a field the changer doesn't have is
    // skipped.
    for (int n = 2; n <= keys::carPaintCount; ++n) {
        if (auto* f = fieldOf<Color>(*c, "front" + std::to_string(n))) *f = p->front(n);
        if (auto* b = fieldOf<Color>(*c, "back" + std::to_string(n))) *b = p->back(n);
    }
}

void paintShopScript::start() {
    // After the changer's own start (which heads for preset 1): head for the jeep's stored paint.
    JeepPaint* p = paint();
    Component* c = changer();
    if (!p || !c) return;
    // Remembered first, so that update() doesn't write the same number back once the material
    // reaches this paint.
    stored_ = p->storedPaint();
    // Sets the colours the changer heads for, not the material itself.
    if (auto* f = fieldOf<Color>(*c, "colorPaint")) *f = p->front(stored_);
    if (auto* b = fieldOf<Color>(*c, "backcolorPaint")) *b = p->back(stored_);
}

void paintShopScript::update() {
    JeepPaint* p = paint();
    if (!p || !p->paint) return;
    // Only the front colour identifies a paint; if two paints shared one, the lower number would
    // be stored.
    const Color now = p->paint->getColor("_Color");
    for (int n = 1; n <= keys::carPaintCount; ++n) {
        const Color want = p->front(n);
        const float dr = now.r - want.r, dg = now.g - want.g, db = now.b - want.b, da = now.a - want.a;
        // Squared distance over four channels, so a match means within about 0.00001 overall. A
        // colour still on its way between two paints matches none of them, and nothing is stored
        // until it arrives.
        if (dr * dr + dg * dg + db * db + da * da < 9.9999994e-11f) {
            // The settings are written once per change of paint, not on every frame that the
            // colour rests there.
            if (n != stored_) {
                engine().prefs().setInt(keys::carPaintKey(p->carNumber), n);
                stored_ = n;
            }
            return;
        }
    }
}

void paintShopScript::place(Vec3 position, Quat rotation, bool driven) {
    GameObject* shown = car();
    if (!shown) return;
    shown->transform().setPosition(position);
    shown->transform().setRotation(rotation);
    // Clears the motion left from before the move; otherwise a jeep brought back at speed would go
    // on rolling from its new pose.
    if (auto* body = shown->getComponent<Rigidbody>()) {
        body->setVelocity(Vec3(0));
        body->setAngularVelocity(Vec3(0));
    }
    if (auto* v = shown->getComponent<VehicleController>()) {
        // Control and handbrake switch together: a driven jeep has the brake released, a parked
        // one has it fully on.
        v->controlEnabled = driven;
        v->handbrakeInput = driven ? 0.0f : 1.0f;
    }
}

void paintShopScript::showCamera(int index) {
    Component* control = cameras ? cameras->getComponent("cameraControl") : nullptr;
    int* number = control ? fieldOf<int>(*control, "camNumber") : nullptr;
    if (!number) {
        log::info("paintShopScript: no cameraControl to switch the view with");
        return;
    }
    // ChangeCamera moves on from the entry before (and from the last wraps to the first).
    *number = index - 1;
    // Camera 0 has no entry before it, so a number far past the end makes ChangeCamera wrap to the
    // first. For camera 2 the number is simply 1, and the step lands on 2.
    if (index <= 0) *number = 1 << 20;
    // An empty string means the handler ran. `cameras` can't be null here, since the number was
    // found through it.
    const std::string err = callHandler(*cameras, "cameraControl", "ChangeCamera", HandlerArg());
    if (!err.empty()) log::info("paintShopScript: {}", err);
}

void paintShopScript::showButtons() {
    // The two buttons are never on together; the flag must be updated before this is called.
    if (testDriveButton) testDriveButton->setActive(!testDriving_);
    if (paintingButton) paintingButton->setActive(testDriving_);
}

void paintShopScript::OnTestDriveClick() {
    // A second click during the lap would put the jeep back at the start, so it is ignored.
    if (testDriving_ || !car()) return;
    testDriving_ = true;
    // Out on the pad facing away from the booth, the colour changer's buttons and orbit put away.
    place(testDriveStart, angleAxis(180, kWorldUp), true);
    // Must be undone on return, which OnPaintingClick does.
    if (Component* c = changer()) c->setEnabled(false);
    Component* control = cameras ? cameras->getComponent("cameraControl") : nullptr;
    const auto* list = control ? fieldOf<std::vector<Ref<GameObject>>>(*control, "cameras") : nullptr;
    // The chase view is the last entry: with three cameras this asks for index 2. An unreadable or
    // empty list asks for 0.
    showCamera(list && !list->empty() ? static_cast<int>(list->size()) - 1 : 0);
    showButtons();
}

void paintShopScript::OnPaintingClick() {
    // Without a lap under way there is nothing to bring back.
    if (!testDriving_) return;
    testDriving_ = false;
    place(parkedAt_, parkedRotation_, false);
    if (Component* c = changer()) c->setEnabled(true);
    showCamera(0);
    showButtons();
}

void paintShopScript::OnBackClick() {
    // The showroom's paint button left the car index behind: the garage opens on that jeep.
    engine().scenes().loadScene("garage");
}

// ---------------------------------------------------------------------------------------------
// [paintShopButton]
// ---------------------------------------------------------------------------------------------

void paintShopButton::start() {
    Prefs& prefs = engine().prefs();
    // -1 stands for "not coming from the paint shop"; 0 is a real jeep, so it can't serve as the
    // mark.
    const int back = prefs.hasKey(keys::paintShopCar.name) ? prefs.getInt(keys::paintShopCar.name) : -1;
    if (back < 0) return;
    // Used up at once, so the next visit to the garage opens normally.
    prefs.setInt(keys::paintShopCar.name, -1);
    if (!garage) return;
    // Back from the paint shop: straight into the showroom (not the main menu), and from its first
    // jeep on to the one that was painted.
    std::string err = callHandler(*garage, "changeCarScript", "OnPlayClick", HandlerArg());
    // The argument is a number of steps, not an index: from jeep 0, a value of 3 reaches jeep 3.
    // For jeep 0 no step is needed.
    if (err.empty() && back > 0) err = callHandler(*garage, "changeCarScript", "OnChangeCarClick", HandlerArg(back));
    if (!err.empty()) log::info("paintShopButton: {}", err);
}

void paintShopButton::update() {
    const int language = engine().prefs().getInt(keys::language.name);
    // language_ starts at -1, so the first update fills in the label; after that it is rewritten
    // only when the language changes.
    if (paintLabel && language != language_ && !paintText.empty()) {
        language_ = language;
        // A language code outside the table takes entry 0, which exists because the table was
        // checked for being empty.
        paintLabel->text = paintText[language >= 0 && language < static_cast<int>(paintText.size()) ? static_cast<size_t>(language) : 0];
    }
    if (!buttonPaint || !garage) return;
    // Beside Drive, and only while Drive is offered (the jeep is the player's).
    Component* g = garage->getComponent("changeCarScript");
    auto* next = g ? fieldOf<Ref<GameObject>>(*g, "buttonNext") : nullptr;
    // Follows the Drive button's own active flag, so the garage's rule for offering it isn't
    // repeated here.
    const bool show = next && *next && (*next)->activeSelf();
    if (buttonPaint->activeSelf() != show) buttonPaint->setActive(show);
}

void paintShopButton::OnPaintClick() {
    Component* g = garage ? garage->getComponent("changeCarScript") : nullptr;
    const int* index = g ? fieldOf<int>(*g, "carIndex") : nullptr;
    if (!index) {
        log::info("paintShopButton: no garage controller to take the jeep from");
        return;
    }
    Prefs& prefs = engine().prefs();
    // Two settings with different readers: the shop's awake() takes the jeep from carIndex, while
    // paintShopCar tells start() here to reopen the showroom on it. Both must be written before
    // the scene changes.
    prefs.setInt(keys::carIndex.name, *index);
    prefs.setInt(keys::paintShopCar.name, *index);
    engine().scenes().loadScene("paintshop");
}

} // namespace rb
