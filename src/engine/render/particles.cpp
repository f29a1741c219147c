// Particle simulation (emission from shapes, gravity, drag, colour and size over the lifetime,
// collision with the physics world and its messages) and the skid-mark ribbon: plain CPU code.
#include "platform/particles.h"

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/time.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [ParticleSystem]
// ---------------------------------------------------------------------------------------------

namespace {
// Acceleration at gravityModifier 1, applied along -y in simulate(); collide() uses the same
// figure to decide which rebounds are too weak to count as a bounce.
constexpr float kGravity = 9.81f;
// A particle that hits is put back this far off the surface, so its next cast starts outside.
constexpr float kSkin = 1e-3f;
// Below this collision radius a particle casts a ray instead of a sphere.
constexpr float kMinSphereRadius = 1e-3f;
// Surfaces one particle may meet in one step (a corner takes two); the rest of its move is dropped.
constexpr int kMaxHitsPerStep = 3;

// Clamps to 0..1; NaN reads 0.
float unit(float v) { return v >= 0 ? (v <= 1 ? v : 1) : 0; }

// SplitMix64: the state advances by a fixed odd step and the returned value is a scrambled copy of
// it, so even neighbouring seeds give unrelated sequences.
uint64_t splitmix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

// Draws from a up to b; equal bounds return a. The generator seeds itself on the first draw, since
// a state of 0 means unseeded: randomSeed if set, else a hash of the object's name with its lowest
// bit set so that it cannot be 0. Without a randomSeed, objects of the same name therefore draw
// the same sequence.
float ParticleSystem::uniform(float a, float b) {
    if (rng_ == 0) rng_ = randomSeed ? randomSeed : (std::hash<std::string>()(gameObject().name()) | 1);
    // The shift leaves 24 bits, which a float holds exactly, so u tops out at 16777215/16777216
    // and never rounds up to 1.
    const float u = static_cast<float>(splitmix(rng_) >> 40) / static_cast<float>(1ull << 24);
    return a + (b - a) * u;
}

void ParticleSystem::start() {
    if (playOnAwake) play();
}

// Restarts the emission clock but keeps the living particles. Clearing havePosition_ makes the
// next step record the emitter's position afresh, so a move made while stopped does not count as
// distance to fill with particles.
void ParticleSystem::play() {
    playing_ = true;
    time_ = 0;
    pending_ = 0;
    havePosition_ = false;
}

// Without clearAll the living particles fly on until they expire, because simulate() moves them
// before it looks at playing_.
void ParticleSystem::stop(bool clearAll) {
    playing_ = false;
    if (clearAll) particles_.clear();
}

// Takes position and velocity already in the simulation space. At maxParticles the particle is
// silently dropped, before any random number is drawn.
void ParticleSystem::spawn(Vec3 position, Vec3 velocity) {
    if (static_cast<int>(particles_.size()) >= std::max(0, maxParticles)) return;
    Particle p;
    p.position = position;
    p.velocity = velocity;
    // The floor keeps a zero or negative startLifetime from giving a particle that has no life to
    // divide its age by.
    p.lifetime = std::max(0.01f, uniform(startLifetime.x, startLifetime.y));
    p.size = uniform(startSize.x, startSize.y);
    p.rotation = uniform(startRotation.x, startRotation.y);
    p.angularVelocity = uniform(angularVelocity.x, angularVelocity.y);
    p.color = startColor;
    particles_.push_back(p);
}

// Each shape is built in the emitter's own frame, then rotated and moved into the world for
// world-space systems or stored as it is for local ones. Density does not thin these particles;
// spawn() still applies maxParticles.
void ParticleSystem::emit(int count) {
    const Transform& t = transform();
    const Vec3 origin = t.position();
    const Quat rot = t.rotation();
    for (int i = 0; i < count; ++i) {
        Vec3 local(0), dir(0, 0, 1);
        switch (shape) {
        case ParticleShape::Point: {
            // An even z together with an even angle covers the sphere evenly, without crowding at
            // the poles; z = 0.6 gives a circle of radius 0.8.
            float z = uniform(-1, 1), a = uniform(0, 6.2831853f), r = std::sqrt(1 - z * z);
            dir = Vec3(r * std::cos(a), r * std::sin(a), z);
            break;
        }
        case ParticleShape::Sphere:
        case ParticleShape::Hemisphere: {
            float z = uniform(shape == ParticleShape::Hemisphere ? 0.0f : -1.0f, 1), a = uniform(0, 6.2831853f);
            float r = std::sqrt(std::max(0.0f, 1 - z * z));
            // Hemispheres open upwards along the object's local +y.
            dir = shape == ParticleShape::Hemisphere ? Vec3(r * std::cos(a), z, r * std::sin(a)) : Vec3(r * std::cos(a), r * std::sin(a), z);
            // The cube root fills the volume evenly: a draw of 0.5 lands at about 0.79 of the
            // radius, inside which half the volume lies. A plain draw would crowd the centre.
            local = dir * (radius * std::cbrt(uniform(0, 1)));
            break;
        }
        case ParticleShape::Cone: {
            // The square root spreads points evenly over the disc: a quarter of the draws fall
            // within half the radius, which holds a quarter of the area.
            float a = uniform(0, 6.2831853f), d = std::sqrt(uniform(0, 1));
            Vec2 disc(std::cos(a) * d, std::sin(a) * d);
            local = Vec3(disc * radius, 0);
            // The tangent grows without bound towards 90 degrees, hence the limit of 89. At 45 the
            // spread is 1.
            const float spread = std::tan(glm::radians(std::clamp(angle, 0.0f, 89.0f)));
            // The disc point sets both the start and the direction, so a particle at the centre
            // leaves straight along +z, one at the rim leaves at the full angle, and their paths
            // fan out.
            dir = glm::normalize(Vec3(disc * spread, 1));
            break;
        }
        case ParticleShape::Box:
            local = Vec3(uniform(-0.5f, 0.5f) * boxSize.x, uniform(-0.5f, 0.5f) * boxSize.y, uniform(-0.5f, 0.5f) * boxSize.z);
            dir = Vec3(0, 0, 1);
            break;
        }
        const Vec3 speed = dir * uniform(startSpeed.x, startSpeed.y);
        if (simulationSpace == ParticleSpace::World) spawn(origin + rot * local, rot * speed);
        else spawn(local, speed);
    }
}

// Position and velocity are given in world space whatever the simulation space. The shape is
// ignored; each particle gets a random push of 0.3 times a drawn start speed, so a start speed of
// 5 scatters the velocity by 1.5.
void ParticleSystem::emit(Vec3 position, Vec3 velocity, int count) {
    const Transform& t = transform();
    for (int i = 0; i < count; ++i) {
        float z = uniform(-1, 1), a = uniform(0, 6.2831853f), r = std::sqrt(1 - z * z);
        Vec3 v = velocity + Vec3(r * std::cos(a), r * std::sin(a), z) * uniform(startSpeed.x, startSpeed.y) * 0.3f;
        if (simulationSpace == ParticleSpace::World) spawn(position, v);
        else spawn(t.inverseTransformPoint(position), t.inverseTransformDirection(v));
    }
}

// Moves the old particles first and emits last, so a new particle stays where it was born until
// the next step. A step of no time returns before simulatedFrame_ is set and changes nothing.
void ParticleSystem::simulate(float dt, float density) {
    if (dt <= 0) return;
    density = std::clamp(density, 0.0f, 1.0f);
    // Age and move the living particles.
    const Vec3 g(0, -kGravity * gravityModifier, 0);
    // Exponential decay makes drag independent of the frame rate: two half steps multiply to the
    // same factor as one whole step. A drag of 1 over 0.02 s keeps about 0.98 of the speed.
    const float damp = drag > 0 ? std::exp(-drag * dt) : 1.0f;
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity = (p.velocity + g * dt) * damp;
        p.rotation += p.angularVelocity * dt;
    }
    // ParticleSimulation compares this with the current frame and skips a system that has already
    // been stepped.
    simulatedFrame_ = engine().time().frameCount();
    collisionsLastStep_ = 0;
    if (collision && engine().hasPhysics()) {
        collide(dt);
    } else {
        for (Particle& p : particles_) p.position += p.velocity * dt;
    }
    // Must follow collide(), which can age a particle to its end, and precede emission, so the
    // freed places count towards the budget.
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.lifetime; }), particles_.end());

    if (!playing_) return;
    time_ += dt;
    if (!looping && time_ > duration) {
        playing_ = false;
        return;
    }
    float want = emissionRate * dt;
    const Vec3 pos = transform().position();
    if (rateOverDistance > 0) {
        // The first step after play() has no earlier position and adds nothing. Later, moving 2
        // units at a rate of 5 adds 10 particles.
        if (havePosition_) want += glm::length(pos - lastPosition_) * rateOverDistance;
        lastPosition_ = pos;
        havePosition_ = true;
    }
    // Fractions carry over between steps: a rate of 10 at 0.02 s wants 0.2 per step, so about
    // every fifth step emits one, or every tenth at density 0.5.
    pending_ += want * density;
    // Density also lowers the number alive, but not below a twentieth of maxParticles: 1000
    // becomes 500 at density 0.5 and 50 at density 0.
    const int budget = static_cast<int>(std::ceil(static_cast<float>(std::max(0, maxParticles)) * std::max(density, 0.05f)));
    int n = static_cast<int>(pending_);
    pending_ -= static_cast<float>(n);
    // The whole part has already left pending_, so particles that find no room are lost instead of
    // bursting out later. The result can be negative after the density drops; then nothing is
    // emitted.
    n = std::min(n, budget - particleCount());
    if (n > 0) emit(n);
}

