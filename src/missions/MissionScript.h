// A mission: from its start point, optionally via a target point, to its end point for a coin
// reward, with the offer, target and end dialogs, the compass, an optional vehicle lent for the
// mission, objects switched on and off at each stage, and the start point back 300 s after completion.
#pragma once

#include "platform/object.h"
#include "platform/ui.h"

#include <string>
#include <vector>

namespace rb {

class Collider;

class MissionScript : public Component {
public:
    Ref<GameObject> missionStart;
    Ref<GameObject> missionStartEnableObject; // also the vehicle lent for the mission
    Ref<GameObject> missionStartDisableObject;
    Ref<GameObject> missionTarget;
    Ref<GameObject> missionTargetEnableObject;
    Ref<GameObject> missionTargetDisableObject;
    Ref<GameObject> missionEnd;
    Ref<GameObject> missionEndEnableObject;
    Ref<GameObject> missionEndDisableObject; // also: the player gets the own car back
    int missionReward = 0;
    Ref<GameObject> compas;
    bool isStartTouch = false;
    bool isTargetTouch = false;
    bool isEndTouch = false;
    bool isInProgress = false;
    Ref<GameObject> startMissionDialog;
    Ref<Text> missionNameUIText, missionUIText, missionMoneyUIText;
    std::vector<std::string> missionNameText, missionText;
    Ref<GameObject> targetMissionDialog;
    Ref<Text> missionTargetUIText;
    std::vector<std::string> missionTargetText;
    Ref<GameObject> endMissionDialog;
    Ref<Text> missionEndUIText;
    std::vector<std::string> missionEndText;
    int language = 0;
    Ref<GameObject> mainSceneObject;
    float missionTime = 0;

    static constexpr float kReturnSeconds = 300;

    void awake() override;
    void start() override;
    void fixedUpdate() override;

    void ButtonStartMissionYesClick();
    void ButtonStartMissionNoClick() { isStartTouch = false; }
    void ButtonTargetMissionClick();
    void ButtonEndMissionClick();

    float missionTimerValue() const { return missionTimer; }
    GameObject* tempCarObject() const { return tempCar.get(); }

private:
    Component* sceneController() const;
    // The car in the scene controller's `currentVhicle`.
    GameObject* currentCar() const;
    void storeFuel(GameObject* car);
    // Hands `car` the controls and points the cameras at it.
    void driveWith(GameObject& car);
    const std::string& tr(const std::vector<std::string>& table) const;

    Ref<GameObject> tempCar;
    float missionTimer = 0;
};

// The three trigger volumes of a mission report the player's car to the MissionScript of their
// parent object, each into its own flag.
class MissionTrigger : public Component {
public:
    Ref<GameObject> missionParent;
    void start() override;
    void onTriggerEnter(Collider& other) override { report(other, true); }
    void onTriggerExit(Collider& other) override { report(other, false); }

protected:
    virtual bool& flagOf(MissionScript& mission) const = 0;
    virtual bool accepts(Collider& other) const;

private:
    void report(Collider& other, bool inside);
};

class MissionStartScript : public MissionTrigger {
public:
    void start() override;

protected:
    bool& flagOf(MissionScript& m) const override { return m.isStartTouch; }
    bool accepts(Collider& other) const override;
};

class MissionTargetScript : public MissionTrigger {
protected:
    bool& flagOf(MissionScript& m) const override { return m.isTargetTouch; }
};

class MissionEndtScript : public MissionTrigger {
protected:
    bool& flagOf(MissionScript& m) const override { return m.isEndTouch; }
};

} // namespace rb
