// Device backends for a run: window, input, retained UI, renderer, particles and sound, or the headless
// twins (UI, particles, a graphics twin keeping shader globals, silent sound); registration of types and loaders.
// The headless half (rb_headless_backends) links no GL; windowed() lives in rb_backends with the GL backend.
#pragma once

#include "platform/display.h"

#include "engine/core/window_options.h"

#include <memory>
#include <string>
#include <vector>

namespace rb {

class EngineCore;
class TypeRegistry;
class Assets;
class System;
class Graphics;
class Window;
class GlRenderer;
class UiSystem;
class SdlAudio;
class NullAudio;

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
    // Detaches the graphics and sound services from the engine, then closes the devices in the
    // reverse order they opened (the renderer before the window that holds its context).
    ~DeviceBackends();

    Window* window() const { return window_; }
    // The window, or the headless display.
    Display& display() const { return *display_; }
    GlRenderer* renderer() const { return renderer_; }
    UiSystem& ui() const { return *ui_; }
    SdlAudio* sdlAudio() const { return sdlAudio_; }
    NullAudio* nullAudio() const { return nullAudio_; }

private:
    explicit DeviceBackends(EngineCore& engine);
    // Keeps the device until destruction and adds it to the engine's systems.
    template <class T> T* open(std::unique_ptr<T> device) {
        T* raw = device.get();
        adopt(std::move(device));
        return raw;
    }
    void adopt(std::unique_ptr<System> device);
    EngineCore& engine_;
    std::vector<std::unique_ptr<System>> devices_; // in the order they opened
    std::unique_ptr<HeadlessDisplay> headlessDisplay_;
    Display* display_ = nullptr;
    std::unique_ptr<Graphics> nullGraphics_;
    Window* window_ = nullptr;
    GlRenderer* renderer_ = nullptr;
    UiSystem* ui_ = nullptr;
    SdlAudio* sdlAudio_ = nullptr;
    NullAudio* nullAudio_ = nullptr;
};

} // namespace rb