// Sweeps each particle along this step's move: cast, stop at the surface, turn the velocity, then
// spend the time left on the next cast. simulate() has already applied gravity and drag; hits are
// queued for sendCollisionMessages().
void ParticleSystem::collide(float dt) {
    Physics& physics = engine().physics();
    const bool local = simulationSpace == ParticleSpace::Local;
    // Casts run in world space; local particles go there and back with the emitter's pose.
    Mat4 toWorld(1), toLocal(1);
    if (local) {
        toWorld = transform().localToWorldMatrix();
        toLocal = glm::inverse(toWorld);
    }
    const glm::mat3 dirToWorld(toWorld), dirToLocal(toLocal);
    const float keepNormal = unit(bounce), keepAlong = 1 - unit(dampen), loss = unit(lifetimeLoss);
    const float scale = std::isfinite(radiusScale) && radiusScale > 0 ? radiusScale : 0.0f;
    const float killSpeed = std::isfinite(minKillSpeed) ? minKillSpeed : 0.0f;
    // Limits the hits waiting for delivery. Beyond it a particle still bounces and loses lifetime,
    // but sends no message.
    const size_t cap = static_cast<size_t>(std::max(0, maxCollisionEvents));
    // The speed gravity adds in two steps: about 0.39 at 0.02 s and a modifier of 1.
    const float restSpeed = 2 * kGravity * std::fabs(gravityModifier) * dt;
    for (Particle& p : particles_) {
        if (p.age >= p.lifetime) continue; // dies this step anyway
        Vec3 pos = local ? Vec3(toWorld * Vec4(p.position, 1)) : p.position;
        Vec3 vel = local ? dirToWorld * p.velocity : p.velocity;
        const float t = std::clamp(p.age / std::max(p.lifetime, 0.0001f), 0.0f, 1.0f);
        // The collision sphere follows the size over the lifetime: size 0.2 with endSize 3 is 0.4
        // wide at half life, a radius of 0.2 when radiusScale is 1.
        const float hitRadius = scale * 0.5f * std::fabs(p.size * (1 + (endSize - 1) * t));
        float remaining = dt;
        bool hitThisStep = false;
        // Only the first touch after free flight is a hit (costs lifetime, dampens, sends a
        // message): a particle lying on the ground touches it every step.
        const bool fresh = !p.inContact;
        PendingHit first;
        for (int i = 0; i < kMaxHitsPerStep && remaining > 0; ++i) {
            const Vec3 step = vel * remaining;
            const float len = glm::length(step);
            // Written as a negation so that a NaN length also leaves the loop, before it can
            // become a cast direction.
            if (!(len > 1e-6f)) break;
            const Vec3 dir = step / len;
            RaycastHit hit;
            const bool got = hitRadius > kMinSphereRadius ? physics.sphereCast(pos, hitRadius, dir, hit, len, collidesWith)
                                                          : physics.raycast(pos, dir, hit, len, collidesWith);
            if (!got || !hit.collider) {
                pos += step;
                remaining = 0;
                break;
            }
            const float into = glm::dot(vel, hit.normal);
            if (into >= 0) {
                // Grazing a surface it is already leaving: step off it and cast again.
                pos += hit.normal * kSkin;
                continue;
            }
            const float travelled = std::clamp(hit.distance, 0.0f, len);
            pos += dir * travelled + hit.normal * kSkin;
            // Hitting a quarter of the way along leaves three quarters of the time for the rest of
            // the move.
            remaining *= 1 - travelled / len;
            const bool firstOfStep = !hitThisStep;
            if (firstOfStep) {
                first.collider.reset(hit.collider);
                first.point = hit.point;
                first.normal = hit.normal;
                first.velocity = vel;
                hitThisStep = true;
            }
            // A rebound gravity would cancel within a couple of steps is no bounce: the particle
            // rests (and keeps touching, so it raises no more messages) instead of hopping forever.
            const float rebound = -into * keepNormal;
            const float along = fresh && firstOfStep ? keepAlong : 1.0f;
            // Splits the velocity at the surface. With (3, -4, 0) on flat ground, bounce 0.5 and
            // dampen 0.2, the part along becomes 2.4 and the rebound 2, giving (2.4, 2, 0).
            vel = (vel - hit.normal * into) * along + hit.normal * (rebound > restSpeed ? rebound : 0.0f);
        }
        if (hitThisStep) {
            ++collisionsLastStep_;
            if (fresh) p.age += loss * p.lifetime;
            // Slow on a surface, whether it just landed or has been sliding along it.
            if (killSpeed > 0 && glm::length(vel) < killSpeed) p.age = std::max(p.age, p.lifetime);
            // Read after both the lifetime loss and the slow-speed check, so the message tells the
            // handler the particle's final fate; simulate() removes it right after this pass.
            first.killed = p.age >= p.lifetime;
            if (fresh && pendingHits_.size() < cap) pendingHits_.push_back(first);
        }
        p.inContact = hitThisStep;
        p.position = local ? Vec3(toLocal * Vec4(pos, 1)) : pos;
        p.velocity = local ? dirToLocal * vel : vel;
    }
}

