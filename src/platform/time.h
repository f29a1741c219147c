// Game time: scaled time, delta time, time scale and the fixed physics step.
// A time scale of 0 stops game time and physics steps; frames and the GUI pass go on.
#pragma once

#include <cstdint>

namespace rb {

class Time {
public:
    // Game time in seconds: scaled, frozen while the time scale is 0. Inside a physics step it is the
    // time of that step.
    float time() const { return inFixedStep_ ? fixedTime_ : time_; }
    // Seconds the current frame advanced game time; the fixed step inside a physics step.
    float deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    float unscaledTime() const { return unscaledTime_; }
    float timeScale() const { return timeScale_; }
    void setTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
    float fixedDeltaTime() const { return fixedDeltaTime_; }
    void setFixedDeltaTime(float dt) { fixedDeltaTime_ = dt > 0.0001f ? dt : 0.0001f; }
    uint64_t frameCount() const { return frameCount_; }
    bool inFixedStep() const { return inFixedStep_; }

private:
    friend class EngineCore;
    float time_ = 0, deltaTime_ = 0, unscaledDeltaTime_ = 0, unscaledTime_ = 0;
    float fixedTime_ = 0, fixedDeltaTime_ = 0.02f, timeScale_ = 1;
    double accumulator_ = 0;
    uint64_t frameCount_ = 0;
    bool inFixedStep_ = false;
};

} // namespace rb
