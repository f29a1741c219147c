// Reading a .rbmesh file into a Mesh: the asset loader's and a given-up mesh's way back.
#pragma once

#include "platform/mesh.h"

#include <string>

namespace rb {

// Fills `into`'s arrays, submeshes and bounds from `file` (normals computed when the file has
// none). Empty on success, else what is wrong with the file; `into` is left as it was then.
std::string readMeshFile(const std::string& file, Mesh& into);

} // namespace rb
