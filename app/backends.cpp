// Backend wiring: which systems run, in which order, for a windowed or a headless run.
#include "backends.h"

#include "engine/core/engine_core.h"
#include "engine/physics/physics_types.h"
#include "engine/backends/backends.h"
#include "engine/vehicle/vehicle_types.h"

namespace rb {

Backends::Backends(EngineCore& engine, const Options& options, OpenWindowed openWindowed) {
    registerEngineTypes(TypeRegistry::instance());
    registerVehicleTypes(TypeRegistry::instance());
    registerAssetLoaders(engine.assets());
    // Device backends: window, input, retained UI, renderer and sound, or their headless twins.
    if (options.headless) {
        devices_ = DeviceBackends::headless(engine);
    } else if (!openWindowed) {
        error_ = "this build opens no window; run with --headless";
        return;
    } else {
        WindowOptions w;
        w.width = options.width;
        w.height = options.height;
        w.fullscreen = options.fullscreen;
        w.vsync = options.bench.empty(); // benchmarks measure the renderer, not the display
        std::string why;
        devices_ = openWindowed(engine, w, why);
        if (!devices_) {
            error_ = "cannot open the game window (" + why + "); run with --headless";
            return;
        }
    }
    physics_ = createPhysics(engine);
    // A window chosen on the command line, or a benchmark's, is kept over the stored display options.
    devices_->display().pinned = options.fullscreen || options.widthSet || options.heightSet || !options.bench.empty();
}

Backends::~Backends() {
    // The physics world unhooks itself from the engine first; the devices last, as they opened.
    physics_.reset();
    devices_.reset();
}

} // namespace rb
