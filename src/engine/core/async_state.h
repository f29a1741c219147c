// The shared state behind an AsyncOperation: written by the loading worker and the main loop.
#pragma once

#include "platform/scene.h"

#include <atomic>
#include <string>

namespace rb {

struct AsyncOperation::State {
    std::atomic<float> progress{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> allow{true};
    // The worker gave up (the scene file cannot be read or parsed); its future holds the error.
    std::atomic<bool> failed{false};
    bool done = false;
    std::string error;
};

} // namespace rb
