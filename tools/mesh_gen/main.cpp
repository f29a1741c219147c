// Mesh generator entry point: writes Meshes/*.rbmesh and the vehicle sidecars Meshes/*.json.
// Everything is built from fixed parameters and seeds, so output bytes never change between runs.
#include "mesh_gen/meshes.h"

int main(int argc, char** argv) {
    return rb::tools::runTool(argc, argv, "rb_mesh_gen", [](rb::tools::ToolContext& ctx) {
        rb::tools::writeJeeps(ctx);
        rb::tools::writeWorkVehicles(ctx);
        rb::tools::writeProps(ctx);
        rb::tools::writeTrafficCars(ctx);
        rb::tools::writeTrailers(ctx);
        rb::tools::writeMissionMarkers(ctx);
        rb::tools::writeFigures(ctx);
    });
}
