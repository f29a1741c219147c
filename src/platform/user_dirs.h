// Where the game puts files meant for the player: the pictures folder for screenshots and share
// views. (The settings store and the log live in the XDG data folder; see the store.)
#pragma once

#include <filesystem>

namespace rb {

// $XDG_PICTURES_DIR/Ridgeback (the environment, else ~/.config/user-dirs.dirs), else
// ~/Pictures/Ridgeback; created when missing. Without a home, the temporary folder's Ridgeback.
std::filesystem::path screenshotFolder();

} // namespace rb
