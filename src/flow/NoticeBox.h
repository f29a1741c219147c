// A panel over everything else: a title, a few word-wrapped lines and one button. Used for what
// the player must be told about saving and for content the game cannot run with.
#pragma once

#include "platform/engine.h"
#include "platform/gui.h"

#include <string>
#include <string_view>
#include <vector>

namespace rb {

// Draws the panel on a 640 x 360 canvas stretched to the screen (the GUI matrix is restored
// afterwards); true in the pass where its button is pressed.
// The entry of a language table ([English, Russian]) for `language`, English when it has none.
const std::string& inLanguage(const std::vector<std::string>& table, int language);

bool noticeBox(Gui& gui, const Screen& screen, std::string_view title, std::string_view body, std::string_view button);

} // namespace rb
