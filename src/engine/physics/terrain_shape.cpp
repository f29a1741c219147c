// The terrain's short-ray test: cells under the segment, two triangles a cell, each crossed as
// Bullet's btTriangleRaycastCallback crosses a triangle.
#include "engine/physics/terrain_shape.h"

#include <algorithm>
#include <cmath>

namespace rb {

// The final arguments make y the up axis and leave Bullet's quad edges unflipped, which fixes the
// diagonal that raycast below has to split along. Bullet reads the heights in place, so the array
// must outlive the shape.
TerrainShape::TerrainShape(int width, int depth, const float* heights, float minHeight, float maxHeight)
    : btHeightfieldTerrainShape(width, depth, heights, minHeight, maxHeight, 1, false) {}

// Grid point to shape space, centred on the grid: with 5 points across, m_width is 4 and x runs
// from -2 to 2 before scaling. Indices are not checked, so callers clamp them first.
btVector3 TerrainShape::vertex(int x, int z) const {
    const btScalar h = m_heightfieldDataFloat[z * m_heightStickWidth + x];
    return btVector3(-m_width / btScalar(2) + btScalar(x), h - m_localOrigin.getY(), -m_length / btScalar(2) + btScalar(z)) * m_localScaling;
}

bool TerrainShape::raycast(const btVector3& from, const btVector3& to, btScalar& fraction, btVector3& normal, bool& handled) const {
    // The inverse of vertex(): in these coordinates whole numbers are grid points, so floor gives
    // the cell.
    const btVector3 b = from / m_localScaling + m_localOrigin, e = to / m_localScaling + m_localOrigin;
    const int x0 = static_cast<int>(std::floor(b.getX())), z0 = static_cast<int>(std::floor(b.getZ()));
    const int x1 = static_cast<int>(std::floor(e.getX())), z1 = static_cast<int>(std::floor(e.getZ()));
    // At most 3 by 3 cells are walked. Beyond that, fraction and normal stay untouched.
    handled = std::abs(x1 - x0) <= 2 && std::abs(z1 - z0) <= 2;
    if (!handled) return false;
    bool hit = false;
    auto triangle = [&](const btVector3& v0, const btVector3& v1, const btVector3& v2) {
        btVector3 n = (v1 - v0).cross(v2 - v0);
        const btScalar dist = v0.dot(n);
        const btScalar distA = n.dot(from) - dist, distB = n.dot(to) - dist;
        // Ends on the same side, or one exactly on the plane, do not cross. Distances 3 and -1 do,
        // at t = 3 / (3 + 1) = 0.75.
        if (distA * distB >= btScalar(0)) return;
        const btScalar t = distA / (distA - distB);
        if (t >= fraction) return;
        // A little past the edges counts, scaled to the triangle: a ray down an edge hits.
        const btScalar tolerance = n.length2() * btScalar(-0.0001);
        btVector3 p;
        p.setInterpolate3(from, to, t);
        const btVector3 v0p = v0 - p, v1p = v1 - p, v2p = v2 - p;
        if (v0p.cross(v1p).dot(n) < tolerance || v1p.cross(v2p).dot(n) < tolerance || v2p.cross(v0p).dot(n) < tolerance) return;
        n.normalize();
        normal = distA <= btScalar(0) ? -n : n;
        fraction = t;
        hit = true;
    };
    // There is one cell fewer than grid points along each side.
    const int width = m_heightStickWidth - 1, length = m_heightStickLength - 1;
    const int dx = x1 >= x0 ? 1 : -1, dz = z1 >= z0 ? 1 : -1;
    for (int x = x0;; x += dx) {
        for (int z = z0;; z += dz) {
            // Cells off the grid are skipped, yet the segment still counts as handled: there is
            // nothing there to hit.
            if (x >= 0 && z >= 0 && x < width && z < length) {
                // The quad's two triangles, split from (x + 1, z) to (x, z + 1).
                const btVector3 b1 = vertex(x + 1, z), c1 = vertex(x, z + 1);
                triangle(vertex(x, z), c1, b1);
                triangle(b1, c1, vertex(x + 1, z + 1));
            }
            if (z == z1) break;
        }
        if (x == x1) break;
    }
    return hit;
}

bool TerrainShape::mayReach(const btVector3& from, const btVector3& to, btScalar radius) const {
    const btVector3 r(radius, radius, radius);
    btVector3 lo = from, hi = from;
    lo.setMin(to);
    hi.setMax(to);
    // The radius is in shape space, so it is applied before dividing by the scale.
    lo = (lo - r) / m_localScaling + m_localOrigin;
    hi = (hi + r) / m_localScaling + m_localOrigin;
    const int x0 = std::max(0, static_cast<int>(std::floor(lo.getX()))), z0 = std::max(0, static_cast<int>(std::floor(lo.getZ())));
    // The extra 1 takes in the far corner of the last cell: 2.3 lies in cell 2, which ends at
    // point 3.
    const int x1 = std::min(m_heightStickWidth - 1, static_cast<int>(std::floor(hi.getX())) + 1);
    const int z1 = std::min(m_heightStickLength - 1, static_cast<int>(std::floor(hi.getZ())) + 1);
    // Many cells: not worth the look; the sweep decides.
    if (x1 < x0 || z1 < z0) return false;
    if ((x1 - x0 + 1) * (z1 - z0 + 1) > 400) return true;
    // A triangle is never higher than its highest corner, so comparing corners with the path's
    // lowest point can give a false alarm but not miss a contact.
    const btScalar lowest = std::min(from.getY(), to.getY()) - radius;
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            if (vertex(x, z).getY() >= lowest) return true;
    return false;
}

} // namespace rb
