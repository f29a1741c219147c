// The generated content the scene generator reads (meshes, sidecars, layout, heights, ground map),
// loaded once each, with errors that name the file; plus the small maths the builders share.
#include <cmath>
#include <filesystem>

#include "scenegen/scenegen.h"

namespace rb::scenegen {

// Turns content names into parsed objects that builders can ask for as often as they like. Each
// loading accessor looks in its own cache first, parses on a miss, and throws InputError if the
// loader reports a failure. Nothing is evicted, so a returned reference stays usable as long as
// the Content object lives. The heights and ground map go through the layout first, because it
// holds their file names. The angle helpers share one convention: degrees, with yaw 0 facing +Z.
std::string assetPath(const std::string& file) {
    const size_t dot = file.find_last_of('.');
    const size_t slash = file.find_last_of('/');
    // A dot before the last slash belongs to a folder, so "a.b/wheel" stays whole while
    // "Meshes/wheel.fbx" becomes "Meshes/wheel".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return file;
    }
    return file.substr(0, dot);
}

const formats::MeshData& Content::mesh(const std::string& path) {
    // Dropping the extension first lets "Meshes/wheel.fbx" and "Meshes/wheel" share one cache
    // entry.
    const std::string key = assetPath(path);
    auto it = meshes_.find(key);
    if (it != meshes_.end()) {
        return *it->second;
    }
    auto r = formats::loadMesh(generated(key + ".rbmesh"));
    if (!r) {
        throw InputError(r.error());
    }
    // The map holds pointers, so references handed out earlier survive later insertions.
    return *meshes_.emplace(key, std::make_unique<formats::MeshData>(r.take())).first->second;
}

const formats::VehicleSidecar& Content::sidecar(const std::string& relative) {
    auto it = sidecars_.find(relative);
    if (it != sidecars_.end()) {
        return *it->second;
    }
    auto r = formats::loadVehicleSidecar(generated(relative));
    if (!r) {
        throw InputError(r.error());
    }
    return *sidecars_.emplace(relative, std::make_unique<formats::VehicleSidecar>(r.take())).first->second;
}

const formats::LandscapeLayout& Content::layout() {
    if (!layout_) {
        auto r = formats::loadLandscapeLayout(generated("Terrain/landscape_layout.json"));
        if (!r) {
            throw InputError(r.error());
        }
        layout_ = std::make_unique<formats::LandscapeLayout>(r.take());
    }
    return *layout_;
}

const formats::Heightfield& Content::heightfield() {
    if (!heightfield_) {
        const std::string file = generated(layout().heightfield);
        auto r = formats::loadHeightfield(file);
        if (!r) {
            throw InputError(r.error());
        }
        heightfield_ = std::make_unique<formats::Heightfield>(r.take());
        const formats::LandscapeLayout& l = layout();
        // minCorner is two-dimensional: its y is the world's Z. The tolerance of 0.001 absorbs
        // float rounding.
        if (std::fabs(heightfield_->originX - l.minCorner.x) > 1e-3f || std::fabs(heightfield_->originZ - l.minCorner.y) > 1e-3f) {
            throw InputError(file + ": grid corner (" + std::to_string(heightfield_->originX) + ", " + std::to_string(heightfield_->originZ) +
                             ") is not the layout's world.minCorner");
        }
    }
    return *heightfield_;
}

const formats::Image& Content::splat() {
    if (!splat_) {
        const std::string file = generated(layout().splatMap);
        auto r = formats::loadPng(file, 4);
        if (!r) {
            throw InputError(r.error());
        }
        splat_ = std::make_unique<formats::Image>(r.take());
    }
    return *splat_;
}

bool Content::assetExists(const std::string& path, const std::set<std::string>& extensions) const {
    namespace fs = std::filesystem;
    // A folder of the same name does not count, and the bare path is tried before any extension.
    for (const std::string& root : {gen_, assets_}) {
        const std::string base = root + "/" + path;
        if (fs::is_regular_file(base)) {
            return true;
        }
        for (const std::string& ext : extensions) {
            if (fs::is_regular_file(base + ext)) {
                return true;
            }
        }
    }
    return false;
}

glm::vec3 yawRotate(glm::vec3 p, float yawDegrees) {
    const float a = glm::radians(yawDegrees);
    const float c = std::cos(a), s = std::sin(a);
    // A yaw of 90 turns (0, 0, 1) into (1, 0, 0).
    return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c};
}

float wrapDegrees(float d) {
    float r = std::fmod(d, 360.0f);
    // fmod keeps the sign of its input, so -30 arrives here as -30 and leaves as 330.
    if (r < 0) {
        r += 360.0f;
    }
    // A tiny negative angle plus 360 can round to 360 itself; folding the top of the range to 0
    // keeps the result below 360.
    return r >= 359.9995f ? 0.0f : r;
}

glm::vec3 lookAtEuler(glm::vec3 from, glm::vec3 to) {
    const glm::vec3 d = to - from;
    const float yaw = glm::degrees(std::atan2(d.x, d.z));
    // Positive pitch looks down: from (0, 5, 0) to (0, 0, 5) gives 45, and the same slope upwards
    // gives -45, wrapped to 315.
    const float pitch = glm::degrees(std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)));
    return {wrapDegrees(pitch), wrapDegrees(yaw), 0.0f};
}

} // namespace rb::scenegen
