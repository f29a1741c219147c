// The player's pictures folder, found the way the desktop's own tools find it.
#include "platform/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace rb {

namespace {

// Picks the folder for screenshots and creates it: the environment variable first, then the
// user-dirs.dirs file, then Pictures under HOME, and the temporary directory if HOME is unset.
// Empty variables count as unset, and relative paths are ignored.
const char* envOrNull(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// user-dirs.dirs holds lines like XDG_PICTURES_DIR="$HOME/Pictures".
std::filesystem::path picturesFromUserDirs(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    const char* cfg = envOrNull("XDG_CONFIG_HOME");
    std::ifstream in(cfg ? fs::path(cfg) / "user-dirs.dirs" : home / ".config" / "user-dirs.dirs");
    std::string line;
    fs::path found;
    while (std::getline(in, line)) {
        if (line.rfind("XDG_PICTURES_DIR=", 0) != 0) continue;
        // 17 is the length of "XDG_PICTURES_DIR=". With HOME=/home/p, the value "$HOME/Pictures"
        // loses its quotes and becomes /home/p/Pictures.
        std::string v = line.substr(17);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) v = home.string() + v.substr(5);
        // No break here, so the last valid line wins.
        if (fs::path(v).is_absolute()) found = v;
    }
    return found;
}

} // namespace

std::filesystem::path screenshotFolder() {
    namespace fs = std::filesystem;
    fs::path dir;
    if (const char* x = envOrNull("XDG_PICTURES_DIR"); x && fs::path(x).is_absolute()) dir = x;
    const char* home = envOrNull("HOME");
    if (dir.empty() && home) dir = picturesFromUserDirs(home);
    if (dir.empty()) dir = home ? fs::path(home) / "Pictures" : fs::temp_directory_path();
    dir /= "Ridgeback";
    std::error_code ec;
    // Errors are ignored; the path is returned even if the folder could not be created.
    fs::create_directories(dir, ec);
    return dir;
}

} // namespace rb
