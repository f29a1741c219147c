// Particle simulation (emission from shapes, gravity, drag, colour and size over the lifetime)
// and the skid-mark ribbon: plain CPU code the renderer runs and draws.
#include "platform/particles.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [ParticleSystem]
// ---------------------------------------------------------------------------------------------

namespace {
constexpr float kGravity = 9.81f;

uint64_t splitmix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

float ParticleSystem::uniform(float a, float b) {
    if (rng_ == 0) rng_ = randomSeed ? randomSeed : (std::hash<std::string>()(gameObject().name()) | 1);
    const float u = static_cast<float>(splitmix(rng_) >> 40) / static_cast<float>(1ull << 24);
    return a + (b - a) * u;
}

void ParticleSystem::start() {
    if (playOnAwake) play();
}

void ParticleSystem::play() {
    playing_ = true;
    time_ = 0;
    pending_ = 0;
    havePosition_ = false;
}

void ParticleSystem::stop(bool clearAll) {
    playing_ = false;
    if (clearAll) particles_.clear();
}

void ParticleSystem::spawn(Vec3 position, Vec3 velocity) {
    if (static_cast<int>(particles_.size()) >= std::max(0, maxParticles)) return;
    Particle p;
    p.position = position;
    p.velocity = velocity;
    p.lifetime = std::max(0.01f, uniform(startLifetime.x, startLifetime.y));
    p.size = uniform(startSize.x, startSize.y);
    p.rotation = uniform(startRotation.x, startRotation.y);
    p.angularVelocity = uniform(angularVelocity.x, angularVelocity.y);
    p.color = startColor;
    particles_.push_back(p);
}

void ParticleSystem::emit(int count) {
    const Transform& t = transform();
    const Vec3 origin = t.position();
    const Quat rot = t.rotation();
    for (int i = 0; i < count; ++i) {
        Vec3 local(0), dir(0, 0, 1);
        switch (shape) {
        case ParticleShape::Point: {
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
            local = dir * (radius * std::cbrt(uniform(0, 1)));
            break;
        }
        case ParticleShape::Cone: {
            float a = uniform(0, 6.2831853f), d = std::sqrt(uniform(0, 1));
            Vec2 disc(std::cos(a) * d, std::sin(a) * d);
            local = Vec3(disc * radius, 0);
            const float spread = std::tan(glm::radians(std::clamp(angle, 0.0f, 89.0f)));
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

void ParticleSystem::emit(Vec3 position, Vec3 velocity, int count) {
    const Transform& t = transform();
    for (int i = 0; i < count; ++i) {
        float z = uniform(-1, 1), a = uniform(0, 6.2831853f), r = std::sqrt(1 - z * z);
        Vec3 v = velocity + Vec3(r * std::cos(a), r * std::sin(a), z) * uniform(startSpeed.x, startSpeed.y) * 0.3f;
        if (simulationSpace == ParticleSpace::World) spawn(position, v);
        else spawn(t.inverseTransformPoint(position), t.inverseTransformDirection(v));
    }
}

void ParticleSystem::simulate(float dt, float density) {
    if (dt <= 0) return;
    density = std::clamp(density, 0.0f, 1.0f);
    // Age and move the living particles.
    const Vec3 g(0, -kGravity * gravityModifier, 0);
    const float damp = drag > 0 ? std::exp(-drag * dt) : 1.0f;
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity = (p.velocity + g * dt) * damp;
        p.position += p.velocity * dt;
        p.rotation += p.angularVelocity * dt;
    }
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.lifetime; }),
                     particles_.end());

    if (!playing_) return;
    time_ += dt;
    if (!looping && time_ > duration) {
        playing_ = false;
        return;
    }
    float want = emissionRate * dt;
    const Vec3 pos = transform().position();
    if (rateOverDistance > 0) {
        if (havePosition_) want += glm::length(pos - lastPosition_) * rateOverDistance;
        lastPosition_ = pos;
        havePosition_ = true;
    }
    pending_ += want * density;
    const int budget = static_cast<int>(std::ceil(static_cast<float>(std::max(0, maxParticles)) * std::max(density, 0.05f)));
    int n = static_cast<int>(pending_);
    pending_ -= static_cast<float>(n);
    n = std::min(n, budget - particleCount());
    if (n > 0) emit(n);
}

// ---------------------------------------------------------------------------------------------
// [SkidMarks]
// ---------------------------------------------------------------------------------------------

int SkidMarks::addSkidMark(Vec3 position, Vec3 normal, float intensity, int lastIndex) {
    if (maxMarks <= 0) return -1;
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
        if (glm::dot(d, d) < minDistance * minDistance) return lastIndex;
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
    next_ = (next_ + 1) % maxMarks;
    dirty_ = true;
    return index;
}

void SkidMarks::clearMarks() {
    sections_.clear();
    next_ = 0;
    dirty_ = true;
}

const std::shared_ptr<Mesh>& SkidMarks::mesh() {
    if (dirty_) rebuild();
    return mesh_;
}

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
