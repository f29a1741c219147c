// The six graphics quality presets, from fastest to most detailed.
#include "platform/quality.h"

#include <algorithm>

namespace rb {

Quality::Quality() {
    //        name          shadows map  dist  particles draw  detail msaa
    presets_ = {
        {"Fastest", false, 0, 0, 0.25f, 300, 0.2f, 0},
        {"Fast", false, 0, 0, 0.5f, 400, 0.4f, 0},
        {"Simple", false, 0, 0, 0.75f, 500, 0.6f, 0},
        {"Good", true, 1024, 60, 1.0f, 650, 0.8f, 0},
        {"Beautiful", true, 2048, 100, 1.0f, 800, 1.0f, 0},
        {"Fantastic", true, 2048, 150, 1.0f, 1000, 1.0f, 4},
    };
}

void Quality::setLevel(int level, bool) { level_ = std::clamp(level, 0, count() - 1); }

const QualityPreset& Quality::preset(int level) const {
    return presets_[static_cast<size_t>(std::clamp(level, 0, count() - 1))];
}

} // namespace rb