// Each hit goes once to every handler on the system's object, the collider's object and, where
// that is another one, its rigidbody's object.
void ParticleSystem::sendCollisionMessages() {
    if (pendingHits_.empty()) return;
    std::vector<PendingHit> hits;
    hits.swap(pendingHits_); // hits a handler causes wait for the next delivery
    const Ref<ParticleSystem> self(this);
    std::vector<Ref<Component>> receivers;
    for (const PendingHit& h : hits) {
        // A handler may destroy or switch off this system: what is left is dropped, and nothing
        // of it is touched after that.
        if (!self || !isActiveAndEnabled()) return;
        Collider* c = h.collider.get();
        if (!c) continue;
        const Ref<Rigidbody> body(c->attachedRigidbody());
        receivers.clear();
        // Receivers are collected before any is called, so a handler that adds or removes
        // components cannot disturb the walk over them. The search keeps a component from being
        // listed twice when the objects coincide.
        auto add = [&](GameObject& o) {
            if (!o.activeInHierarchy()) return;
            for (const auto& comp : o.components())
                if (dynamic_cast<ParticleCollisionHandler*>(comp.get()) &&
                    std::find(receivers.begin(), receivers.end(), Ref<Component>(comp.get())) == receivers.end())
                    receivers.emplace_back(comp.get());
        };
        add(gameObject());
        add(c->gameObject());
        if (Rigidbody* b = body.get(); b && &b->gameObject() != &c->gameObject()) add(b->gameObject());
        ParticleCollision msg;
        msg.particleSystem = this;
        msg.point = h.point;
        msg.normal = h.normal;
        msg.velocity = h.velocity;
        msg.killed = h.killed;
        for (const Ref<Component>& r : receivers) {
            // Checked again before each receiver, because the previous one may have ended the
            // system or the collider. self has to come first: the call after it touches this
            // object.
            if (!self || !isActiveAndEnabled() || !h.collider) break;
            Component* comp = r.get();
            if (!comp || !comp->isActiveAndEnabled()) continue;
            msg.collider = h.collider.get();
            msg.rigidbody = body.get();
            msg.gameObject = &msg.collider->gameObject();
            dynamic_cast<ParticleCollisionHandler*>(comp)->onParticleCollision(msg);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [SkidMarks]
// ---------------------------------------------------------------------------------------------

int SkidMarks::addSkidMark(Vec3 position, Vec3 normal, float intensity, int lastIndex) {
    // The returned index is what the caller passes as lastIndex next time to continue the strip;
    // -1 means no mark was made.
    if (maxMarks <= 0) return -1;
    // A changed maxMarks, or the empty list after clearMarks(), starts a fresh ring and drops
    // every old mark.
    if (static_cast<int>(sections_.size()) != maxMarks) {
        sections_.assign(static_cast<size_t>(maxMarks), Section{});
        next_ = 0;
    }
    if (lastIndex >= maxMarks) lastIndex = -1;
    intensity = std::clamp(intensity, 0.0f, 1.0f);
    const float nl = glm::length(normal);
    normal = nl > 1e-6f ? normal / nl : Vec3(0, 1, 0);
    Section s;
    s.position = position + normal * groundOffset;
    s.normal = normal;
    s.intensity = intensity;
    s.lastIndex = lastIndex;
    if (lastIndex >= 0) {
        const Section& last = sections_[static_cast<size_t>(lastIndex)];
        const Vec3 d = s.position - last.position;
        // Too close to the last section: its index is returned unchanged, so the caller keeps
        // measuring from the same place until the distance adds up.
        if (glm::dot(d, d) < minDistance * minDistance) return lastIndex;
        // Points across the strip: travel along +z on flat ground gives -x, the side of the left
        // edge.
        Vec3 tangent = glm::cross(d, normal);
        const float tl = glm::length(tangent);
        s.tangent = tl > 1e-6f ? tangent / tl : Vec3(1, 0, 0);
        if (last.lastIndex < 0) {
            // The strip's first section takes its direction from the second.
            Section& l = sections_[static_cast<size_t>(lastIndex)];
            l.tangent = s.tangent;
            l.left = l.position + l.tangent * (markWidth * 0.5f);
            l.right = l.position - l.tangent * (markWidth * 0.5f);
        }
    } else {
        // A provisional direction until a second section shows where the strip goes. Near-vertical
        // normals use +x, since their cross product with +y would almost vanish.
        const Vec3 side = std::fabs(normal.y) < 0.99f ? glm::normalize(glm::cross(normal, Vec3(0, 1, 0))) : Vec3(1, 0, 0);
        s.tangent = side;
    }
    s.left = s.position + s.tangent * (markWidth * 0.5f);
    s.right = s.position - s.tangent * (markWidth * 0.5f);
    const int index = next_;
    // A reused slot breaks any strip that continued from it.
    for (Section& o : sections_)
        if (o.lastIndex == index) o.lastIndex = -1;
    sections_[static_cast<size_t>(index)] = s;
    // The sections form a ring: after the last slot, writing resumes at 0 over the oldest mark.
    next_ = (next_ + 1) % maxMarks;
    dirty_ = true;
    return index;
}

void SkidMarks::clearMarks() {
    sections_.clear();
    next_ = 0;
    dirty_ = true;
}

// Rebuilds on demand, so many marks added between two calls cost one rebuild.
const std::shared_ptr<Mesh>& SkidMarks::mesh() {
    if (dirty_) rebuild();
    return mesh_;
}

// Each section with a predecessor makes one quad of its own four vertices, and a strip's first
// section makes none: three linked sections give 2 quads, 8 vertices and 4 triangles.
void SkidMarks::rebuild() {
    Mesh& m = *mesh_;
    m.vertices.clear();
    m.normals.clear();
    m.uv.clear();
    m.colors.clear();
    m.triangles.clear();
    for (const Section& s : sections_) {
        if (s.lastIndex < 0) continue;
        const Section& l = sections_[static_cast<size_t>(s.lastIndex)];
        const uint32_t base = static_cast<uint32_t>(m.vertices.size());
        m.vertices.insert(m.vertices.end(), {l.left, l.right, s.left, s.right});
        m.normals.insert(m.normals.end(), {l.normal, l.normal, s.normal, s.normal});
        m.uv.insert(m.uv.end(), {Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(1, 1)});
        // Intensity travels as the vertex alpha over white: 0.5 becomes 128.
        auto c = [](float a) { return std::array<uint8_t, 4>{255, 255, 255, static_cast<uint8_t>(std::lround(a * 255))}; };
        m.colors.insert(m.colors.end(), {c(l.intensity), c(l.intensity), c(s.intensity), c(s.intensity)});
        // Seen from above: left, right, next left, next right; both windings are drawn (no culling).
        m.triangles.insert(m.triangles.end(), {base, base + 2, base + 1, base + 1, base + 2, base + 3});
    }
    m.recalculateBounds();
    m.dynamic = true;
    m.markChanged();
    dirty_ = false;
}

} // namespace rb
