// Sound generator pieces: sound effects (loops, crashes, UI) and the music tracks.
// Each writes its WAV files through the tool context.
#pragma once

#include "toolkit/tool_main.h"

namespace rb::tools {

void writeEffects(ToolContext& ctx);
void writeMusic(ToolContext& ctx);
void writeTrafficSounds(ToolContext& ctx); // the traffic cars' engine loops
void writeTowing(ToolContext& ctx);        // the hitch's clack and the crate barrier's thud

} // namespace rb::tools
