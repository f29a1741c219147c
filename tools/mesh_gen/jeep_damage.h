// What a jeep's body damage needs beside the body: the loose parts that bend and shift on their own
// (bumpers, mirrors, spare wheel), each with its pivot, and a collision shell that dents with the body.
#pragma once

#include <string>
#include <vector>

#include "engine/formats/vehicle_sidecar.h"
#include "toolkit/mesh_builder.h"
#include "toolkit/tool_main.h"

namespace rb::tools {

struct LoosePart {
    std::string name;      // node name in the template: "BumperFront", "MirrorL", ...
    MeshBuilder mesh;      // built in body space
    glm::vec3 pivot{0.0f}; // body space; the written mesh is centred on it
};

struct LooseParts {
    std::vector<LoosePart> parts;
    // The builder of a new part of this name pivoting at `pivot`.
    MeshBuilder& add(const std::string& name, glm::vec3 pivot);
};

// Writes Meshes/<car>_<part>.rbmesh for each part, Meshes/<car>_collider.rbmesh (a closed shell the
// size of the sidecar's collision box, tessellated so dents move it) and Meshes/<car>_damage.json
// listing both for the scene generator.
void writeJeepDamage(ToolContext& ctx, const formats::VehicleSidecar& car, const LooseParts& parts, size_t bodyVertices);

} // namespace rb::tools
