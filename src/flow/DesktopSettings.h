// Applies the stored desktop options when a scene starts (music and effects volumes always; the
// fullscreen flag, the window size and vsync once per run, unless the command line chose the
// window), with a sane fallback for stored values out of range, and draws the FPS counter.
#pragma once

#include "platform/gui.h"
#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

class DesktopSettings : public Component {
public:
    std::vector<std::string> fpsText{"FPS", "к/с"};

    void start() override;
    void update() override;
    void onGui() override;
    // Reads every stored option again and applies it (the display's too).
    void Apply();

    float framesPerSecond() const { return fps_; }

private:
    void applyVolumes();
    void applyDisplay();
    float frames_ = 0, window_ = 0, fps_ = 0;
    GuiStyle style_;
    bool styleReady_ = false;
};

} // namespace rb
