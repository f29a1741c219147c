// Fields and handlers of the camera components, as scene files and the console see them.
#include "cameras/cameras_types.h"

#include "cameras/CameraSetup.h"
#include "cameras/CarCameras.h"
#include "platform/registry.h"

namespace rb {

void registerCameraTypes(TypeRegistry& r) {
    r.add<CameraSetup>("CameraSetup").field("distance", &CameraSetup::distance).field("height", &CameraSetup::height);
    using C = CarCameras;
    r.add<C>("CarCameras")
        .field("Cameras", &C::Cameras)
        .field("target", &C::target)
        .field("distance", &C::distance)
        .field("height", &C::height)
        .field("yawAngle", &C::yawAngle)
        .field("pitchAngle", &C::pitchAngle)
        .field("isGameOver", &C::isGameOver)
        .field("i", &C::i)
        .field("gameMode", &C::gameMode)
        .readOnly<Ref<Transform>>("mtarget", [](const C& c) { return c.mtarget; })
        .readOnly<float>("rotationDamping", [](const C& c) { return c.rotationDamping; })
        .readOnly<bool>("locked", [](const C& c) { return c.locked; })
        .readOnly<bool>("mapCamera", [](const C& c) { return c.mapCamera; })
        .readOnly<bool>("mouseOrbit", [](const C& c) { return c.mouseOrbit; })
        .readOnly<float>("x", [](const C& c) { return c.x; })
        .readOnly<float>("y", [](const C& c) { return c.y; })
        .readOnly<float>("mDistance", [](const C& c) { return c.mDistance; })
        .handler("SetCamera", &C::SetCamera);
}

} // namespace rb
