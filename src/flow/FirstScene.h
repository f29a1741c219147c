// The start-up loader: waits a second, then loads the garage in the background while its
// progress bar fills.
#pragma once

#include "platform/object.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace rb {

class FirstScene : public Component {
public:
    float percent = 0;
    Ref<Image> progressImage;

    void start() override;
    void update() override;

    Routine LoadNextScene();

private:
    AsyncOperation async;
};

} // namespace rb
