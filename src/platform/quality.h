// Graphics quality presets (levels 0..5) and what the graphics device can do.
// Plain settings: the renderer reads the current preset every frame, so a change applies at once.
#pragma once

#include <string>
#include <vector>

namespace rb {

struct QualityPreset {
    std::string name;
    bool shadows = false;
    int shadowMapSize = 0;
    float shadowDistance = 0;
    float particleDensity = 1; // fraction of particles emitted
    float drawDistance = 500;  // metres; props and terrain detail beyond it are culled
    float detailDensity = 1;   // grass / props density
    int msaa = 0;              // samples per pixel of the 3D picture (0: none)
    float renderScale = 1;     // fraction of the window's resolution the 3D picture is drawn at
};

class Quality {
public:
    Quality();
    int level() const { return level_; }
    int count() const { return static_cast<int>(presets_.size()); }
    // Out-of-range levels are clamped. applyExpensiveChanges is accepted for callers that pass it;
    // every change applies at the next frame.
    void setLevel(int level, bool applyExpensiveChanges = true);
    const QualityPreset& current() const { return presets_[static_cast<size_t>(level_)]; }
    const QualityPreset& preset(int level) const;
    const std::vector<QualityPreset>& presets() const { return presets_; }

private:
    std::vector<QualityPreset> presets_;
    int level_ = 3;
};

struct Capabilities {
    int shaderLevel = 0; // 30 for GL 3.3 / GLES 3.0 class hardware, 0 headless
    bool renderTextures = false;
    bool halfFloatRenderTextures = false;
    bool cubemapRenderTextures = false;
    std::string device = "none";
};

} // namespace rb
