// Where the game keeps its settings file by default.
// $XDG_DATA_HOME/ridgeback/prefs.sqlite, else ~/.local/share/ridgeback/prefs.sqlite.
#pragma once

#include <filesystem>

namespace rb {

// With neither XDG_DATA_HOME nor HOME usable, the file goes in the current directory.
std::filesystem::path defaultPrefsPath();

} // namespace rb
