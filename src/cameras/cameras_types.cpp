// Fields and handlers of the camera components, as scene files and the console see them.
#include "cameras/cameras_types.h"

#include "cameras/CameraSetup.h"
#include "cameras/CarCameras.h"
#include "cameras/FollowCameras.h"
#include "cameras/MouseOrbitImproved.h"
#include "cameras/cameraControl.h"
#include "cameras/miniMapCameraControl.h"
#include "cameras/mouseLook.h"
#include "platform/registry.h"

namespace rb {

// Describes the camera components to the type registry, so that scene files and the console reach
// them by string name instead of through C++ members. Settings go in as fields, working state as
// read-only values returned by small lambdas, and callable methods as handlers. The strings are
// also used from C++: the driving scene controller fetches "target" and "Cameras" of CarCameras by
// name and calls "SetCamera" by name. The compiler can't check those uses, so a string and its
// users have to change together.
void registerCameraTypes(TypeRegistry& r) {
    r.add<CameraSetup>("CameraSetup").field("distance", &CameraSetup::distance).field("height", &CameraSetup::height);
    using C = CarCameras;
    // "target" is filled in by mainSceneScript::awake once the car exists. The number of entries
    // in "Cameras" sets where mainSceneScript::ChangeCamera wraps back to mode 0, so adding or
    // removing an entry changes the cycle of the camera key.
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

    r.add<followTargetCar>("followTargetCar")
        .field("target", &followTargetCar::target)
        .field("distance", &followTargetCar::distance)
        .field("height", &followTargetCar::height)
        .field("heightDamping", &followTargetCar::heightDamping)
        .field("rotationDamping", &followTargetCar::rotationDamping)
        .readOnly<Vec3>("pos", [](const followTargetCar& c) { return c.pos; });
    r.add<setTargetCar>("setTargetCar").field("cars", &setTargetCar::cars);
    r.add<selectCarScript>("selectCarScript")
        .field("cars", &selectCarScript::cars)
        .field("camera", &selectCarScript::camera)
        .field("carIndex", &selectCarScript::carIndex);
    // isMapDisplay is a public member in C++, but it is registered read-only because it is state
    // rather than a setting: by name it can be watched, not switched.
    r.add<miniMapCameraControl>("miniMapCameraControl")
        .field("screenWidth", &miniMapCameraControl::screenWidth)
        .field("screenHeight", &miniMapCameraControl::screenHeight)
        .readOnly<bool>("isMapDisplay", [](const miniMapCameraControl& c) { return c.isMapDisplay; });
    r.add<cameraControl>("cameraControl")
        .field("camNumber", &cameraControl::camNumber)
        .field("cameras", &cameraControl::cameras)
        .field("typeLabels", &cameraControl::type) // "type" names the component in scene files
        .handler("ChangeCamera", &cameraControl::ChangeCamera);
    using L = mouseLook;
    // axes is an enum class, so it is exposed as an int property with a conversion each way
    // instead of as a plain field.
    r.add<L>("mouseLook")
        .property<int>(
            "axes", [](const L& c) { return static_cast<int>(c.axes); },
            [](L& c, int v) {
                // The check comes before the cast: a value such as 3 throws and leaves axes as it
                // was, so the enum holds only its three named values.
                if (v < 0 || v > 2) throw ContentError("axes is 0 (MouseXAndY), 1 (MouseX) or 2 (MouseY)");
                c.axes = static_cast<L::RotationAxes>(v);
            })
        .field("sensitivityX", &L::sensitivityX)
        .field("sensitivityY", &L::sensitivityY)
        .field("minimumX", &L::minimumX)
        .field("maximumX", &L::maximumX)
        .field("minimumY", &L::minimumY)
        .field("maximumY", &L::maximumY)
        .readOnly<float>("rotationX", [](const L& c) { return c.rotationX; })
        .readOnly<float>("rotationY", [](const L& c) { return c.rotationY; })
        .handler("Recenter", &L::Recenter);
    // Only the button number is a setting; the mouseLook it is currently driving is private and
    // stays out of the registry.
    r.add<onboardMouseLook>("onboardMouseLook").field("button", &onboardMouseLook::button);
    using O = MouseOrbitImproved;
    r.add<O>("MouseOrbitImproved")
        .field("target", &O::target)
        .field("distance", &O::distance)
        .field("xSpeed", &O::xSpeed)
        .field("ySpeed", &O::ySpeed)
        .field("yMinLimit", &O::yMinLimit)
        .field("yMaxLimit", &O::yMaxLimit)
        .field("distanceMin", &O::distanceMin)
        .field("distanceMax", &O::distanceMax)
        .readOnly<float>("x", [](const O& c) { return c.x; })
        .readOnly<float>("y", [](const O& c) { return c.y; });
}

} // namespace rb
