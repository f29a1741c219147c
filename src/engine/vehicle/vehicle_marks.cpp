// Tyre marks: a wheel sliding over the ground (or rolling over soft ground) lays a strip in a mark
// object made from the car's template; a car keeps only its newest few marks.
#include "platform/vehicle.h"

#include "platform/engine.h"
#include "platform/scene.h"

#include <algorithm>

namespace rb {

void VehicleController::leaveMarks() {
    if (!decalsOn_ || skidMarkTemplate.empty() || maxSkidMarks <= 0) return;
    Resources& res = engine().resources();
    if (!res.exists(skidMarkTemplate)) return;
    if (wheelMarks_.size() != wheels.size()) wheelMarks_.assign(wheels.size(), WheelMark{});
    const bool moving = std::fabs(forwardSpeed_) > 0.5f;
    for (size_t i = 0; i < wheels.size(); ++i) {
        WheelMark& m = wheelMarks_[i];
        WheelCollider* w = wheels[i].get();
        WheelHit hit;
        if (!w || !w->getGroundHit(hit)) {
            m = WheelMark{};
            continue;
        }
        const float slip = glm::length(Vec2(hit.forwardSlip, hit.sidewaysSlip));
        float intensity = slip > skidSlip ? std::clamp(0.5f + 0.5f * (slip - skidSlip) / skidSlip, 0.0f, 1.0f) : 0.0f;
        if (moving) intensity = std::max(intensity, std::clamp(rollingMarks, 0.0f, 1.0f));
        if (intensity <= 0) {
            m = WheelMark{}; // the strip ends here; a new slide starts a new mark
            continue;
        }
        if (!m.marks) {
            std::erase_if(markObjects_, [](const Ref<GameObject>& o) { return !o; });
            while (static_cast<int>(markObjects_.size()) >= maxSkidMarks) {
                if (GameObject* old = markObjects_.front().get()) engine().scene().destroy(*old);
                markObjects_.pop_front();
            }
            GameObject& o = res.instantiate(*res.load(skidMarkTemplate), hit.point, Quat(1, 0, 0, 0));
            SkidMarks* sk = o.getComponent<SkidMarks>();
            if (!sk) {
                engine().scene().destroy(o);
                skidMarkTemplate.clear(); // not a mark template: stop trying every step
                return;
            }
            markObjects_.emplace_back(&o);
            m.marks.reset(sk);
            m.last = -1;
        }
        m.last = m.marks->addSkidMark(hit.point, hit.normal, intensity, m.last);
    }
}

} // namespace rb
