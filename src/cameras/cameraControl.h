// Switches which of several cameras is on with C (or ChangeCamera from a button).
#pragma once

#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

class cameraControl : public Component {
public:
    int camNumber = 0;
    std::vector<Ref<GameObject>> cameras;
    std::vector<std::string> type; // labels for the scene's author

    void update() override;
    void ChangeCamera();

private:
    bool reportedEmpty_ = false;
};

} // namespace rb
