// Where the game keeps its settings file by default.
// Follows the XDG base directory rules: a relative XDG_DATA_HOME is ignored.
#include "engine/store/prefs_path.h"

#include <cstdlib>
#include <system_error>

namespace rb {

namespace {

const char* envOrNull(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

std::filesystem::path defaultPrefsPath() {
    namespace fs = std::filesystem;
    const fs::path file = fs::path("ridgeback") / "prefs.sqlite";

    if (const char* xdg = envOrNull("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / file;
    if (const char* home = envOrNull("HOME")) return fs::path(home) / ".local" / "share" / file;

    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path("prefs.sqlite") : cwd / "prefs.sqlite";
}

} // namespace rb
