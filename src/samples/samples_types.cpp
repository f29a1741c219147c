// Fields of the sample components, as scene files and the console see them.
#include "samples/samples_types.h"

#include "platform/animator.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "samples/StickManController.h"

#include <string>

namespace rb {

namespace {

// Keys are written by name in scene files and printed the same way ("up", "right shift").
template <Key StickManController::*member> auto keyField(TypeBuilder<StickManController>& b, const char* name) -> TypeBuilder<StickManController>& {
    return b.property<std::string>(
        name, [](const StickManController& c) { return keyName(c.*member); },
        [name](StickManController& c, const std::string& v) {
            const Key k = keyFromName(v);
            if (k == Key::None) throw ContentError(std::string(name) + ": no key named '" + v + "'");
            c.*member = k;
        });
}

} // namespace

void registerSampleTypes(TypeRegistry& r) {
    using S = StickManController;
    auto b = r.add<S>("StickManController");
    keyField<&S::Forward>(b, "Forward");
    keyField<&S::Backward>(b, "Backward");
    keyField<&S::Left>(b, "Left");
    keyField<&S::Right>(b, "Right");
    keyField<&S::Slow>(b, "Slow");
    b.field("TurnSpeed", &S::TurnSpeed).field("MoveSpeed", &S::MoveSpeed).field("Physic", &S::Physic).field("Animation", &S::Animation);
}

} // namespace rb
