// The terrain's heightfield, with a ray test of its own for short rays: the wheels cast a few hundred
// a step, nearly straight down through one or two cells, where Bullet's general ray walk spends
// more on setting up than on the two triangles it tests.
#pragma once

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

namespace rb {

class TerrainShape final : public btHeightfieldTerrainShape {
public:
    // Heights in rows of `width` floats, `depth` rows, y up.
    TerrainShape(int width, int depth, const float* heights, float minHeight, float maxHeight);

    // The nearest crossing of the segment from -> to (shape space) with the terrain's triangles
    // nearer than `fraction` along it: the same cells, triangles, edge tolerance and normal (turned
    // towards `from`) as Bullet's triangle ray test. Updates `fraction` and `normal` (unit, shape
    // space) on a hit. False when nothing nearer is hit, or when the segment crosses more cells
    // than it is worth testing here (`handled` false: the caller asks Bullet).
    bool raycast(const btVector3& from, const btVector3& to, btScalar& fraction, btVector3& normal, bool& handled) const;

    // Whether a sphere of `radius` moved from -> to (shape space) can come down to the terrain:
    // false when it stays above every grid point of the cells under the box around its path.
    bool mayReach(const btVector3& from, const btVector3& to, btScalar radius) const;

private:
    btVector3 vertex(int x, int z) const;
};

} // namespace rb
