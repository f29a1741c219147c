// Texture generator entry point: writes Textures/*.png (ground, materials, sky, particles, UI).
// Everything comes from fixed seeds, so the same build always draws the same pixels.
#include "texture_gen/textures.h"

int main(int argc, char** argv) {
    return rb::tools::runTool(argc, argv, "rb_texture_gen", [](rb::tools::ToolContext& ctx) {
        rb::tools::writeGroundTextures(ctx);
        rb::tools::writeSprites(ctx);
        rb::tools::writeReflectionTextures(ctx);
    });
}
