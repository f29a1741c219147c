// An engine system: a backend that takes part in the main loop (physics, renderer, UI, audio...).
// The engine calls these at fixed points of every frame; see EngineCore::frame for the order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace rb {

class Asset;

class System {
public:
    virtual ~System() = default;
    // Start of the frame, before input is read: device backends pump their events here.
    virtual void beginFrame() {}
    // One physics step of dt seconds, after the every-physics-step handlers; contacts are delivered here.
    virtual void fixedStep(float /*dt*/) {}
    // Once per frame after the frame's physics steps (also when there were none), before the
    // every-frame handlers: the physics world shows interpolated poses here.
    virtual void afterFixedSteps() {}
    // After the every-frame and after-every-frame handlers.
    virtual void afterUpdate() {}
    // Cameras render (by depth) and post-render callbacks run.
    virtual void render() {}
    // Retained UI input and layout, before the immediate-mode GUI handlers.
    virtual void guiPass() {}
    // After the GUI pass: draw the GUIs and present the frame.
    virtual void present() {}
    // Around a scene change: everything not kept is about to be destroyed / the new scene is built.
    virtual void sceneWillLoad() {}
    virtual void sceneLoaded() {}
    // The asset cache has let go of assets no scene uses any more.
    virtual void assetsReleased() {}
    // Assets of a scene that will load soon (textures, meshes, materials), to make ready for it.
    virtual void prepare(const std::vector<std::shared_ptr<Asset>>& /*assets*/) {}
    // Saves the last presented frame as PNG; returns an error message, empty on success.
    virtual std::string screenshot(const std::string& /*path*/) { return "not supported"; }
    virtual bool canScreenshot() const { return false; }
    // False once the user closed the window.
    virtual bool running() const { return true; }
};

} // namespace rb
