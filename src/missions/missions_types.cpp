// Fields and handlers of the mission components, as scene files, buttons and the console see them.
#include "missions/missions_types.h"

#include "missions/MissionScript.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"

namespace rb {

namespace {
// Binds string names to the members of the mission components, so code that knows only a name can
// reach them, much as MissionScript looks up the scene controller's fields. MissionScript is
// registered with its fields, read-only views and button handlers, while the trigger volumes share
// one template because the field they expose is the inherited missionParent. The strings are the
// contract: a C++ member can be renamed freely, but a changed string no longer matches whatever
// refers to it.
template <class T> void addTrigger(TypeRegistry& r, const char* name) { r.add<T>(name).field("missionParent", &T::missionParent); }
} // namespace

void registerMissionTypes(TypeRegistry& r) {
    using M = MissionScript;
    // The calls chain, and range applies to the field named just before it, so it must stay
    // directly after missionReward, which it bounds to 0..coinsMax. missionTimer and tempCar are
    // private members, so they are exposed through their public getters and cannot be set by name.
    r.add<M>("MissionScript")
        .field("missionStart", &M::missionStart)
        .field("missionStartEnableObject", &M::missionStartEnableObject)
        .field("missionStartDisableObject", &M::missionStartDisableObject)
        .field("missionTarget", &M::missionTarget)
        .field("missionTargetEnableObject", &M::missionTargetEnableObject)
        .field("missionTargetDisableObject", &M::missionTargetDisableObject)
        .field("missionEnd", &M::missionEnd)
        .field("missionEndEnableObject", &M::missionEndEnableObject)
        .field("missionEndDisableObject", &M::missionEndDisableObject)
        .field("missionReward", &M::missionReward)
        .range(0, keys::coinsMax)
        .field("compas", &M::compas)
        .field("isStartTouch", &M::isStartTouch)
        .field("isTargetTouch", &M::isTargetTouch)
        .field("isEndTouch", &M::isEndTouch)
        .field("isInProgress", &M::isInProgress)
        .field("startMissionDialog", &M::startMissionDialog)
        .field("missionNameUIText", &M::missionNameUIText)
        .field("missionUIText", &M::missionUIText)
        .field("missionMoneyUIText", &M::missionMoneyUIText)
        .field("missionNameText", &M::missionNameText)
        .field("missionText", &M::missionText)
        .field("targetMissionDialog", &M::targetMissionDialog)
        .field("missionTargetUIText", &M::missionTargetUIText)
        .field("missionTargetText", &M::missionTargetText)
        .field("endMissionDialog", &M::endMissionDialog)
        .field("missionEndUIText", &M::missionEndUIText)
        .field("missionEndText", &M::missionEndText)
        .field("language", &M::language)
        .field("mainSceneObject", &M::mainSceneObject)
        .field("missionTime", &M::missionTime)
        .readOnly<float>("missionTimer", [](const M& m) { return m.missionTimerValue(); })
        .readOnly<Ref<GameObject>>("tempCar", [](const M& m) { return Ref<GameObject>(m.tempCarObject()); })
        .handler("ButtonStartMissionYesClick", &M::ButtonStartMissionYesClick)
        .handler("ButtonStartMissionNoClick", &M::ButtonStartMissionNoClick)
        .handler("ButtonTargetMissionClick", &M::ButtonTargetMissionClick)
        .handler("ButtonEndMissionClick", &M::ButtonEndMissionClick);
    // The base MissionTrigger is not registered itself: flagOf is pure virtual there, so no object
    // of it can be created.
    addTrigger<MissionStartScript>(r, "MissionStartScript");
    addTrigger<MissionTargetScript>(r, "MissionTargetScript");
    addTrigger<MissionEndtScript>(r, "MissionEndtScript");
}

} // namespace rb
