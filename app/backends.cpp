// Backend wiring: which systems run, in which order, for a windowed or a headless run.
#include "backends.h"

#include "engine/ads/simulated_ads.h"
#include "engine/backends/backends.h"
#include "engine/core/engine_core.h"
#include "engine/physics/physics_types.h"
#include "engine/vehicle/vehicle_types.h"
#include "platform/log.h"

namespace rb {

Backends::Backends(EngineCore& engine, const Options& options, OpenWindowed openWindowed) : engine_(engine) {
    registerEngineTypes(TypeRegistry::instance());
    registerVehicleTypes(TypeRegistry::instance());
    registerAssetLoaders(engine.assets());
    // A plain start reads the first scene's files while the window opens.
    if (!options.headless && options.scene.empty() && options.script.empty() && options.bench.empty()) engine.prepareScene(0);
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

    // The ad network: its cards and timings ship with the game; fill rates can be changed beside
    // the settings store and, last, on the command line.
    registerAdNetworkTypes(TypeRegistry::instance());
    AdNetworkConfig ads;
    if (auto file = engine.assets().resolve("ads/network", {".json"})) ads = AdNetworkConfig::fromFile(*file);
    if (!options.prefs.empty()) ads.readFillFile(std::filesystem::path(options.prefs).parent_path() / "ads_fill.json");
    if (!options.adFill.empty()) {
        const std::string why = ads.applyFillRates(options.adFill);
        if (!why.empty()) {
            error_ = "--ad-fill: " + why;
            return;
        }
    }
    ads_ = std::make_unique<SimulatedAds>(engine, std::move(ads), options.seed);
    engine.addSystem(ads_.get());
    engine.setAds(ads_.get());
    // A window chosen on the command line, or a benchmark's, is kept over the stored display options.
    devices_->display().pinned = options.fullscreen || options.widthSet || options.heightSet || !options.bench.empty();
}

Backends::~Backends() {
    if (ads_) {
        engine_.setAds(nullptr);
        engine_.removeSystem(ads_.get());
    }
    ads_.reset();
    // The physics world unhooks itself from the engine first; the devices last, as they opened.
    physics_.reset();
    devices_.reset();
}

} // namespace rb
