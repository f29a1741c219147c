// Switches the CubemapController on the same object when the quality level changes.
#include "effects/reflectionQuality.h"

#include "effects/CubemapController.h"
#include "platform/engine.h"
#include "platform/quality.h"
#include "platform/render.h"

namespace rb {

void reflectionQuality::start() { apply(true); }

void reflectionQuality::update() { apply(false); }

void reflectionQuality::apply(bool force) {
    const int level = engine().quality().level();
    if (level == level_ && !force) return;
    level_ = level;
    auto* cubemap = gameObject().getComponent<CubemapController>();
    if (!cubemap) return;
    const bool live = level >= firstLevel;
    cubemap->refreshRate = static_cast<CubemapController::RefreshRate>(level == firstLevel ? slowRate : fastRate);
    if (live != cubemap->enabled()) cubemap->setEnabled(live); // a device that cannot turns it off again itself
    if (!live && engine().hasGraphics()) {
        // Never enabled, so never disabled: the fixed map has to be put up here.
        Graphics& g = engine().graphics();
        for (const char* name : {"_Cube", "_CubeHDR", "_CubeBlurHDR"}) g.setGlobalTexture(name, cubemap->blankCubemap);
    }
}

} // namespace rb
