// Mission flow: dialogs every physics step, start, target and end, vehicle hand-over and return.
#include "missions/MissionScript.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/orbit_camera.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/vehicle.h"

namespace rb {

namespace {
// Carries a mission from offer to reward by way of a few flags. The trigger volumes set touch
// flags in the MissionScript on their parent object, fixedUpdate turns those flags into visible
// dialogs, and the dialog buttons call the handlers that switch stages. The running flag, current
// vehicle and compass target belong to the scene controller and are reached by name, so a lookup
// that finds nothing skips its step. When a vehicle is lent, the start handler must run before the
// end handler, because it fills the tempCar that the end handler gives back.
void setActive(const Ref<GameObject>& o, bool on) {
    if (o) o->setActive(on);
}
// Gives a pointer into the controller's own field, so writing through it changes the shared state.
// V must be the type the field was registered with, and callers test for null before use.
template <class V> V* sceneField(Component* controller, std::string_view name) { return controller ? fieldOf<V>(*controller, name) : nullptr; }
} // namespace

// ---------------------------------------------------------------------------------------------
// [Creation and start]
// ---------------------------------------------------------------------------------------------

void MissionScript::awake() {
    // The scene controller's creation ran first (its execution order), so its compass is known.
    mainSceneObject.reset(engine().scene().find("mainSceneObject"));
    if (auto* c = sceneField<Ref<GameObject>>(sceneController(), "compas")) compas = *c;
}

// Looked up again on each call instead of cached; it depends on awake having set mainSceneObject.
Component* MissionScript::sceneController() const { return mainSceneObject ? mainSceneObject->getComponent("mainSceneScript") : nullptr; }

// A missing field and an empty reference both come back as null, so callers need a single test.
GameObject* MissionScript::currentCar() const {
    auto* v = sceneField<Ref<GameObject>>(sceneController(), "currentVhicle");
    return v ? v->get() : nullptr;
}

// Falls back to the first entry when the language has no text: with two entries, language 1 picks
// the second, while 2 or -1 picks the first. The result is a reference into the table, or to the
// static string when the table is empty, so it outlives the call.
const std::string& MissionScript::tr(const std::vector<std::string>& table) const {
    static const std::string empty;
    if (table.empty()) return empty;
    return language >= 0 && language < static_cast<int>(table.size()) ? table[static_cast<size_t>(language)] : table[0];
}

void MissionScript::start() {
    if (compas && compas->activeSelf()) compas->setActive(false);
    setActive(missionTarget, false);
    setActive(missionEnd, false);

    Prefs& prefs = engine().prefs();
    // Stored before the read below, so a first run has a definite language and later readers of
    // the key find the same one.
    if (!prefs.hasKey(keys::language.name)) prefs.setInt(keys::language.name, keys::languageEnglish);
    language = prefs.getInt(keys::language.name);

    if (missionNameUIText) missionNameUIText->text = tr(missionNameText);
    if (missionUIText) missionUIText->text = tr(missionText);
    if (missionMoneyUIText) missionMoneyUIText->text = std::to_string(missionReward) + "$";
    if (missionTarget && missionTargetUIText) missionTargetUIText->text = tr(missionTargetText);
    if (missionEndUIText) missionEndUIText->text = tr(missionEndText);
}

// ---------------------------------------------------------------------------------------------
// [Every physics step]
// ---------------------------------------------------------------------------------------------

void MissionScript::fixedUpdate() {
    const bool* anyRunning = sceneField<bool>(sceneController(), "isInProgress");
    // The offer is held back while any mission runs, even with the touch flag still set. A
    // controller without the field counts as no mission running.
    setActive(startMissionDialog, isStartTouch && !(anyRunning && *anyRunning));
    // A mission without a missionTarget leaves this dialog as it is instead of switching it off
    // every step.
    if (isTargetTouch) setActive(targetMissionDialog, true);
    else if (missionTarget) setActive(targetMissionDialog, false);
    setActive(endMissionDialog, isEndTouch);
    if (missionStart && !missionStart->activeSelf() && engine().time().time() > missionTimer + kReturnSeconds) missionStart->setActive(true);
}

// ---------------------------------------------------------------------------------------------
// [Stages]
// ---------------------------------------------------------------------------------------------

void MissionScript::storeFuel(GameObject* car) {
    // Fuel is filed under the car's carIndex, so both fields are needed; a null car or one lacking
    // either field writes nothing.
    Component* state = car ? car->getComponent("CarControl") : nullptr;
    const float* fuel = state ? fieldOf<float>(*state, "fuelCount") : nullptr;
    const int* index = state ? fieldOf<int>(*state, "carIndex") : nullptr;
    if (fuel && index) engine().prefs().setFloat(keys::carFuelKey(*index), *fuel);
}

// Only gives control and never takes it away: a caller switching cars must disable the previous
// one itself.
void MissionScript::driveWith(GameObject& car) {
    Component* main = sceneController();
    auto* camera = sceneField<Ref<GameObject>>(main, "camera");
    if (camera && *camera) {
        GameObject& cam = **camera;
        // Each of the two camera components keeps its own target, so both are pointed at the car;
        // either may be absent.
        if (Component* rig = cam.getComponent("CarCameras"))
            if (auto* target = fieldOf<Ref<Transform>>(*rig, "target")) target->reset(&car.transform());
        if (auto* orbit = cam.getComponent<DragOrbitCamera>()) orbit->target.reset(&car.transform());
    }
    if (auto* v = car.getComponent<VehicleController>()) v->controlEnabled = true;
    if (camera && *camera) callHandler(**camera, "CarCameras", "SetCamera", HandlerArg(0));
}

void MissionScript::ButtonStartMissionYesClick() {
    PrefsBatch batch(engine().prefs()); // the own car's fuel and the lent one's, together
    Component* main = sceneController();
    setActive(missionStart, false);
    // Without a target point the mission goes straight to its end stage; the compass below makes
    // the same choice.
    setActive(missionTarget ? missionTarget : missionEnd, true);

    // Cleared by hand because the start point was just switched off; a flag left set would bring
    // the offer back once no mission is running.
    isStartTouch = false;
    isInProgress = true;
    if (bool* running = sceneField<bool>(main, "isInProgress")) *running = true;
    setActive(compas, true);

    GameObject* own = currentCar();
    // Saved before the lent car's fuel is read below: if both cars share a carIndex, the lent one
    // starts with this amount.
    storeFuel(own);

    if (GameObject* lent = missionStartEnableObject.get()) {
        lent->setActive(true);
        if (own)
            if (auto* v = own->getComponent<VehicleController>()) v->controlEnabled = false;
        // Remembered before currentVhicle is pointed at the lent car, since the end handler has no
        // other record of the own one.
        tempCar.reset(own);
        if (auto* current = sceneField<Ref<GameObject>>(main, "currentVhicle")) current->reset(lent);
        driveWith(*lent);
        if (Component* state = lent->getComponent("CarControl")) {
            const int* index = fieldOf<int>(*state, "carIndex");
            float* fuel = fieldOf<float>(*state, "fuelCount");
            if (index && fuel) {
                const std::string key = keys::carFuelKey(*index);
                // A missing or non-finite entry is replaced by the default first, so the read that
                // follows yields a usable amount.
                if (!keys::hasFiniteFloat(engine().prefs(), key)) engine().prefs().setFloat(key, keys::carFuelDefault);
                *fuel = engine().prefs().getFloat(key);
            }
        }
    }
    setActive(missionStartDisableObject, false);

    if (auto* target = sceneField<Ref<GameObject>>(main, "compasTarget")) *target = missionTarget ? missionTarget : missionEnd;

    if (auto* list = sceneField<std::vector<Ref<GameObject>>>(main, "missions"))
        for (const Ref<GameObject>& m : *list)
            if (m && m.get() != &gameObject()) m->setActive(false);
}

// Only the stage changes here: isInProgress stays set and the current vehicle is kept until the
// end handler runs.
void MissionScript::ButtonTargetMissionClick() {
    isTargetTouch = false;
    setActive(missionTarget, false);
    setActive(missionEnd, true);
    setActive(missionTargetEnableObject, true);
    setActive(missionTargetDisableObject, false);
    if (auto* target = sceneField<Ref<GameObject>>(sceneController(), "compasTarget")) *target = missionEnd;
}

void MissionScript::ButtonEndMissionClick() {
    PrefsBatch batch(engine().prefs()); // the fuel and the reward land together
    Component* main = sceneController();
    // Must come before currentVhicle is switched back, while it still names the car that was
    // driven to the end point.
    storeFuel(currentCar());

    isEndTouch = false;
    setActive(compas, false);
    isInProgress = false;
    if (bool* running = sceneField<bool>(main, "isInProgress")) *running = false;
    setActive(missionEnd, false);

    setActive(missionEndEnableObject, true);
    // The hand-back depends on this object being assigned; without it the current vehicle and
    // cameras stay as they are.
    if (missionEndDisableObject) {
        missionEndDisableObject->setActive(false);
        if (auto* current = sceneField<Ref<GameObject>>(main, "currentVhicle")) *current = tempCar;
        // The own car keeps the fuel its component holds; it is not read back from the store.
        if (GameObject* own = tempCar.get()) driveWith(*own);
    }

    // Added to the stored balance, saturating; the scene then shows what is stored.
    Prefs& prefs = engine().prefs();
    const int stored = keys::storeCoins(prefs, keys::addCoins(keys::readCoins(prefs), missionReward));
    if (int* money = sceneField<int>(main, "playerMoney")) *money = stored;

    missionTimer = engine().time().time();
}

// ---------------------------------------------------------------------------------------------
// [Trigger volumes]
// ---------------------------------------------------------------------------------------------

void MissionTrigger::start() {
    // Replaces whatever missionParent held before; a volume with no parent gets null, and its
    // reports then go nowhere.
    Transform* parent = transform().parent();
    missionParent.reset(parent ? &parent->gameObject() : nullptr);
}

bool MissionTrigger::accepts(Collider& other) const { return other.gameObject().compareTag("Player"); }

// flagOf, supplied by the subclass, picks the flag, so one path serves the different volumes. A
// rejected collider leaves the flag untouched.
void MissionTrigger::report(Collider& other, bool inside) {
    if (!accepts(other)) return;
    if (MissionScript* m = missionParent ? missionParent->getComponent<MissionScript>() : nullptr) flagOf(*m) = inside;
}

void MissionStartScript::start() {
    // Only the renderer is disabled, not the object, which has to go on receiving trigger events.
    MissionTrigger::start();
    // The volume itself is invisible; its markers are objects of their own.
    if (auto* r = gameObject().getComponent<MeshRenderer>()) r->setEnabled(false);
}

// Only a car the player is driving starts a mission: not a wreck, a dry tank or a parked own car.
bool MissionStartScript::accepts(Collider& other) const {
    if (!MissionTrigger::accepts(other)) return false;
    auto* v = other.gameObject().getComponent<VehicleController>();
    return v && v->controlEnabled;
}

} // namespace rb
