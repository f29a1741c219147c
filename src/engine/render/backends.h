// Device backends for a run: window, input, retained UI, renderer, particles and sound, or the headless
// twins (UI, particles, a graphics twin keeping shader globals, silent sound); registration of types and loaders.
#pragma once

#include "engine/render/window.h"

#include <memory>
#include <string>

namespace rb {

class EngineCore;
class TypeRegistry;
class Assets;
class Graphics;
class GlRenderer;
class UiSystem;
class SdlInput;
class SdlAudio;
class NullAudio;
class ParticleSimulation;

// Component types of the renderer (all data) and the asset loaders of every kind: texture, mesh,
// terrain data, material, shader, render texture, audio clip. Headless runs need both too.
void registerEngineTypes(TypeRegistry& registry);
void registerAssetLoaders(Assets& assets);

class DeviceBackends {
public:
    // Window, input, UI, sound, renderer and the particle simulation, added to the engine in that
    // order. Null with `error` set when no GL 3.3 window can be opened.
    static std::unique_ptr<DeviceBackends> windowed(EngineCore& engine, const WindowOptions& options, std::string& error);
    // Retained UI, the silent sound device, the particle simulation and the graphics twin.
    static std::unique_ptr<DeviceBackends> headless(EngineCore& engine);
    // Detaches the graphics and sound services from the engine. Destroy before the engine.
    ~DeviceBackends();

    Window* window() const { return window_.get(); }
    // The window, or the headless display.
    Display& display() const;
    GlRenderer* renderer() const { return renderer_.get(); }
    UiSystem& ui() const { return *ui_; }
    SdlAudio* sdlAudio() const { return sdlAudio_.get(); }
    NullAudio* nullAudio() const { return nullAudio_.get(); }

private:
    explicit DeviceBackends(EngineCore& engine);
    EngineCore& engine_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<HeadlessDisplay> headlessDisplay_;
    std::unique_ptr<SdlInput> input_;
    std::unique_ptr<UiSystem> ui_;
    std::unique_ptr<SdlAudio> sdlAudio_;
    std::unique_ptr<NullAudio> nullAudio_;
    std::unique_ptr<Graphics> nullGraphics_;
    std::unique_ptr<ParticleSimulation> particles_;
    std::unique_ptr<GlRenderer> renderer_; // destroyed before the window that holds its context
};

} // namespace rb
