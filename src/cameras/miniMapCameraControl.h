// The full map: a square viewport shown and hidden with M, the game paused while it shows.
#pragma once

#include "platform/object.h"

namespace rb {

class miniMapCameraControl : public Component {
public:
    float screenWidth = 0;
    float screenHeight = 0;

    void start() override;
    void update() override;
    void miniMapDisplay();

    bool isMapDisplay = false;
};

} // namespace rb
