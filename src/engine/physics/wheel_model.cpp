// The wheel and tyre model: friction curve, sprung masses, substeps and the per-substep wheel solve
// (suspension spring and damper, bump stop, brake, longitudinal and lateral tyre rows, grip ellipse).
#include "engine/physics/wheel_model.h"

#include <glm/gtc/matrix_access.hpp>

#include <algorithm>
#include <cmath>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Friction curve]
// ---------------------------------------------------------------------------------------------

float WheelFrictionCurve::evaluate(float slip) const {
    const float s = std::fabs(slip);
    const float es = std::max(extremumSlip, 1e-4f);
    const float as = std::max(asymptoteSlip, es);
    float v;
    if (s <= es) {
        // Rises from zero with a finite slope and meets the extremum flat.
        const float t = s / es;
        v = extremumValue * t * (2 - t);
    } else if (s < as) {
        // Smoothstep from the extremum down (or up) to the asymptote, flat at both ends.
        const float t = (s - es) / (as - es);
        v = extremumValue + (asymptoteValue - extremumValue) * t * t * (3 - 2 * t);
    } else {
        v = asymptoteValue;
    }
    return std::max(0.0f, v * stiffness);
}

namespace wheels {

float WheelTuning::inertia() const { return std::max(0.05f, 0.5f * std::max(mass, 0.1f) * radius * radius); }

// ---------------------------------------------------------------------------------------------
// [Set-up helpers]
// ---------------------------------------------------------------------------------------------

std::vector<float> sprungMasses(float mass, Vec3 com, const std::vector<Vec3>& tops) {
    const size_t n = tops.size();
    std::vector<float> out(n, n ? mass / static_cast<float>(n) : 0.0f);
    if (n < 2) return out;
    // Least-norm masses m with sum m = M, sum m x = 0, sum m z = 0 (x, z relative to the centre of
    // mass). Falls back to fewer conditions when the wheels sit on one line.
    auto solve = [&](int rows) -> bool {
        glm::dmat3 aat(0.0);
        std::vector<glm::dvec3> a(n);
        for (size_t i = 0; i < n; ++i) {
            const double x = tops[i].x - com.x, z = tops[i].z - com.z;
            a[i] = rows == 3 ? glm::dvec3(1, x, z) : rows == 2 ? glm::dvec3(1, z, 0) : glm::dvec3(1, x, 0);
            aat += glm::outerProduct(a[i], a[i]);
        }
        if (rows != 3) aat[2][2] = 1;
        const double det = glm::determinant(aat);
        if (std::fabs(det) < 1e-9) return false;
        const glm::dvec3 y = glm::inverse(aat) * glm::dvec3(mass, 0, 0);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(glm::dot(a[i], y));
        return true;
    };
    if (!solve(3) && !solve(2) && !solve(1)) std::fill(out.begin(), out.end(), mass / static_cast<float>(n));
    float sum = 0;
    for (float& m : out) {
        m = std::max(m, 0.02f * mass / static_cast<float>(n));
        sum += m;
    }
    if (sum > 0)
        for (float& m : out) m *= mass / sum;
    return out;
}

int substepsFor(float dt, float springRate, float sprungMass, float damper) {
    if (sprungMass <= 0 || dt <= 0) return 1;
    const float omega = std::sqrt(std::max(springRate, 0.0f) / sprungMass);
    const float bySpring = dt * omega / 0.5f;
    const float byDamper = dt * std::max(damper, 0.0f) / sprungMass;
    const int n = static_cast<int>(std::ceil(std::max(bySpring, byDamper)));
    return std::clamp(n, 1, 8);
}

int landingSubstepsFor(float dt, float approach, float travel) {
    if (dt <= 0 || approach <= 0 || travel <= 0) return 1;
    return std::clamp(static_cast<int>(std::ceil(approach * dt / (0.25f * travel))), 1, 10);
}

// ---------------------------------------------------------------------------------------------
// [Solve]
// ---------------------------------------------------------------------------------------------

namespace {

struct Rows {
    bool grounded = false;
    int ground = -1;
    Vec3 p{0}, pa{0}, n{0}, f{0}, s{0};
    float kN = 0, kF = 0, kS = 0;
    float capF = 0, capS = 0, capB = 0;
    float w0 = 0;  // spin after this substep's motor torque, before brake and tyre
    float kFL = 0; // the tyre row's mass with the wheel locked
    Vec3 ahead{0}; // how far the wheel moves in this substep, as cast
    float accN = 0, accF = 0, accS = 0, accB = 0;
    float biasN = 0, cdotF = 0, targetS = 0;
    float capN = 0; // most the bump stop can take this substep
    float suspension = 0;
    bool bump = false;
    float inertia = 1, radius = 0.4f;
    // What the grip depends on: the load's impulse this substep, the low-speed blend, the curves.
    float loadImpulse = 0;
    float floorF = 0, floorS = 0; // the low-speed blend's share of the peaks
    const WheelTuning* tuning = nullptr;
    // Grip impulse of either curve at a combined slip.
    float grip(bool forward, float slipF, float slipS) const {
        const WheelFrictionCurve& c = forward ? tuning->forward : tuning->sideways;
        const float mu = std::max(c.evaluate(std::sqrt(slipF * slipF + slipS * slipS)), forward ? floorF : floorS);
        return mu * loadImpulse;
    }
};

class Bodies {
public:
    explicit Bodies(std::vector<SolverBody>& b) : b_(b) {}
    int ground(const GroundContact& c) {
        if (!c.body) return -1;
        for (size_t i = 1; i < b_.size(); ++i)
            if (b_[i].key == c.body) return static_cast<int>(i);
        b_.push_back(c.bodyState);
        b_.back().key = c.body;
        return static_cast<int>(b_.size() - 1);
    }
    Vec3 relVel(int g, Vec3 p) const {
        Vec3 v = b_[0].pointVelocity(p);
        if (g >= 0) v -= b_[static_cast<size_t>(g)].pointVelocity(p);
        return v;
    }
    void apply(int g, Vec3 j, Vec3 p) {
        b_[0].applyImpulse(j, p);
        if (g >= 0) b_[static_cast<size_t>(g)].applyImpulse(-j, p);
    }
    const SolverBody& chassis() const { return b_[0]; }
    float invMass(int g, Vec3 dir, Vec3 p) const {
        float k = b_[0].inverseMassAt(dir, p);
        if (g >= 0) k += b_[static_cast<size_t>(g)].inverseMassAt(dir, p);
        return k;
    }

private:
    std::vector<SolverBody>& b_;
};

float smooth01(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}

Vec3 tyreForward(Vec3 heading, Vec3 n) {
    Vec3 f = heading - n * glm::dot(heading, n);
    float l = glm::length(f);
    if (l < 1e-4f) {
        // Heading straight into the ground: any tangent will do.
        f = glm::cross(n, std::fabs(n.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 0, 1));
        l = glm::length(f);
    }
    return f / l;
}

// Casts, springs the suspension and sets up the constraint rows of one wheel.
void prepare(Wheel& w, Rows& r, Bodies& bodies, WheelCaster& caster, Vec3 gravity, float h, const SolverSettings& cfg) {
    WheelState& st = w.state;
    const WheelTuning& t = w.tuning;
    const WheelQuery& q = w.query;
    r = Rows{};
    r.inertia = t.inertia();
    r.radius = std::max(t.radius, 0.01f);
    r.capB = std::max(0.0f, w.input.brakeTorque) * h;

    // Motor torque and bearing drag (implicit, so a large drag never reverses the spin).
    st.angularVelocity = (st.angularVelocity + w.input.motorTorque * h / r.inertia) / (1 + std::max(0.0f, t.dampingRate) * h / r.inertia);

    // The ground is looked for where the wheel will be at the end of this substep: at speed over
    // rising ground, or coming down from a jump, the tyre meets the surface in the step it reaches
    // it instead of sinking into it for a step. Forces still act at the wheel's present place.
    const Vec3 ahead = (bodies.chassis().pointVelocity(q.top) - bodies.chassis().gravityDv) * h;
    WheelQuery probe = q;
    probe.top = q.top + ahead;
    GroundContact c;
    const bool hit = caster.cast(probe, c) && c.hit && c.travel <= probe.length;
    r.ahead = ahead;
    if (!hit) {
        st.grounded = false;
        st.travel = q.length;
        st.contact = GroundContact{};
        st.load = 0;
        st.forwardSlip = st.sidewaysSlip = 0;
        st.anchored = false;
        return;
    }
    st.grounded = true;
    st.contact = c;
    r.grounded = true;
    r.ground = bodies.ground(c);
    r.p = c.point - ahead;
    r.n = c.normal;
    const float len = std::max(q.length, 0.0f);
    const float travel = std::clamp(c.travel, 0.0f, len);
    const float penetration = std::max(0.0f, -c.travel);
    st.travel = travel;

    // Suspension: the spring carries the wheel's share of the weight at the target position.
    const float restTravel = std::clamp(t.spring.targetPosition, 0.0f, 1.0f) * len;
    const float preload = st.sprungMass * std::max(0.0f, glm::dot(gravity, q.down));
    float springForce = preload + t.spring.spring * (restTravel - travel);
    // A progressive bump rubber over the last 30 % of the travel: bottoming out is cushioned, not
    // a hard stop that kicks the body up.
    const float vn = glm::dot(bodies.relVel(r.ground, r.p) - bodies.chassis().gravityDv, r.n);
    const float invN = bodies.invMass(r.ground, r.n, r.p);
    const float rubber = len - travel - 0.7f * len;
    // The rubber is lossy: squeezed, it takes its full force; springing back it returns only part
    // of it, so a hard landing is not handed back as a bounce.
    if (rubber > 0 && len > 0) springForce += (vn > 0 ? cfg.rubberReturn : 1.0f) * 3 * t.spring.spring * rubber * rubber / (0.3f * len);
    if (len > 0 && len - travel < 0.01f) springForce *= (len - travel) / 0.01f; // no kick at full droop
    float damperForce = -t.spring.damper * vn;
    if (invN > 0) damperForce = std::clamp(damperForce, -std::fabs(vn) / (invN * h), std::fabs(vn) / (invN * h));
    r.suspension = std::max(0.0f, springForce + damperForce);
    // Rebound limit: coming up out of the bump zone the damper's rebound valve keeps the body from
    // being thrown off the ground faster than reboundSpeed.
    if (rubber > 0 && invN > 0 && vn > -cfg.reboundSpeed)
        r.suspension = std::min(r.suspension, std::max(preload, (cfg.reboundSpeed - vn) / (invN * h)));
    if (invN > 0) {
        bodies.apply(r.ground, r.n * (r.suspension * h), r.p);
        r.kN = 1 / invN;
    }
    // Bottomed out: the bump stop. It is stiff and progressive but not rigid: its hold grows with
    // the square of how far the wheel is squeezed past full compression, so a heavy landing is
    // slowed over several substeps instead of stopped in one, and never pushed back up (the stop
    // resists the approach; it only eases a squeezed wheel out, slowly).
    r.bump = invN > 0 && (penetration > 0 || (travel <= 0 && vn < 0));
    r.biasN = std::min(cfg.bumpBias * std::max(0.0f, penetration - 0.005f) / h, cfg.bumpStopPush);
    const float squeeze = penetration / std::max(cfg.bumpStopReach, 1e-3f);
    const float gees = cfg.bumpStopGees + (cfg.bumpStopFullGees - cfg.bumpStopGees) * squeeze * squeeze;
    const float carried = st.sprungMass > 0 ? st.sprungMass : r.kN; // the wheel's share of the body
    r.capN = gees * carried * std::max(glm::length(gravity), 1.0f) * h;

    // Tyre axes and effective masses.
    r.f = tyreForward(q.forward, r.n);
    r.s = glm::cross(r.n, r.f);
    r.pa = r.p - q.down * t.forceAppPointDistance;
    const float invF = bodies.invMass(r.ground, r.f, r.pa);
    const float invS = bodies.invMass(r.ground, r.s, r.pa);
    r.kF = 1 / (r.radius * r.radius / r.inertia + invF);
    r.kFL = invF > 0 ? 1 / invF : 0;
    r.w0 = st.angularVelocity;
    r.kS = invS > 0 ? 1 / invS : 0;

    // Grip from the slip curves; near standstill it blends towards the peak (static friction).
    const Vec3 v = bodies.relVel(r.ground, r.pa);
    const float vf = glm::dot(v, r.f), vs = glm::dot(v, r.s);
    const float slipF = st.angularVelocity * r.radius - vf;
    const float speed = std::sqrt(vf * vf + vs * vs);
    const float hold = smooth01(1 - speed / std::max(cfg.holdSpeed, 1e-3f));
    const float peakF = t.forward.evaluate(t.forward.extremumSlip), peakS = t.sideways.evaluate(t.sideways.extremumSlip);
    // Both curves read the tyre's total sliding, so a locked or spinning wheel also loses its grip
    // sideways, and a sliding one loses traction.
    const float slip = std::sqrt(slipF * slipF + vs * vs);
    const float muF = std::max(t.forward.evaluate(slip), hold * peakF) * std::max(0.0f, t.gripScale);
    const float muS = std::max(t.sideways.evaluate(slip), hold * peakS) * std::max(0.0f, t.gripScale);
    // The bump stop's share of the load is known only after the solve: take the last substep's.
    const float load = r.suspension + st.bumpLoad;
    r.capF = muF * load * h;
    r.capS = muS * load * h;
    r.loadImpulse = load * h * std::max(0.0f, t.gripScale);
    r.floorF = hold * peakF;
    r.floorS = hold * peakS;
    r.tuning = &t;

    // A tyre planted at rest is anchored: drift is pulled back instead of integrating into creep.
    const bool stopped = speed < cfg.anchorSpeed && std::fabs(st.angularVelocity * r.radius) < cfg.anchorSpeed;
    if (stopped) {
        if (!st.anchored) {
            st.anchored = true;
            st.anchor = r.p;
        }
        Vec3 drift = r.p - st.anchor;
        drift -= r.n * glm::dot(drift, r.n);
        const bool braked = w.input.brakeTorque > std::fabs(w.input.motorTorque);
        if (!braked) {
            // A free wheel may roll: only its sideways drift is held.
            st.anchor += r.f * glm::dot(drift, r.f);
            drift -= r.f * glm::dot(drift, r.f);
        }
        const float dl = glm::length(drift);
        if (dl > 0.05f) {
            st.anchor = r.p - drift * (0.05f / dl);
            drift *= 0.05f / dl;
        }
        r.targetS = -cfg.anchorBias * glm::dot(drift, r.s) / h;
        r.cdotF = braked ? cfg.anchorBias * glm::dot(drift, r.f) / h : 0;
    } else {
        st.anchored = false;
    }
}

void solveRows(Wheel& w, Rows& r, Bodies& bodies, bool exact) {
    WheelState& st = w.state;
    if (r.bump) {
        const float vn = glm::dot(bodies.relVel(r.ground, r.p), r.n);
        const float old = r.accN;
        r.accN = std::clamp(old + (r.biasN - vn) * r.kN, 0.0f, r.capN);
        bodies.apply(r.ground, r.n * (r.accN - old), r.p);
    }
    // The wheel's spin follows from the impulses on it: w = w0 - (tyre * r + brake) / I.
    auto spin = [&] { return r.w0 - (r.accF * r.radius + r.accB) / r.inertia; };
    auto pushF = [&](float total) {
        bodies.apply(r.ground, r.f * (total - r.accF), r.pa);
        r.accF = total;
    };
    // A brake that can hold the wheel still locks it; the tyre then slides and works against the
    // body alone. Solving the wheel's own spin exactly here keeps a braked car from creeping.
    const float vf = glm::dot(bodies.relVel(r.ground, r.pa), r.f);
    const float vs = glm::dot(bodies.relVel(r.ground, r.pa), r.s);
    auto tryLock = [&]() -> bool {
        if (r.capB <= 0) return false;
        const float cap = r.grip(true, vf, vs);
        const float total = std::clamp(r.accF + (-vf - r.cdotF) * r.kFL, -cap, cap);
        const float hold = r.inertia * r.w0 - total * r.radius;
        if (std::fabs(hold) > r.capB) {
            r.accB = std::copysign(r.capB, hold); // slipping: the brake's full torque against the spin
            return false;
        }
        pushF(total);
        r.accB = hold;
        r.capF = cap;
        return true;
    };
    bool locked = tryLock();
    if (!locked) {
        // The tyre's impulse T and its slip depend on each other (the wheel is light): the slip
        // left after T is s(T) = s0 - (T - accF) / kF, and past the grip T must equal the grip
        // at that slip. Found by bisection between no impulse and the one that ends all slip.
        const float s0 = spin() * r.radius - vf - r.cdotF;
        const float rolling = r.accF + s0 * r.kF;
        const float slipAt0 = s0 + r.accF / r.kF;
        const float gripRolling = exact ? r.grip(true, 0, vs) : r.capF;
        if (std::fabs(rolling) <= gripRolling) {
            pushF(rolling);
            if (exact) r.capF = gripRolling;
        } else if (!exact) {
            // Later passes only spread the body's motion over the wheels: the grip found stays.
            pushF(std::clamp(rolling, -r.capF, r.capF));
        } else {
            const float sign = rolling > 0 ? 1.0f : -1.0f;
            float lo = 0, hi = std::fabs(rolling); // impulse magnitudes
            for (int i = 0; i < 10; ++i) {
                const float mid = 0.5f * (lo + hi);
                const float slip = slipAt0 - sign * mid / r.kF;
                (mid < r.grip(true, slip, vs) ? lo : hi) = mid;
            }
            pushF(sign * lo);
            r.capF = std::max(lo, 1e-9f);
        }
    }
    if (exact) r.capS = r.grip(false, spin() * r.radius - vf, vs);
    if (r.kS > 0) {
        const float vsNow = glm::dot(bodies.relVel(r.ground, r.pa), r.s);
        const float old = r.accS;
        r.accS = std::clamp(old + (r.targetS - vsNow) * r.kS, -r.capS, r.capS);
        bodies.apply(r.ground, r.s * (r.accS - old), r.pa);
    }
    // Grip ellipse: braking or driving at the limit leaves less grip sideways, and the other way.
    if (r.capF > 0 && r.capS > 0) {
        const float e = (r.accF / r.capF) * (r.accF / r.capF) + (r.accS / r.capS) * (r.accS / r.capS);
        if (e > 1) {
            const float k = 1 / std::sqrt(e);
            const float ns = r.accS * k;
            bodies.apply(r.ground, r.s * (ns - r.accS), r.pa);
            r.accS = ns;
            pushF(r.accF * k);
            if (locked) r.accB = std::clamp(r.inertia * r.w0 - r.accF * r.radius, -r.capB, r.capB);
        }
    }
    st.angularVelocity = locked && std::fabs(r.inertia * r.w0 - r.accF * r.radius - r.accB) < 1e-6f ? 0.0f : spin();
}

} // namespace

void stepWheels(std::span<Wheel> wheels, std::vector<SolverBody>& bodyList, WheelCaster& caster, Vec3 gravity, float h, const SolverSettings& cfg) {
    if (bodyList.empty() || h <= 0) return;
    bodyList.resize(1); // ground bodies are gathered afresh each substep
    Bodies bodies(bodyList);
    std::vector<Rows> rows(wheels.size());
    for (size_t i = 0; i < wheels.size(); ++i) prepare(wheels[i], rows[i], bodies, caster, gravity, h, cfg);

    for (int it = 0; it < cfg.iterations; ++it)
        for (size_t i = 0; i < wheels.size(); ++i) {
            if (rows[i].grounded) {
                solveRows(wheels[i], rows[i], bodies, it < 2);
            } else if (it == 0 && rows[i].capB > 0) {
                // In the air only the brake acts on the spin.
                WheelState& st = wheels[i].state;
                const float dw = std::clamp(-st.angularVelocity, -rows[i].capB / rows[i].inertia, rows[i].capB / rows[i].inertia);
                st.angularVelocity += dw;
            }
        }

    for (size_t i = 0; i < wheels.size(); ++i) {
        WheelState& st = wheels[i].state;
        const Rows& r = rows[i];
        st.angularVelocity = std::clamp(st.angularVelocity, -cfg.maxSpin, cfg.maxSpin);
        if (r.grounded) {
            const Vec3 v = bodies.relVel(r.ground, r.pa);
            st.forwardDir = r.f;
            st.sidewaysDir = r.s;
            st.forwardSlip = st.angularVelocity * r.radius - glm::dot(v, r.f);
            st.sidewaysSlip = glm::dot(v, r.s);
            // The cast assumed the body keeps its velocity through the substep; the solve changed
            // that, and the hub ends up further down its travel by what the body came down less.
            const Vec3 after = bodies.chassis().pointVelocity(wheels[i].query.top);
            const float lessDown = glm::dot(r.ahead - after * h, wheels[i].query.down);
            st.travel = std::clamp(std::min(st.contact.travel, wheels[i].query.length) + lessDown, 0.0f, wheels[i].query.length);
            st.bumpLoad = r.accN / h;
            st.load = r.suspension + st.bumpLoad;
        } else {
            st.bumpLoad = 0;
        }
        constexpr float kTwoPi = 6.28318530718f;
        st.spinAngle = std::fmod(st.spinAngle + st.angularVelocity * h, kTwoPi);
        if (st.spinAngle < 0) st.spinAngle += kTwoPi;
    }
}

} // namespace wheels
} // namespace rb
