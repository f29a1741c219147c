// The animator's parameters and its pose cycle.
#include "platform/animator.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/time.h"

#include <algorithm>
#include <cmath>

namespace rb {

// Swings child transforms in a repeating cycle driven by one float parameter, as for legs and arms
// in a walk. start() must run first: it captures each limb's rest pose, and update() then advances
// a shared phase and swing strength and writes each pose as an offset from that rest. Parameters
// never set read as 0 or false, so an unset cycle parameter holds the phase still. The codec below
// converts limbs to and from JSON.
float Animator::getFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}

bool Animator::getBool(std::string_view name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

void Animator::start() {
    rest_.clear();
    for (const AnimatorLimb& limb : limbs) {
        Rest r;
        if (Transform* t = transform().find(limb.path)) {
            r.transform = t;
            r.rotation = t->localRotation();
            r.position = t->localPosition();
        } else {
            log::warn("Animator on '{}': no child '{}' to swing", gameObject().name(), limb.path);
        }
        // Pushed even when the child is missing, because update() pairs limbs and rest poses by
        // index.
        rest_.push_back(r);
    }
}

void Animator::update() {
    const float dt = engine().time().deltaTime();
    const float value = getFloat(cycleParameter);
    cycles_ += value * cyclesPerUnit * dt;
    // Floor also wraps a negative value's backward steps: -0.1 becomes 0.9. A whole-number
    // frequency carries across the wrap without a jump.
    cycles_ -= std::floor(cycles_); // keep precision over a long walk
    const float wanted = fullSwingAt > 0 ? std::clamp(std::abs(value) / fullSwingAt, 0.0f, 1.0f) : 1.0f;
    // Closes part of the gap each frame: with fullSwingAt 2, value -1 and blendRate 10, a 0.02 s
    // frame moves the swing from 0 to 0.1 on its way to 0.5. The clamp stops a long frame
    // overshooting.
    swing_ = blendRate > 0 ? swing_ + (wanted - swing_) * std::clamp(blendRate * dt, 0.0f, 1.0f) : wanted;
    constexpr float kTau = 6.2831853f;
    for (size_t i = 0; i < limbs.size() && i < rest_.size(); ++i) {
        Transform* t = rest_[i].transform.get();
        if (!t) continue;
        const AnimatorLimb& limb = limbs[i];
        float wave = std::sin(kTau * (cycles_ * limb.frequency + limb.phase));
        if (limb.rectify) wave = std::abs(wave);
        wave *= swing_;
        // Built from the rest pose, not the current one, so offsets never accumulate; the axis is
        // in the limb's rest frame.
        t->setLocalRotation(rest_[i].rotation * angleAxis(limb.amplitude * wave, limb.axis));
        t->setLocalPosition(rest_[i].position + limb.move * wave);
    }
}

void FieldCodec<AnimatorLimb>::read(const Json& j, AnimatorLimb& v, const FieldContext& ctx) {
    if (!j.is_object()) throw ContentError("expected a limb {\"path\": ..., \"axis\": ..., \"amplitude\": ...}");
    if (!j.contains("path") || !j["path"].is_string()) throw ContentError("a limb needs a \"path\"");
    // Filled apart from v, so a throw leaves v untouched; absent optional keys keep the defaults.
    AnimatorLimb l;
    l.path = j["path"].get<std::string>();
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if (k == "path") continue;
        else if (k == "axis") FieldCodec<Vec3>::read(*it, l.axis, ctx);
        else if (k == "move") FieldCodec<Vec3>::read(*it, l.move, ctx);
        else if (k == "amplitude") FieldCodec<float>::read(*it, l.amplitude, ctx);
        else if (k == "frequency") FieldCodec<float>::read(*it, l.frequency, ctx);
        else if (k == "phase") FieldCodec<float>::read(*it, l.phase, ctx);
        else if (k == "rectify") FieldCodec<bool>::read(*it, l.rectify, ctx);
        else throw ContentError("unknown limb field '" + k + "'");
    }
    v = l;
}

// Writes the same keys read() accepts, so its output loads back.
Json FieldCodec<AnimatorLimb>::write(const AnimatorLimb& v) {
    return Json{{"path", v.path},           {"axis", FieldCodec<Vec3>::write(v.axis)},
                {"amplitude", v.amplitude}, {"move", FieldCodec<Vec3>::write(v.move)},
                {"frequency", v.frequency}, {"phase", v.phase},
                {"rectify", v.rectify}};
}

std::string FieldCodec<AnimatorLimb>::print(const AnimatorLimb& v) { return v.path; }

void registerAnimatorType(TypeRegistry& r) {
    r.add<Animator>("Animator")
        .field("cycleParameter", &Animator::cycleParameter)
        .field("cyclesPerUnit", &Animator::cyclesPerUnit)
        .field("fullSwingAt", &Animator::fullSwingAt)
        .field("blendRate", &Animator::blendRate)
        .field("limbs", &Animator::limbs)
        .field("lookAtWeight", &Animator::lookAtWeight)
        .readOnly<float>("cycles", [](const Animator& a) { return a.cycles(); })
        .readOnly<float>("swing", [](const Animator& a) { return a.swing(); })
        .readOnly<float>("Speed", [](const Animator& a) { return a.getFloat("Speed"); });
}

} // namespace rb
