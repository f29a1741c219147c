// Centripetal Catmull-Rom curves through control points, sampled evenly by arc length.
// First a dense sampling, then resampling at equal arc-length steps.
#include "toolkit/spline.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace rb::tools {

namespace {

// Turns control points into samples spaced evenly by arc length. Each span between two controls is
// evaluated by repeated linear blends over knots spaced by the square root of point distance, with
// a floor that keeps coincident points from dividing by zero. The sampler collects these points
// densely, accumulates chord lengths, then walks that table once to place the final samples.
glm::vec2 catmullRom(glm::vec2 p0, glm::vec2 p1, glm::vec2 p2, glm::vec2 p3, float t) {
    auto knot = [](float ti, glm::vec2 a, glm::vec2 b) { return ti + std::sqrt(std::max(glm::length(b - a), 1e-4f)); };
    const float t0 = 0.0f, t1 = knot(t0, p0, p1), t2 = knot(t1, p1, p2), t3 = knot(t2, p2, p3);
    const float u = t1 + (t2 - t1) * t;
    const glm::vec2 a1 = (t1 - u) / (t1 - t0) * p0 + (u - t0) / (t1 - t0) * p1;
    const glm::vec2 a2 = (t2 - u) / (t2 - t1) * p1 + (u - t1) / (t2 - t1) * p2;
    const glm::vec2 a3 = (t3 - u) / (t3 - t2) * p2 + (u - t2) / (t3 - t2) * p3;
    const glm::vec2 b1 = (t2 - u) / (t2 - t0) * a1 + (u - t0) / (t2 - t0) * a2;
    const glm::vec2 b2 = (t3 - u) / (t3 - t1) * a2 + (u - t1) / (t3 - t1) * a3;
    return (t2 - u) / (t2 - t1) * b1 + (u - t1) / (t2 - t1) * b2;
}

} // namespace

std::vector<PathSample> samplePath(const std::vector<glm::vec2>& c, bool closed, float step) {
    std::vector<PathSample> out;
    const int n = int(c.size());
    if (n < 2) {
        return out;
    }
    // Supplies neighbours beyond the ends: closed paths wrap, open ones mirror the second point
    // through the end, so controls (0,0), (10,0) give (-10,0) at index -1.
    auto at = [&](int i) {
        if (closed) {
            return c[size_t(((i % n) + n) % n)];
        }
        if (i < 0) {
            return c[0] * 2.0f - c[1];
        }
        if (i >= n) {
            return c[size_t(n - 1)] * 2.0f - c[size_t(n - 2)];
        }
        return c[size_t(i)];
    };
    const int segments = closed ? n : n - 1;
    std::vector<glm::vec2> dense;
    constexpr int kPerSegment = 200;
    for (int s = 0; s < segments; ++s) {
        for (int k = 0; k < kPerSegment; ++k) {
            dense.push_back(catmullRom(at(s - 1), at(s), at(s + 1), at(s + 2), float(k) / kPerSegment));
        }
    }
    // Spans stop short of t = 1 because the next one starts there, so the final end point has to
    // be added here.
    dense.push_back(closed ? dense.front() : c.back());

    std::vector<float> arc(dense.size(), 0.0f);
    for (size_t i = 1; i < dense.size(); ++i) {
        arc[i] = arc[i - 1] + glm::length(dense[i] - dense[i - 1]);
    }
    const float total = arc.back();
    // The step is adjusted to fit whole intervals: length 103 with step 10 gives 11 samples 10.3
    // apart. The step must be positive.
    const int count = std::max(2, int(std::round(total / step)) + 1);
    const float realStep = total / float(count - 1);
    size_t j = 0;
    for (int i = 0; i < count; ++i) {
        const float d = (i == count - 1) ? total : realStep * float(i);
        // Distances only increase, so j never moves back; the bound keeps j + 1 a valid index.
        while (j + 2 < dense.size() && arc[j + 1] < d) {
            ++j;
        }
        const float segLen = std::max(arc[j + 1] - arc[j], 1e-6f);
        const float t = std::clamp((d - arc[j]) / segLen, 0.0f, 1.0f);
        PathSample s;
        s.point = dense[j] + (dense[j + 1] - dense[j]) * t;
        s.tangent = glm::normalize(dense[j + 1] - dense[j]);
        s.distance = d;
        out.push_back(s);
    }
    if (closed) {
        out.pop_back(); // the last equals the first
    }
    return out;
}

// Passing x first measures the angle from the second axis towards the first: (1, 0) gives 90, and
// (-1, 0) gives -90, shifted to 270.
float yawOf(glm::vec2 d) {
    float yaw = std::atan2(d.x, d.y) * 57.2957795f;
    if (yaw < 0.0f) {
        yaw += 360.0f;
    }
    return yaw;
}

} // namespace rb::tools
