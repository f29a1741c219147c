// Asset loaders for the kinds the renderer draws: textures (PNG), meshes (.rbmesh and the built-in
// primitives), terrain height data (.rbheight + splat PNG), materials (.mat), shaders, render textures.
#pragma once

#include "platform/assets.h"
#include "platform/mesh.h"

#include <memory>
#include <string>

namespace rb {

// No GL here: headless runs load assets too.
void registerRenderAssetLoaders(Assets& assets);

// Built-in meshes by name ("Builtin/Cube", "Builtin/Sphere", "Builtin/Cylinder", "Builtin/Plane",
// "Builtin/Quad"), unit sized and centred on the origin; null for other names.
std::shared_ptr<Mesh> builtinMesh(std::string_view name);

// Decodes PNG (or JPEG) bytes into an RGBA8 texture; throws ContentError naming `what`.
std::shared_ptr<Texture> decodeTexture(const std::string& file);

// Makes sure `t.rgba` holds the texture's pixels: a texture decoded from a file gives them up
// after its upload and reads them back here. False when there are none (or the file no longer
// decodes to the same size).
bool ensureTexturePixels(Texture& t);

} // namespace rb
