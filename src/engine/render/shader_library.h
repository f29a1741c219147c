// The built-in shaders (GLSL text in the GLES 3.0 subset) and the preamble the renderer puts in
// front of every program: attributes, the renderer's uniforms and the lighting/fog helpers.
#pragma once

#include "platform/render.h"

#include <string>
#include <vector>

namespace rb {

// Text placed before a vertex or fragment program, after the version line.
const std::string& shaderPreamble(bool vertex);
// Names of every built-in shader (for tests and the capability report).
std::vector<std::string> builtinShaderNames();

} // namespace rb
