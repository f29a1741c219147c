// The vehicle sidecar (Meshes/carJeepN.json, truck.json, trailer.json): what a template needs to
// assemble a car from its meshes: wheel places and sizes, collision box, mass, camera anchors, emitters.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/formats/result.h"

namespace rb::formats {

struct VehicleAnchor {
    glm::vec3 position{0.0f}; // body space: +X right, +Y up, +Z forward, origin on the ground between the axles
    glm::vec3 euler{0.0f};    // degrees (pitch X, yaw Y, roll Z)
};

struct VehicleWheel {
    std::string name;       // "FL", "FR", "RL", "RR" (trailers: "L", "R")
    glm::vec3 centre{0.0f}; // body space
    bool steered = false;
    bool driven = false;
};

struct VehicleSidecar {
    int version = 1;
    std::string name;        // "carJeep1"
    std::string displayName; // shown in the garage
    std::string bodyMesh;    // paths relative to the generated-content folder
    std::string wheelMesh;   // one wheel, axle along X, outer face towards +X; mirror for the left side
    std::string paintTexture;
    glm::vec3 paintColor{1.0f}; // linear 0..1
    float wheelRadius = 0.0f;
    float wheelWidth = 0.0f;
    std::vector<VehicleWheel> wheels;
    glm::vec3 collisionCentre{0.0f};
    glm::vec3 collisionSize{0.0f};
    glm::vec3 centreOfMass{0.0f};
    float mass = 0.0f; // kilograms
    float suspensionTravel = 0.0f;
    std::map<std::string, VehicleAnchor> anchors; // camera anchors by name, plus the trailer "Hitch"
    glm::vec3 fireEmitter{0.0f};
    glm::vec3 smokeEmitter{0.0f};

    const VehicleWheel* wheel(const std::string& wheelName) const;
};

constexpr int kVehicleSidecarVersion = 1;

std::string vehicleToJson(const VehicleSidecar& vehicle);
Result<VehicleSidecar> parseVehicleSidecar(const std::string& text);

Status saveVehicleSidecar(const std::string& path, const VehicleSidecar& vehicle);
Result<VehicleSidecar> loadVehicleSidecar(const std::string& path);

} // namespace rb::formats
