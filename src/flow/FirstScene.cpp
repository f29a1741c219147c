// The start-up loader's routine: one second of game time, then the garage loads in the background.
#include "flow/FirstScene.h"

#include "platform/engine.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"

namespace rb {

namespace {
constexpr int kGarageBuildIndex = 1;
constexpr float kActivationProgress = 0.9f;
} // namespace

void FirstScene::start() {
    engine().prefs().setInt(keys::menuIndex.name, 0);
    // The garage's files and the jeep it shows first are read, and their textures uploaded,
    // during the wait, so the garage is ready sooner once its load starts.
    engine().scenes().prepareScene(kGarageBuildIndex, {keys::jeepTemplate(0)});
    startRoutine(*this, LoadNextScene());
}

void FirstScene::update() {
    if (progressImage) progressImage->fillAmount = percent;
}

Routine FirstScene::LoadNextScene() {
    co_await waitSeconds(1);
    async = engine().scenes().loadSceneAsync(kGarageBuildIndex);
    async.setAllowSceneActivation(true);
    for (;;) {
        if (async.isDone()) co_return;
        const float p = async.progress();
        if (p < kActivationProgress) {
            percent = p;
        } else {
            // 0.9 is as far as loading goes before activation: show it as a full bar.
            percent = p / kActivationProgress;
            async.setAllowSceneActivation(true);
        }
        co_await nextFrame();
    }
}

} // namespace rb
