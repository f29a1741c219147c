// Sound generator entry point: writes Sounds/*.wav (44.1 kHz, 16-bit PCM, mono).
// Effects and music are synthesised from fixed seeds, so every build writes the same bytes.
#include "sound_gen/sounds.h"

int main(int argc, char** argv) {
    return rb::tools::runTool(argc, argv, "rb_sound_gen", [](rb::tools::ToolContext& ctx) {
        rb::tools::writeEffects(ctx);
        rb::tools::writeMusic(ctx);
        rb::tools::writeTrafficSounds(ctx);
        rb::tools::writeTowing(ctx);
    });
}
