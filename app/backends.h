// Picks and owns the engine's backends: the real window, renderer, audio and physics, or their
// headless twins.
#pragma once

#include "options.h"

#include <memory>
#include <string>

namespace rb {

class EngineCore;
class System;
class DeviceBackends;
struct WindowOptions;

// Opens the real devices (DeviceBackends::windowed): passed in by the executable, so the tests that
// share this wiring run headless without linking the GL backend.
using OpenWindowed = std::unique_ptr<DeviceBackends> (*)(EngineCore&, const WindowOptions&, std::string&);
class SimulatedAds;

class Backends {
public:
    Backends(EngineCore& engine, const Options& options, OpenWindowed openWindowed = nullptr);
    ~Backends();
    bool ok() const { return error_.empty(); }
    SimulatedAds& ads() const { return *ads_; }
    const std::string& error() const { return error_; }
    DeviceBackends* devices() const { return devices_.get(); }

private:
    std::unique_ptr<DeviceBackends> devices_; // window, input, UI, renderer, sound (or their headless twins)
    std::unique_ptr<System> physics_;
    std::unique_ptr<SimulatedAds> ads_;
    EngineCore& engine_;
    std::string error_;
};

} // namespace rb
