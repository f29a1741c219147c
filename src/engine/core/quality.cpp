// The six graphics quality presets, from fastest to most detailed.
#include "platform/quality.h"

#include <algorithm>

namespace rb {

Quality::Quality() {
    // A software rasteriser's cost grows with the pixel count, so the lower levels draw the 3D
    // picture at a fraction of the window's resolution (the GUIs stay sharp at full resolution).
    //        name          shadows map  dist  particles draw  detail msaa scale
    presets_ = {
        {"Fastest", false, 0, 0, 0.25f, 300, 0.2f, 0, 0.4f},     {"Fast", false, 0, 0, 0.5f, 400, 0.4f, 0, 0.45f},
        {"Simple", false, 0, 0, 0.75f, 500, 0.6f, 0, 0.5f},      {"Good", true, 512, 40, 1.0f, 650, 0.8f, 0, 0.5f},
        {"Beautiful", true, 1024, 60, 1.0f, 800, 1.0f, 0, 0.5f}, {"Fantastic", true, 2048, 120, 1.0f, 1000, 1.0f, 4, 1.0f},
    };
}

void Quality::setLevel(int level, bool) { level_ = std::clamp(level, 0, count() - 1); }

const QualityPreset& Quality::preset(int level) const { return presets_[static_cast<size_t>(std::clamp(level, 0, count() - 1))]; }

} // namespace rb
