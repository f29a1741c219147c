// The debug log: levelled messages to stderr and to the log file (spdlog underneath).
#pragma once

#include <spdlog/spdlog.h>

namespace rb::log {
using spdlog::debug;
using spdlog::error;
using spdlog::info;
using spdlog::warn;
} // namespace rb::log
