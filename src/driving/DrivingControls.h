// The desktop controls of the driving scene: keys and pad buttons that call the scene
// controller's own handlers, so the rules of pausing, camera cycling, the lever and the minimap
// zoom hold exactly as for the on-screen buttons.
#pragma once

#include "platform/object.h"

#include <string>

namespace rb {

class mainSceneScript;

class DrivingControls : public Component {
public:
    Ref<GameObject> main; // the object carrying the scene controller
    int zoomStep = 20;    // minimap size change per key press or wheel notch (the zoom buttons' step)
    // The handler the recover key calls on the scene controller; nothing happens while the
    // controller has no handler of that name.
    std::string recoverHandler = "OnRecoverClick";

    void update() override;

    // Whether the scene controller offers the recover action.
    bool canRecover() const;

private:
    mainSceneScript* controller() const;
    bool mouseOverMiniMap(const mainSceneScript& m) const;
};

} // namespace rb
