// Keys: Escape/P pause, C camera, L lever, +/- and the wheel over the minimap zoom, R recover.
// Pad: Start pause, Y camera, X lever, RB/LB zoom, d-pad up recover. Space and A (the handbrake),
// the arrows/WASD, the stick and the triggers are read by the vehicle controller itself.
#include "driving/DrivingControls.h"

#include "driving/mainSceneScript.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace rb {

mainSceneScript* DrivingControls::controller() const { return main ? main->getComponent<mainSceneScript>() : nullptr; }

bool DrivingControls::canRecover() const {
    const mainSceneScript* m = controller();
    // R does what the recover button does, and only while that button shows.
    return m && m->type().handler(recoverHandler) != nullptr && m->canRecover();
}

bool DrivingControls::mouseOverMiniMap(const mainSceneScript& m) const {
    if (!m.miniMapCamera) return false;
    const Camera* cam = m.miniMapCamera->getComponent<Camera>();
    if (!cam || !cam->isActiveAndEnabled()) return false;
    // The viewport counts from the bottom left; the mouse from the top left.
    const Rect px = cam->pixelRect();
    const Vec2 mouse = engine().input().mousePosition();
    const float y = static_cast<float>(engine().screen().height) - mouse.y;
    return mouse.x >= px.x && mouse.x < px.x + px.width && y >= px.y && y < px.y + px.height;
}

void DrivingControls::update() {
    mainSceneScript* m = controller();
    if (!m) return;
    const Input& in = engine().input();
    // Escape is the way back out of a dialog first; only with none open does it pause.
    const bool escape = in.keyDown(Key::Escape) && !engine().gui().cancelAvailable();
    if (escape || in.keyDown(Key::P) || in.padButtonDown(PadButton::Start)) m->OnPauseClick();
    if (m->isPaused) return;
    if (in.keyDown(Key::C) || in.padButtonDown(PadButton::North)) m->ChangeCamera();
    if (in.keyDown(Key::L) || in.padButtonDown(PadButton::West)) m->LeaverShift();
    // A larger minimap size shows more of the landscape: "+" zooms in by making it smaller.
    if (in.keyDown(Key::Plus) || in.padButtonDown(PadButton::RightShoulder)) m->MapScale(-zoomStep);
    if (in.keyDown(Key::Minus) || in.padButtonDown(PadButton::LeftShoulder)) m->MapScale(zoomStep);
    if (const float wheel = in.axisRaw("Mouse ScrollWheel"); wheel != 0 && mouseOverMiniMap(*m)) {
        m->MapScale(wheel > 0 ? -zoomStep : zoomStep);
        engine().input().consumeScroll(); // the wheel zooms the map, not the camera behind it
    }
    if ((in.keyDown(Key::R) || in.padButtonDown(PadButton::DpadUp)) && canRecover())
        callHandler(m->gameObject(), "mainSceneScript", recoverHandler, HandlerArg());
}

} // namespace rb
