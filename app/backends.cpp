// Backend wiring: which systems run, in which order, for a windowed or a headless run.
#include "backends.h"

#include "engine/core/engine_core.h"

namespace rb {

Backends::Backends(EngineCore& engine, const Options& options) {
    (void)engine;
    if (!options.headless) error_ = "the windowed build is not wired yet: run with --headless";
}

Backends::~Backends() = default;

} // namespace rb
