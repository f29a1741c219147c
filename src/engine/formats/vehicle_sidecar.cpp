// The vehicle sidecar (Meshes/carJeepN.json, truck.json, trailer.json): reading and writing.
// Errors name the field, e.g. "wheels[2].centre[1] is not a number".
#include "engine/formats/vehicle_sidecar.h"

#include <span>

#include "engine/formats/bytes.h"
#include "engine/formats/json_fields.h"

namespace rb::formats {

namespace {
using json = nlohmann::json;
using namespace json_fields;
} // namespace

// Converts a vehicle description to readable JSON and back, and moves that text to and from disk.
// Saving builds the whole text before writing it as bytes. Loading reads the bytes, parses them
// and fills a fresh struct field by field, stopping at the first bad one. The field helpers report
// trouble by throwing FieldError, which the parser catches and turns into a failed Result, so a
// caller gets either a complete vehicle or an error. Wheel lookup is a linear search by exact name
// that gives the first match or null; its pointer goes stale once the wheel list is changed.
const VehicleWheel* VehicleSidecar::wheel(const std::string& wheelName) const {
    for (const VehicleWheel& w : wheels) {
        if (w.name == wheelName) {
            return &w;
        }
    }
    return nullptr;
}

// The keys written here are the ones parseVehicleSidecar requires, so a field added or renamed on
// one side must change on the other too. Nothing is validated while writing.
std::string vehicleToJson(const VehicleSidecar& v) {
    json j;
    j["version"] = v.version;
    j["name"] = v.name;
    j["displayName"] = v.displayName;
    j["bodyMesh"] = v.bodyMesh;
    j["wheelMesh"] = v.wheelMesh;
    j["paintTexture"] = v.paintTexture;
    j["paintColor"] = toJson(v.paintColor);
    j["wheelRadius"] = tidy(v.wheelRadius);
    j["wheelWidth"] = tidy(v.wheelWidth);
    // Starting from an explicit array keeps the key in the file as [] when there are no wheels;
    // the loop alone would never create it.
    j["wheels"] = json::array();
    for (const VehicleWheel& w : v.wheels) {
        // The JSON library turns a braced list of pairs that each begin with a string into an
        // object, so this appends one object per wheel, not a nested array.
        j["wheels"].push_back({{"name", w.name}, {"centre", toJson(w.centre)}, {"steered", w.steered}, {"driven", w.driven}});
    }
    j["collisionBox"] = {{"centre", toJson(v.collisionCentre)}, {"size", toJson(v.collisionSize)}};
    j["centreOfMass"] = toJson(v.centreOfMass);
    j["mass"] = tidy(v.mass);
    j["suspensionTravel"] = tidy(v.suspensionTravel);
    // An explicit object makes a vehicle without anchors write {}, which the parser accepts; a
    // missing key or null would not pass its object check.
    j["anchors"] = json::object();
    for (const auto& [name, a] : v.anchors) {
        j["anchors"][name] = {{"position", toJson(a.position)}, {"euler", toJson(a.euler)}};
    }
    j["fireEmitter"] = toJson(v.fireEmitter);
    j["smokeEmitter"] = toJson(v.smokeEmitter);
    return dumpReadable(j);
}

// Syntax errors come back as a discarded value because exceptions are switched off in the parse
// call, while field errors travel as FieldError to the catch below. The struct is local to the try
// block, so a half-filled vehicle never leaves the function.
Result<VehicleSidecar> parseVehicleSidecar(const std::string& textIn) {
    json j = json::parse(textIn, nullptr, false);
    if (j.is_discarded()) {
        return Result<VehicleSidecar>::failure("vehicle: not valid JSON");
    }
    try {
        VehicleSidecar v;
        v.version = integer(j, "version", "vehicle");
        // Checked before the other fields, so a file of another version is reported as such and
        // not as a list of missing or odd fields.
        if (v.version != kVehicleSidecarVersion) {
            throw FieldError("vehicle.version " + std::to_string(v.version) + " is not supported");
        }
        v.name = text(j, "name", "vehicle");
        v.displayName = text(j, "displayName", "vehicle");
        v.bodyMesh = text(j, "bodyMesh", "vehicle");
        v.wheelMesh = text(j, "wheelMesh", "vehicle");
        v.paintTexture = text(j, "paintTexture", "vehicle");
        v.paintColor = vec3(j, "paintColor", "vehicle");
        v.wheelRadius = number(j, "wheelRadius", "vehicle");
        v.wheelWidth = number(j, "wheelWidth", "vehicle");
        if (v.wheelRadius <= 0 || v.wheelWidth <= 0) {
            throw FieldError("vehicle.wheelRadius and wheelWidth must be positive");
        }
        // A reference into j, like the box and anchors below, so j must outlive the loop that
        // reads it.
        const json& wheels = array(j, "wheels", "vehicle");
        if (wheels.empty()) {
            throw FieldError("vehicle.wheels is empty");
        }
        for (size_t i = 0; i < wheels.size(); ++i) {
            // The prefix carries the index into the error text: a bad second wheel is reported
            // under "wheels[1]".
            const std::string w = "wheels[" + std::to_string(i) + "]";
            VehicleWheel wheel;
            wheel.name = text(wheels[i], "name", w);
            wheel.centre = vec3(wheels[i], "centre", w);
            const json& steered = member(wheels[i], "steered", w);
            const json& driven = member(wheels[i], "driven", w);
            // Checked before get<bool>(), which would otherwise throw the JSON library's own
            // exception type, and the catch below does not handle that one.
            if (!steered.is_boolean() || !driven.is_boolean()) {
                throw FieldError(w + ".steered and .driven must be true or false");
            }
            wheel.steered = steered.get<bool>();
            wheel.driven = driven.get<bool>();
            v.wheels.push_back(wheel);
        }
        const json& box = member(j, "collisionBox", "vehicle");
        v.collisionCentre = vec3(box, "centre", "collisionBox");
        v.collisionSize = vec3(box, "size", "collisionBox");
        // One flat or negative axis is enough to refuse the box: a size of (2, 0, 4) fails on y.
        if (v.collisionSize.x <= 0 || v.collisionSize.y <= 0 || v.collisionSize.z <= 0) {
            throw FieldError("collisionBox.size must be positive on every axis");
        }
        v.centreOfMass = vec3(j, "centreOfMass", "vehicle");
        v.mass = number(j, "mass", "vehicle");
        if (v.mass <= 0) {
            throw FieldError("vehicle.mass must be positive");
        }
        v.suspensionTravel = number(j, "suspensionTravel", "vehicle");
        const json& anchors = member(j, "anchors", "vehicle");
        if (!anchors.is_object()) {
            throw FieldError("vehicle.anchors is not an object");
        }
        // An empty object is fine and leaves the map empty. The key becomes the anchor's name and
        // also part of the error prefix, such as "anchors.Hitch".
        for (const auto& [name, a] : anchors.items()) {
            const std::string w = "anchors." + name;
            v.anchors[name] = {vec3(a, "position", w), vec3(a, "euler", w)};
        }
        v.fireEmitter = vec3(j, "fireEmitter", "vehicle");
        v.smokeEmitter = vec3(j, "smokeEmitter", "vehicle");
        return Result<VehicleSidecar>::success(std::move(v));
    } catch (const FieldError& e) {
        return Result<VehicleSidecar>::failure(std::string("vehicle: ") + e.what());
    }
}

// Writes exactly the characters of the text, with no terminating zero. The status of writeFile is
// passed on unchanged.
Status saveVehicleSidecar(const std::string& path, const VehicleSidecar& vehicle) {
    const std::string text = vehicleToJson(vehicle);
    return writeFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<VehicleSidecar> loadVehicleSidecar(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        return Result<VehicleSidecar>::failure(bytes.error());
    }
    // The bytes are copied into a string because the parser takes text. Its errors already start
    // with "vehicle: ", so with the path in front they read "path: vehicle: ...".
    auto v = parseVehicleSidecar(std::string(bytes.value().begin(), bytes.value().end()));
    if (!v) {
        return Result<VehicleSidecar>::failure(path + ": " + v.error());
    }
    return v;
}

} // namespace rb::formats
