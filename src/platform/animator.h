// An animator: named float and bool parameters that game code sets, and a looping pose cycle that
// swings child transforms (limbs) at a rate and width following one float parameter.
#pragma once

#include "platform/math.h"
#include "platform/object.h"
#include "platform/registry.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

// One swinging part of the cycle: the child at `path` (slash path below the animator's object) turns
// by amplitude x sin(2 pi (cycles x frequency + phase)) degrees about its local `axis`, and moves
// by `move` times the same wave, on top of the pose it had on start. `rectify` keeps only the
// wave's upper half (a hip that lifts twice a stride).
struct AnimatorLimb {
    std::string path;
    Vec3 axis{1, 0, 0};
    float amplitude = 0; // degrees
    Vec3 move{0};
    float frequency = 1; // waves per cycle
    float phase = 0;     // fraction of a wave
    bool rectify = false;
};

class Animator : public Component {
public:
    // The float parameter the cycle follows: its rate is |value| x cyclesPerUnit cycles a second
    // (backwards for a negative value) and its width reaches full swing at |value| = fullSwingAt.
    std::string cycleParameter = "Speed";
    float cyclesPerUnit = 0.2f;
    float fullSwingAt = 1;
    // How quickly the swing width follows the parameter, per second (0: at once).
    float blendRate = 8;
    std::vector<AnimatorLimb> limbs;
    float lookAtWeight = 0;

    void setFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
    float getFloat(std::string_view name) const;
    void setBool(std::string_view name, bool value) { bools_[std::string(name)] = value; }
    bool getBool(std::string_view name) const;
    void setLookAtWeight(float w) { lookAtWeight = w; }

    // Cycles run so far (fractional) and the current swing width, 0..1.
    float cycles() const { return cycles_; }
    float swing() const { return swing_; }

    void start() override;
    void update() override;

private:
    struct Rest {
        Ref<Transform> transform;
        Quat rotation{1, 0, 0, 0};
        Vec3 position{0};
    };
    std::map<std::string, float, std::less<>> floats_;
    std::map<std::string, bool, std::less<>> bools_;
    std::vector<Rest> rest_;
    float cycles_ = 0;
    float swing_ = 0;
};

template <> struct FieldCodec<AnimatorLimb> {
    static void read(const Json& j, AnimatorLimb& v, const FieldContext& ctx);
    static Json write(const AnimatorLimb& v);
    static std::string print(const AnimatorLimb& v);
};

// Registers Animator (called with the engine's own types).
void registerAnimatorType(TypeRegistry& registry);

} // namespace rb
