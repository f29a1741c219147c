// Mesh generator pieces: vehicles (jeeps, truck, trailer) and props, plus shared part builders.
// Vehicle body space: +X right, +Y up, +Z forward, origin on the ground midway between the axles.
#pragma once

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "toolkit/mesh_builder.h"
#include "toolkit/tool_main.h"

namespace rb::tools {

void writeJeeps(ToolContext& ctx);
void writeWorkVehicles(ToolContext& ctx); // traffic truck and trailer
void writeProps(ToolContext& ctx);
void writeTrafficCars(ToolContext& ctx);    // pick-up, police car, siren lamp
void writeTrailers(ToolContext& ctx);       // the landscape's towable trailers and their loads
void writeMissionMarkers(ToolContext& ctx); // rings, flags and minimap dots of mission points
void writeFigures(ToolContext& ctx);        // the stick figure and the paint shop's booth

// A wheel with its axle along X and its outer face towards +X, centred on the origin.
// Submeshes "tyre" and "rim".
// lod 0: as built; 1: a quarter of the triangles, for far away (no tread lugs or nuts).
MeshBuilder buildWheel(float radius, float width, uint32_t rimColor, int spokes, int lod = 0);

// A quad with explicit UVs 0..1 (signs, banners); corners counter-clockwise seen from the front,
// starting bottom-left.
void texturedQuad(MeshBuilder& b, glm::vec3 bl, glm::vec3 br, glm::vec3 tr, glm::vec3 tl, bool flipU = false);

// Extrudes a convex polygon given in the x/z plane between heights y0 and y1.
void extrudeConvex(MeshBuilder& b, const std::vector<glm::vec2>& polygonXZ, float y0, float y1);

// Direction from `from` to `to` as camera Euler angles in degrees (pitch positive looking down).
glm::vec3 lookEuler(glm::vec3 from, glm::vec3 to);

uint32_t grey(float v);
uint32_t colorOf(glm::vec3 rgb01);

} // namespace rb::tools
