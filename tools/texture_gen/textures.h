// Texture generator pieces: ground/material textures and the UI sprite set, each a function
// that writes its PNGs through the tool context.
#pragma once

#include "toolkit/tool_main.h"

namespace rb::tools {

void writeGroundTextures(ToolContext& ctx);
void writeSprites(ToolContext& ctx);
void writeReflectionTextures(ToolContext& ctx); // the fixed sky the reflective paint shows without live reflections

} // namespace rb::tools
