// Built-in shaders and the shader file parser. Every program sticks to what GL 3.3 core and
// GLES 3.0 share; fog and shadow coordinates are computed per vertex to keep fragments cheap.
#include "engine/render/shader_library.h"

#include <map>
#include <mutex>
#include <sstream>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Preamble]
// ---------------------------------------------------------------------------------------------

namespace {

// Both stages begin with this block, so a uniform read in the vertex and the fragment shader has
// one type, as GLSL linking demands. rb_SunDir points away from the sun, so the lighting code
// takes dot(n, -rb_SunDir). Strength and receive in rb_ShadowParams are multiplied together, and
// either at 0 turns the shadow off. The range in rb_PointPos.w is a divisor, so a light counted in
// rb_PointCount needs one above zero. The arrays hold four lights and the loops stop at 4 whatever
// the count says.
const std::string kCommonUniforms = std::string(R"(
uniform mat4 rb_Model;
uniform mat4 rb_View;
uniform mat4 rb_Proj;
uniform mat4 rb_ViewProj;
uniform mat4 rb_MVP;
uniform mat4 rb_InvViewProj;
uniform mat3 rb_NormalMatrix;
uniform vec3 rb_CameraPos;
uniform vec3 rb_SunDir;        // direction the sunlight travels
uniform vec3 rb_SunColor;      // colour times intensity; zero without a sun
uniform vec3 rb_AmbientSky;
uniform vec3 rb_AmbientGround;
uniform vec3 rb_FogColor;
uniform vec4 rb_FogParams;     // mode (0 off, 1 linear, 2 exp, 3 exp2), start, end, density
uniform vec4 rb_Time;          // t/20, t, 2t, 3t
uniform mat4 rb_ShadowMatrix;  // world -> shadow map [0,1]^3
uniform vec4 rb_ShadowParams;  // strength (0: no shadows), texel size, soft, receive
uniform int rb_PointCount;
uniform vec4 rb_PointPos[4];   // xyz, range
uniform vec4 rb_PointColor[4];
)");

// The fog factor is 1 for a clear view and 0 for pure fog. Linear fog from 50 to 150 at distance
// 100 gives (150 - 100) / 100 = 0.5, and the 0.001 floor avoids a division by zero when start
// equals end. With density 0.01 at distance 200, exp gives about 0.14 and exp2 about 0.02. The
// mode is a float, hence the tests halfway between whole numbers. rb_vertexLight expects a unit
// normal. Its point light loop matches the one in rb_diffuse, so change both together or
// vertex-lit and pixel-lit surfaces will differ.
const std::string kVertexHelpers = std::string(R"(
in vec3 a_position;
in vec3 a_normal;
in vec2 a_uv;
in vec4 a_color;

float rb_fogFactor(vec3 world) {
    float mode = rb_FogParams.x;
    if (mode < 0.5) return 1.0;
    float d = length(world - rb_CameraPos);
    if (mode < 1.5) return clamp((rb_FogParams.z - d) / max(rb_FogParams.z - rb_FogParams.y, 0.001), 0.0, 1.0);
    float k = rb_FogParams.w * d;
    if (mode < 2.5) return clamp(exp(-k), 0.0, 1.0);
    return clamp(exp(-k * k), 0.0, 1.0);
}

vec4 rb_shadowCoord(vec3 world) { return rb_ShadowMatrix * vec4(world, 1.0); }

// Light at a vertex, for surfaces lit per vertex (terrain): ambient plus point lights, and the
// sun's part, which the fragment multiplies by its shadow.
void rb_vertexLight(vec3 n, vec3 world, out vec3 ambient, out vec3 sun) {
    ambient = mix(rb_AmbientGround, rb_AmbientSky, n.y * 0.5 + 0.5);
    for (int i = 0; i < 4; ++i) {
        if (i >= rb_PointCount) break;
        vec3 d = rb_PointPos[i].xyz - world;
        float dist = length(d);
        float att = clamp(1.0 - dist / rb_PointPos[i].w, 0.0, 1.0);
        ambient += rb_PointColor[i].rgb * (att * att * max(dot(n, d / max(dist, 0.0001)), 0.0));
    }
    sun = rb_SunColor * max(dot(n, -rb_SunDir), 0.0);
}

float rb_specularAt(vec3 n, vec3 world, float power) {
    vec3 h = normalize(normalize(rb_CameraPos - world) - rb_SunDir);
    return pow(max(dot(n, h), 0.0), power);
}
)");

const std::string kFragmentHelpers = std::string(R"(
out vec4 fragColor;

// Programs are built in variants: RB_SHADOWS where the sun's shadow map is read (one filtered
// compare, four with RB_SOFT_SHADOWS), without it where no shadow is wanted, so unlit and
// unshadowed pixels pay nothing for it.
#ifdef RB_SHADOWS
uniform highp sampler2DShadow rb_ShadowMap;
float rb_shadow(vec4 coord) {
    // A draw that takes no shadow (outside the map's box, or a camera without shadows) skips the
    // lookup: the weight is the same for the whole draw.
    if (rb_ShadowParams.x * rb_ShadowParams.w == 0.0) return 1.0;
    vec3 c = coord.xyz;
#ifdef RB_SOFT_SHADOWS
    float o = rb_ShadowParams.y * 0.75;
    float s = 0.25 * (texture(rb_ShadowMap, vec3(c.xy + vec2(-o, -o), c.z)) + texture(rb_ShadowMap, vec3(c.xy + vec2(o, -o), c.z)) +
                      texture(rb_ShadowMap, vec3(c.xy + vec2(-o, o), c.z)) + texture(rb_ShadowMap, vec3(c.xy + vec2(o, o), c.z)));
#else
    float s = texture(rb_ShadowMap, c);
#endif
    // Outside the map's box the ground is lit.
    vec2 inXY = step(vec2(0.0), c.xy) * step(c.xy, vec2(1.0));
    float inside = inXY.x * inXY.y * step(c.z, 1.0);
    return mix(1.0, s, rb_ShadowParams.x * rb_ShadowParams.w * inside);
}
#else
float rb_shadow(vec4 coord) { return 1.0; }
#endif

vec3 rb_ambient(vec3 n) { return mix(rb_AmbientGround, rb_AmbientSky, n.y * 0.5 + 0.5); }

// Diffuse light at a world point: ambient, the sun (with its shadow) and up to four point lights.
vec3 rb_diffuse(vec3 n, vec3 world, vec4 shadowCoord) {
    float ndl = max(dot(n, -rb_SunDir), 0.0);
    vec3 c = rb_ambient(n);
    if (ndl > 0.0) c += rb_SunColor * (ndl * rb_shadow(shadowCoord));
    for (int i = 0; i < 4; ++i) {
        if (i >= rb_PointCount) break;
        vec3 d = rb_PointPos[i].xyz - world;
        float dist = length(d);
        float att = clamp(1.0 - dist / rb_PointPos[i].w, 0.0, 1.0);
        c += rb_PointColor[i].rgb * (att * att * max(dot(n, d / max(dist, 0.0001)), 0.0));
    }
    return c;
}

float rb_specular(vec3 n, vec3 world, float power) {
    vec3 v = normalize(rb_CameraPos - world);
    vec3 h = normalize(v - rb_SunDir);
    return pow(max(dot(n, h), 0.0), power);
}

vec3 rb_applyFog(vec3 c, float fog) { return mix(rb_FogColor, c, fog); }
)");

} // namespace

// Returns the declarations and helpers that the pass texts lean on: the vertex sources use
// a_position and rb_fogFactor, and the fragment sources use fragColor and rb_applyFog, without
// declaring them. The preamble therefore has to stand before the pass text when a stage is
// compiled. It holds no #version line, which GLSL wants ahead of all other code, and RB_SHADOWS
// and RB_SOFT_SHADOWS must be defined before it to have any effect.
const std::string& shaderPreamble(bool vertex) {
    // Function statics are built on the first call, under the language's own lock, and live until
    // the program ends, so the returned reference can be kept.
    static const std::string v = std::string(kCommonUniforms) + kVertexHelpers;
    static const std::string f = std::string(kCommonUniforms) + kFragmentHelpers;
    return vertex ? v : f;
}

// ---------------------------------------------------------------------------------------------
// [Parser]
// ---------------------------------------------------------------------------------------------

namespace {

// Splits on any run of whitespace. A carriage return counts as whitespace, so directives in files
// with Windows line ends parse the same, and a blank string gives an empty list.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Accepts just these four lower-case spellings. The key is passed as what so that the error names
// the option at fault.
bool onOff(const std::string& v, const std::string& what) {
    if (v == "on" || v == "true") return true;
    if (v == "off" || v == "false") return false;
    throw ContentError(what + " takes on or off, not '" + v + "'");
}

// Applies options such as "blend=alpha zwrite=off" to a pass that already exists. An option that
// isn't given leaves the pass's default alone, and a key given twice keeps its last value. Unknown
// keys and values throw rather than being skipped, so a typing mistake shows up at load and not as
// odd drawing.
void parsePassOptions(const std::vector<std::string>& w, ShaderPass& p) {
    // Word 0 is the directive's own name, "pass", so the options start at 1.
    for (size_t i = 1; i < w.size(); ++i) {
        // Splitting needs the = to touch both sides: "blend = alpha" arrives as three words and
        // the first of them already fails. An empty value, as in "blend=", gets past this check
        // and is refused below as an unknown blend.
        auto eq = w[i].find('=');
        if (eq == std::string::npos) throw ContentError("pass option '" + w[i] + "' is not key=value");
        std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
        if (k == "blend") {
            if (v == "off") p.blend = BlendMode::Off;
            else if (v == "alpha") p.blend = BlendMode::Alpha;
            else if (v == "additive") p.blend = BlendMode::Additive;
            else if (v == "premultiplied") p.blend = BlendMode::Premultiplied;
            else if (v == "multiply") p.blend = BlendMode::Multiply;
            else throw ContentError("unknown blend '" + v + "'");
        } else if (k == "zwrite") p.zWrite = onOff(v, k);
        else if (k == "ztest") p.zTest = onOff(v, k);
        else if (k == "cull") {
            if (v == "back") p.cull = CullMode::Back;
            else if (v == "front") p.cull = CullMode::Front;
            else if (v == "off") p.cull = CullMode::Off;
            else throw ContentError("unknown cull '" + v + "'");
        } else throw ContentError("unknown pass option '" + k + "'");
    }
}

// Takes the words of a whole directive: 0 is "property", 1 the name, 2 the kind and the rest the
// default value. "//@property _Glossiness float 0.2" gives four words, with the number at index 3.
// A float may leave its value out and gets 0, a texture falls back to "white", but a color or
// vector must spell out all four numbers.
ShaderProperty parseProperty(const std::vector<std::string>& w) {
    if (w.size() < 3) throw ContentError("//@property NAME KIND VALUE...");
    ShaderProperty p;
    p.name = w[1];
    // Rethrows what std::stof and at() throw as a ContentError that names the property. Left
    // alone, those exceptions would reach parseShader and come out as a plain "bad number". p.name
    // has to be set before this is called.
    auto num = [&](size_t i) {
        try {
            return std::stof(w.at(i));
        } catch (...) {
            throw ContentError("property " + p.name + ": expected a number");
        }
    };
    const std::string& kind = w[2];
    if (kind == "float") {
        p.kind = ShaderProperty::Kind::Float;
        // A float lives in the x component of the same Vec4 that colours and vectors fill
        // completely.
        p.value.x = w.size() > 3 ? num(3) : 0;
    } else if (kind == "color" || kind == "vector") {
        p.kind = kind == "color" ? ShaderProperty::Kind::Color : ShaderProperty::Kind::Vector;
        // Seven words are the directive, the name, the kind and four numbers. The count is exact,
        // so a colour without alpha is refused, and so is a trailing remark on the line.
        if (w.size() != 7) throw ContentError("property " + p.name + ": expected four numbers");
        p.value = Vec4(num(3), num(4), num(5), num(6));
    } else if (kind == "texture") {
        p.kind = ShaderProperty::Kind::Texture;
        // The default is one of three fixed names and not a file path. It is checked here, so a
        // wrong name is reported with its line instead of turning up when a material needs the
        // texture.
        p.defaultTexture = w.size() > 3 ? w[3] : "white";
        if (p.defaultTexture != "white" && p.defaultTexture != "black" && p.defaultTexture != "grey")
            throw ContentError("property " + p.name + ": default texture is white, black or grey");
    } else {
        throw ContentError("property " + p.name + ": unknown kind '" + kind + "'");
    }
    return p;
}

} // namespace

// Reads the source line by line as a small state machine. A line starting with //@ changes the
// shader, its latest pass or the current section, and other lines are added to the stage text of
// the section that is open. Nothing is compiled here, so GLSL errors pass unnoticed. It either
// returns a shader with at least one pass, each with text for both stages, or throws ContentError
// with nameForErrors at the front.
std::shared_ptr<Shader> parseShader(std::string_view source, const std::string& nameForErrors) {
    auto s = std::make_shared<Shader>();
    // A fallback that stays when the source has no //@shader line. The error messages keep using
    // nameForErrors even after s->name has changed.
    s->name = nameForErrors;
    // None means that plain lines are dropped. That is the state at the top of the file and after
    // each //@pass until //@vertex or //@fragment follows.
    enum class Section { None, Vertex, Fragment } section = Section::None;
    // The stream needs a std::string, so the view is copied and the caller's buffer is not used
    // after this.
    std::istringstream in{std::string(source)};
    std::string line;
    int lineNo = 0;
    try {
        while (std::getline(in, line)) {
            ++lineNo;
            // rfind with position 0 tests the start of the line only. An indented //@ is therefore
            // no directive and goes into the stage text as a GLSL comment. Text joined together
            // from pieces must put each directive right after a newline for the same reason.
            if (line.rfind("//@", 0) == 0) {
                auto w = words(line.substr(3));
                // A bare //@ is skipped, and it doesn't reach the stage text either.
                if (w.empty()) continue;
                const std::string& d = w[0];
                if (d == "shader") {
                    if (w.size() < 2) throw ContentError("//@shader needs a name");
                    // The name is taken from the raw line because it may contain spaces, which
                    // words() would split. In "//@shader Car Paint", "shader" is found at 3 and 3
                    // + 7 = 10 is where "Car Paint" starts. The loop below then strips trailing
                    // spaces and a carriage return.
                    s->name = line.substr(line.find("shader") + 7);
                    while (!s->name.empty() && (s->name.back() == '\r' || s->name.back() == ' ')) s->name.pop_back();
                } else if (d == "queue") {
                    if (w.size() != 2) throw ContentError("//@queue N");
                    // std::stoi throws on text that is no number or doesn't fit an int, and the
                    // second handler below turns that into "bad number" with the line.
                    s->renderQueue = std::stoi(w[1]);
                } else if (d == "noshadow") {
                    s->castShadows = false;
                } else if (d == "property") {
                    // Properties belong to the shader and not to a pass, and the section stays as
                    // it is. They may therefore follow //@pass, as they do in the particle
                    // shaders.
                    s->properties.push_back(parseProperty(w));
                } else if (d == "pass") {
                    // The pass is added first and its options are written into it in place. If an
                    // option is bad the exception discards the whole shader, so no half-read pass
                    // gets out.
                    s->passes.emplace_back();
                    parsePassOptions(w, s->passes.back());
                    // Without this reset, lines after a second //@pass would run on into the new
                    // pass under the section of the previous one.
                    section = Section::None;
                } else if (d == "vertex" || d == "fragment") {
                    // A source that goes straight to //@vertex gets one pass with default options.
                    // The check comes before back(), which must not be called on an empty vector.
                    if (s->passes.empty()) s->passes.emplace_back();
                    section = d == "vertex" ? Section::Vertex : Section::Fragment;
                } else {
                    throw ContentError("unknown directive //@" + d);
                }
                continue;
            }
            // getline removed the newline, so it is put back to keep GLSL's # lines and //
            // comments apart from what follows. A section that is opened twice in one pass carries
            // on where it stopped. Directive lines are left out, so line numbers in a stage's text
            // don't match those of the source.
            if (section == Section::Vertex) s->passes.back().vertex += line + "\n";
            else if (section == Section::Fragment) s->passes.back().fragment += line + "\n";
        }
    } catch (const ContentError& e) {
        // Puts name and line in front of the message, as in "file:12: unknown blend 'x'". This
        // handler stands first so that the detailed text of a ContentError isn't replaced by the
        // general one below.
        throw ContentError(nameForErrors + ":" + std::to_string(lineNo) + ": " + e.what());
    } catch (const std::exception&) {
        throw ContentError(nameForErrors + ":" + std::to_string(lineNo) + ": bad number");
    }
    // These last checks concern the source as a whole, so they sit outside the try block and carry
    // no line number. Passes are counted from 0 in the message.
    if (s->passes.empty()) throw ContentError(nameForErrors + ": no //@pass");
    for (size_t i = 0; i < s->passes.size(); ++i)
        if (s->passes[i].vertex.empty() || s->passes[i].fragment.empty())
            throw ContentError(nameForErrors + ": pass " + std::to_string(i) + " needs //@vertex and //@fragment");
    return s;
}

// ---------------------------------------------------------------------------------------------
// [Built-in shaders]
// ---------------------------------------------------------------------------------------------

namespace {

// Vertex stage shared by the lit surface shaders.
const std::string kLitVertex = R"(//@vertex
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world;
out float v_fog;
out vec4 v_shadow;
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    v_world = w.xyz;
    v_normal = rb_NormalMatrix * a_normal;
    v_uv = a_uv;
    v_color = a_color;
    v_fog = rb_fogFactor(w.xyz);
    v_shadow = rb_shadowCoord(w.xyz);
    gl_Position = rb_ViewProj * w;
}
)";

// The receiving side of kLitVertex: names and types must match its outputs, or the program won't
// link. It has no //@fragment line of its own, so the shader that uses it must open that section
// first.
const std::string kLitInputs = R"(
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
in float v_fog;
in vec4 v_shadow;
)";

// Used by the image passes, which draw a quad placed by rb_MVP and hand its uv through unchanged.
// It ends with a newline, so the text joined after it can start with //@fragment in the first
// column.
const std::string kQuadVertex = R"(//@vertex
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = rb_MVP * vec4(a_position, 1.0);
}
)";

// Vertex-lit surfaces: ambient, sun, point lights, the sun's highlight and fog are worked out at
// the vertices (cheap on a software rasteriser); pixels read the texture and apply them, plus
// the sun's shadow in the shadowed variant.
const std::string kVertexLit = R"(//@vertex
uniform vec4 _Color;
uniform float _Glossiness;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_lit;
out vec3 v_add;
#ifdef RB_SHADOWS
out vec3 v_sun;
out vec3 v_spec;
out vec4 v_shadow;
#endif
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    vec3 n = normalize(rb_NormalMatrix * a_normal);
    vec3 amb, sun;
    rb_vertexLight(n, w.xyz, amb, sun);
    float f = rb_fogFactor(w.xyz);
    vec3 specular = _Glossiness > 0.0 ? rb_SunColor * (_Glossiness * rb_specularAt(n, w.xyz, 8.0 + 120.0 * _Glossiness)) : vec3(0.0);
    if (dot(n, -rb_SunDir) <= 0.0) specular = vec3(0.0);
    v_uv = a_uv;
    v_color = a_color * _Color;
#ifdef RB_SHADOWS
    v_lit = amb * f;
    v_sun = sun * f;
    v_spec = specular * f;
    v_add = rb_FogColor * (1.0 - f);
    v_shadow = rb_shadowCoord(w.xyz);
#else
    v_lit = (amb + sun) * f;
    v_add = specular * f + rb_FogColor * (1.0 - f);
#endif
    gl_Position = rb_ViewProj * w;
}
//@fragment
in vec2 v_uv;
in vec4 v_color;
in vec3 v_lit;
in vec3 v_add;
#ifdef RB_SHADOWS
in vec3 v_sun;
in vec3 v_spec;
in vec4 v_shadow;
vec3 shade(vec3 albedo) {
    float s = rb_shadow(v_shadow);
    return albedo * (v_lit + v_sun * s) + v_spec * s + v_add;
}
#else
vec3 shade(vec3 albedo) { return albedo * v_lit + v_add; }
#endif
)";

// The header ends after //@pass because kVertexLit starts with //@vertex. kVertexLit also opens
// the fragment section and defines shade(), so just the texture and main() are added here. _Color
// is already multiplied into v_color at the vertices and must not be applied again. The default
// glossiness of 0.2 gives a highlight of power 8 + 120 * 0.2 = 32 at a weight of 0.2.
const std::string kStandard = std::string(R"(//@shader Standard
//@property _Color color 1 1 1 1
//@property _MainTex texture white
//@property _Glossiness float 0.2
//@pass
)") + kVertexLit + std::string(R"(
uniform sampler2D _MainTex;
void main() {
    vec4 albedo = texture(_MainTex, v_uv) * v_color;
    fragColor = vec4(shade(albedo.rgb), albedo.a);
}
)");

// The cutoff is compared with the product of texture, vertex and _Color alpha: 0.8 in the texture
// with a _Color alpha of 0.5 gives 0.4 and is dropped at the default 0.5. Pixels that survive are
// written with alpha 1. Both sides of a face are drawn, and both show the light worked out for the
// vertex normal, which isn't turned round for the back.
const std::string kStandardCutout = std::string(R"(//@shader Standard Cutout
//@queue 2450
//@property _Color color 1 1 1 1
//@property _MainTex texture white
//@property _Cutoff float 0.5
//@pass cull=off
)") + kVertexLit + std::string(R"(
uniform sampler2D _MainTex;
uniform float _Cutoff;
void main() {
    vec4 albedo = texture(_MainTex, v_uv) * v_color;
    if (albedo.a < _Cutoff) discard;
    fragColor = vec4(shade(albedo.rgb), 1.0);
}
)");

// With depth writes off, these surfaces don't hide what is drawn after them, so the result depends
// on draw order. The colour isn't premultiplied: blending scales the highlight and the fog by
// alpha together with the surface. _Color has alpha 0.5 by default, so a plain material is already
// half see-through. The glossiness of 0.6 gives a highlight of power 80.
const std::string kTransparent = std::string(R"(//@shader Transparent
//@queue 3000
//@noshadow
//@property _Color color 1 1 1 0.5
//@property _MainTex texture white
//@property _Glossiness float 0.6
//@pass blend=alpha zwrite=off
)") + kVertexLit + std::string(R"(
uniform sampler2D _MainTex;
void main() {
    vec4 albedo = texture(_MainTex, v_uv) * v_color;
    fragColor = vec4(shade(albedo.rgb), albedo.a);
}
)");

// Two-tone car paint: the front colour where the surface faces the viewer, the back colour at
// grazing angles, a sun highlight and the "_Cube" reflection (black until someone publishes one).
const std::string kCarPaint = std::string(R"(//@shader Car Paint
//@property _Color color 0.8 0.1 0.1 1
//@property _BackColor color 0.2 0.02 0.05 1
//@property _MainTex texture white
//@property _Reflection float 0.35
//@property _Glossiness float 0.7
//@pass
)") + kLitVertex + std::string(R"(//@fragment
)") + kLitInputs + std::string(R"(
uniform vec4 _Color;
uniform vec4 _BackColor;
uniform sampler2D _MainTex;
uniform float _Reflection;
uniform float _Glossiness;
uniform samplerCube _Cube;
void main() {
    vec3 n = normalize(v_normal);
    vec3 v = normalize(rb_CameraPos - v_world);
    float facing = clamp(dot(n, v), 0.0, 1.0);
    vec3 paint = mix(_BackColor.rgb, _Color.rgb, facing * facing);
    vec4 tex = texture(_MainTex, v_uv) * v_color;
    vec3 c = paint * tex.rgb * rb_diffuse(n, v_world, v_shadow);
    c += rb_SunColor * (_Glossiness * rb_specular(n, v_world, 90.0));
    float fresnel = _Reflection * (0.3 + 0.7 * pow(1.0 - facing, 4.0));
    c += texture(_Cube, reflect(-v, n)).rgb * fresnel;
    fragColor = vec4(rb_applyFog(c, v_fog), 1.0);
}
)");

// Lit surface plus glow: _IllumColor x _IllumAmount where the illumination mask is white.
const std::string kIllumin = std::string(R"(//@shader Illumin
//@property _Color color 1 1 1 1
//@property _MainTex texture white
//@property _IllumTex texture white
//@property _IllumColor color 1 0.9 0.6 1
//@property _IllumAmount float 1.8
//@property _Glossiness float 0
//@pass
)") + kVertexLit + std::string(R"(
uniform sampler2D _MainTex;
uniform sampler2D _IllumTex;
uniform vec4 _IllumColor;
uniform float _IllumAmount;
void main() {
    vec4 albedo = texture(_MainTex, v_uv) * v_color;
    vec3 glow = _IllumColor.rgb * (_IllumAmount * 0.5 * texture(_IllumTex, v_uv).a);
    fragColor = vec4(shade(albedo.rgb) + glow, albedo.a);
}
)");

// Terrain: four ground layers tiled in world metres and blended by the splat map (uv = grid 0..1).
const std::string kTerrainVertex = R"(//@vertex
out vec2 v_uv;
out vec3 v_world;
out float v_fog;
out vec4 v_shadow;
out vec3 v_ambient;
out vec3 v_sun;
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    v_world = w.xyz;
    v_uv = a_uv;
    v_fog = rb_fogFactor(w.xyz);
    v_shadow = rb_shadowCoord(w.xyz);
    rb_vertexLight(normalize(a_normal), w.xyz, v_ambient, v_sun);
    gl_Position = rb_ViewProj * w;
}
//@fragment
in vec2 v_uv;
in vec3 v_world;
in float v_fog;
in vec4 v_shadow;
in vec3 v_ambient;
in vec3 v_sun;
)";

// Terrain, one texture read a pixel: the ground-layer weights come with the vertices (the renderer
// samples the splat map there) and a detail atlas holds each layer's brightness pattern in one
// channel, tinted by the layer's mean colour (the renderer makes both).
const std::string kTerrain = std::string(R"(//@shader Terrain
//@noshadow
//@property _Detail texture grey
//@property _DetailTiling float 0.14
//@property _Mean0 color 0.3 0.45 0.2 1
//@property _Mean1 color 0.4 0.33 0.25 1
//@property _Mean2 color 0.3 0.24 0.18 1
//@property _Mean3 color 0.9 0.92 0.95 1
//@pass
//@vertex
uniform float _DetailTiling;
out vec2 v_uv;
out vec4 v_weights;
out vec3 v_lit;
out vec3 v_add;
#ifdef RB_SHADOWS
out vec3 v_sun;
out vec4 v_shadow;
#endif
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    vec3 amb, sun;
    rb_vertexLight(normalize(a_normal), w.xyz, amb, sun);
    float f = rb_fogFactor(w.xyz);
    v_uv = w.xz * _DetailTiling;
    v_weights = a_color * (2.0 / max(dot(a_color, vec4(1.0)), 0.004));
#ifdef RB_SHADOWS
    v_lit = amb * f;
    v_sun = sun * f;
    v_shadow = rb_shadowCoord(w.xyz);
#else
    v_lit = (amb + sun) * f;
#endif
    v_add = rb_FogColor * (1.0 - f);
    gl_Position = rb_ViewProj * w;
}
//@fragment
in vec2 v_uv;
in vec4 v_weights;
in vec3 v_lit;
in vec3 v_add;
#ifdef RB_SHADOWS
in vec3 v_sun;
in vec4 v_shadow;
#endif
uniform sampler2D _Detail;
uniform vec4 _Mean0;
uniform vec4 _Mean1;
uniform vec4 _Mean2;
uniform vec4 _Mean3;
void main() {
    vec4 d = texture(_Detail, v_uv) * v_weights;
    vec3 g = _Mean0.rgb * d.r + _Mean1.rgb * d.g + _Mean2.rgb * d.b + _Mean3.rgb * d.a;
#ifdef RB_SHADOWS
    fragColor = vec4(g * (v_lit + v_sun * rb_shadow(v_shadow)) + v_add, 1.0);
#else
    fragColor = vec4(g * v_lit + v_add, 1.0);
#endif
}
)");

// Terrain with every ground layer's own texture, tiled in world metres: five reads a pixel.
const std::string kTerrainLayers = std::string(R"(//@shader Terrain Layers
//@noshadow
//@property _Splat texture white
//@property _Layer0 texture white
//@property _Layer1 texture white
//@property _Layer2 texture white
//@property _Layer3 texture white
//@property _Tiling vector 0.125 0.125 0.125 0.125
//@pass
)") + kTerrainVertex + std::string(R"(
uniform sampler2D _Splat;
uniform sampler2D _Layer0;
uniform sampler2D _Layer1;
uniform sampler2D _Layer2;
uniform sampler2D _Layer3;
uniform vec4 _Tiling;
void main() {
    vec4 s = texture(_Splat, v_uv);
    s /= max(s.r + s.g + s.b + s.a, 0.004);
    vec2 p = v_world.xz;
    vec3 g = texture(_Layer0, p * _Tiling.x).rgb * s.r + texture(_Layer1, p * _Tiling.y).rgb * s.g +
             texture(_Layer2, p * _Tiling.z).rgb * s.b + texture(_Layer3, p * _Tiling.w).rgb * s.a;
    vec3 c = g * (v_ambient + v_sun * rb_shadow(v_shadow));
    fragColor = vec4(rb_applyFog(c, v_fog), 1.0);
}
)");

// Texture times colour times vertex colour, fogged: the body of both unlit textured shaders.
const std::string kUnlitTextureBody = R"(//@vertex
out vec2 v_uv;
out vec4 v_color;
out float v_fog;
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    v_uv = a_uv;
    v_color = a_color;
    v_fog = rb_fogFactor(w.xyz);
    gl_Position = rb_ViewProj * w;
}
//@fragment
in vec2 v_uv;
in vec4 v_color;
in float v_fog;
uniform vec4 _Color;
uniform sampler2D _MainTex;
void main() {
    vec4 c = texture(_MainTex, v_uv) * _Color * v_color;
    fragColor = vec4(rb_applyFog(c.rgb, v_fog), c.a);
}
)";

// The header has to come first, since kUnlitTextureBody begins with //@vertex and needs the pass
// that //@pass opened. The body calls no lighting or shadow helper, so fog is the only thing from
// the scene that changes its colour.
const std::string kUnlitTexture = std::string(R"(//@shader Unlit/Texture
//@property _Color color 1 1 1 1
//@property _MainTex texture white
//@pass
)") + kUnlitTextureBody;

// Reads neither a texture nor a_color, so vertex colours have no effect here. Fog changes the rgb
// part and leaves alpha alone.
const std::string kUnlitColor = std::string(R"(//@shader Unlit/Color
//@property _Color color 1 1 1 1
//@pass
//@vertex
out float v_fog;
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    v_fog = rb_fogFactor(w.xyz);
    gl_Position = rb_ViewProj * w;
}
//@fragment
in float v_fog;
uniform vec4 _Color;
void main() { fragColor = vec4(rb_applyFog(_Color.rgb, v_fog), _Color.a); }
)");

// Shares its stages with Unlit/Texture and differs in the directives. Fog pulls the rgb towards
// the fog colour but keeps alpha, so the clear parts of a texture stay clear in thick fog.
const std::string kUnlitTransparent = std::string(R"(//@shader Unlit/Transparent
//@queue 3000
//@noshadow
//@property _Color color 1 1 1 1
//@property _MainTex texture white
//@pass blend=alpha zwrite=off cull=off
)") + kUnlitTextureBody;

// The leading newline ends the //@pass line of the shader it is joined to; without it the first
// property would be read as a pass option. Positions are taken as world coordinates: rb_Model
// isn't applied, and a_position goes directly to the fog and to rb_ViewProj. The text stops inside
// the fragment section, so each particle shader only adds its main().
const std::string kParticleBody = R"(
//@property _TintColor color 1 1 1 1
//@property _MainTex texture white
//@vertex
out vec2 v_uv;
out vec4 v_color;
out float v_fog;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_fog = rb_fogFactor(a_position);
    gl_Position = rb_ViewProj * vec4(a_position, 1.0);
}
//@fragment
in vec2 v_uv;
in vec4 v_color;
in float v_fog;
uniform vec4 _TintColor;
uniform sampler2D _MainTex;
)";

// The directive string ends without a newline, because kParticleBody supplies it. A far particle
// turns to the fog colour at an unchanged alpha, so it keeps its shape against the fog.
const std::string kParticlesAlpha = std::string(R"(//@shader Particles/Alpha Blended
//@queue 3000
//@noshadow
//@pass blend=alpha zwrite=off cull=off)") +
                                    kParticleBody + std::string(R"(
void main() {
    vec4 c = texture(_MainTex, v_uv) * v_color * _TintColor;
    fragColor = vec4(rb_applyFog(c.rgb, v_fog), c.a);
}
)");

// Added light can't be mixed towards the fog colour, as that would brighten the fog behind it. The
// particle is scaled down to black instead, which adds nothing. Alpha is multiplied in here and
// written as 1: with alpha 0.5 and fog 0.5 a quarter of the colour is added.
const std::string kParticlesAdditive = std::string(R"(//@shader Particles/Additive
//@queue 3000
//@noshadow
//@pass blend=additive zwrite=off cull=off)") +
                                       kParticleBody + std::string(R"(
void main() {
    vec4 c = texture(_MainTex, v_uv) * v_color * _TintColor;
    fragColor = vec4(c.rgb * c.a * v_fog, 1.0);
}
)");

// Sky: drawn on a dome around the camera whose vertices are unit directions (a_position) with
// panorama coordinates (a_uv: columns around the horizon, rows from the zenith at the top to the
// horizon at the bottom). The gradient and the sun's glow are worked out per vertex; the panorama
// is blended in by _TexBlend. Pass 1 draws the sun's disc on a small quad around its direction.
const std::string kSky = std::string(R"(//@shader Skybox/Hemisphere
//@queue 1000
//@noshadow
//@property _SkyTint color 0.24 0.44 0.78 1
//@property _HorizonColor color 0.78 0.86 0.94 1
//@property _GroundColor color 0.42 0.40 0.36 1
//@property _MainTex texture white
//@property _TexBlend float 0
//@property _SunSize float 1
//@property _Exposure float 1
//@pass zwrite=off cull=off
//@vertex
uniform vec4 _SkyTint;
uniform vec4 _HorizonColor;
uniform vec4 _GroundColor;
uniform float _TexBlend;
uniform float _Exposure;
out vec2 v_uv;
out vec3 v_color;
out vec3 v_glow;
out float v_tex;
void main() {
    vec3 d = normalize(a_position);
    float up = max(d.y, 0.0);
    vec3 sky = mix(_HorizonColor.rgb, _SkyTint.rgb, pow(up, 0.55));
    vec3 ground = mix(_HorizonColor.rgb, _GroundColor.rgb, clamp(-d.y * 6.0, 0.0, 1.0));
    v_glow = rb_SunColor * (pow(max(dot(d, -rb_SunDir), 0.0), 12.0) * 0.12);
    v_color = (d.y >= 0.0 ? sky : ground) * _Exposure + v_glow;
    v_tex = d.y >= 0.0 ? _TexBlend : 0.0;
    v_uv = a_uv;
    gl_Position = (rb_ViewProj * vec4(rb_CameraPos + d, 1.0)).xyww;
}
//@fragment
uniform sampler2D _MainTex;
uniform float _Exposure;
in vec2 v_uv;
in vec3 v_color;
in vec3 v_glow;
in float v_tex;
void main() {
    vec3 t = texture(_MainTex, v_uv).rgb * _Exposure + v_glow;
    fragColor = vec4(mix(v_color, t, v_tex), 1.0);
}
//@pass blend=additive zwrite=off cull=off
//@vertex
out vec2 v_uv;
void main() {
    v_uv = a_uv * 2.0 - 1.0;
    gl_Position = (rb_ViewProj * vec4(rb_CameraPos + a_position, 1.0)).xyww;
}
//@fragment
in vec2 v_uv;
void main() {
    float r = dot(v_uv, v_uv);
    float disc = clamp((1.0 - r) * 6.0, 0.0, 1.0) + 0.25 * clamp(1.0 - r, 0.0, 1.0);
    fragColor = vec4(rb_SunColor * (disc * 1.5), 1.0);
}
)");

// Copies _MainTex over the target and multiplies it, alpha included, by _Color; white gives a
// plain copy. Neither depth nor facing can reject the quad, and nothing is written to the depth
// buffer.
const std::string kBlit = std::string(R"(//@shader Hidden/Blit
//@noshadow
//@property _MainTex texture white
//@property _Color color 1 1 1 1
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() { fragColor = texture(_MainTex, v_uv) * _Color; }
)");

// Face writer quad: pass 0 the sharp face, pass 1 the blurred face (a small extra tent filter).
const std::string kFaceQuad = std::string(R"(//@shader Hidden/Face Quad
//@noshadow
//@property _MainTex texture white
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
void main() { fragColor = texture(_MainTex, v_uv); }
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_TexelSize;
void main() {
    vec2 o = _MainTex_TexelSize.xy * 0.5;
    fragColor = 0.25 * (texture(_MainTex, v_uv + vec2(-o.x, -o.y)) + texture(_MainTex, v_uv + vec2(o.x, -o.y)) +
                        texture(_MainTex, v_uv + vec2(-o.x, o.y)) + texture(_MainTex, v_uv + vec2(o.x, o.y)));
}
)");

// High-dynamic-range colour packed into RGBM (rgb / (m * 6), m in alpha).
const std::string kRgbmFunction = R"(
vec4 encode(vec3 c) {
    float m = clamp(max(max(c.r, c.g), max(c.b, 0.000001)) / 6.0, 0.0, 1.0);
    m = ceil(m * 255.0) / 255.0;
    return vec4(c / (m * 6.0), m);
}
)";

// Pass 0 for gamma content, pass 1 takes linear input to gamma first.
const std::string kRgbmEncode = std::string(R"(//@shader Hidden/RGBM Encode
//@noshadow
//@property _MainTex texture white
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
)") + kRgbmFunction + std::string(R"(void main() { fragColor = encode(texture(_MainTex, v_uv).rgb); }
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
)") + kRgbmFunction + std::string(R"(void main() { fragColor = encode(pow(max(texture(_MainTex, v_uv).rgb, vec3(0.0)), vec3(1.0 / 2.2))); }
)");

// The face writer's plain quad and the RGBM packing in one pass, for two targets at once: the
// image as it is into the first, `packed` (of the colour c) into the second; "_Darkness" darkens
// it towards the middle as Hidden/Darken does (the face under the car), without a pass of its own.
std::string faceQuadAndRgbmPass(const char* packed) {
    // The text in packed is pasted in as the right-hand side of an assignment, so it must be one
    // GLSL expression; it can use c and encode(). It is evaluated after the darkening, so both
    // targets show it. The darkening is full in the middle and ends 1 / 1.6 = 0.625 from it: with
    // _Darkness 0.6 the centre keeps 0.4 of its colour and the middle of an edge 0.88. The result
    // ends with a newline so that a second pass can be joined on.
    return std::string("//@pass zwrite=off ztest=off cull=off\n") + kQuadVertex + R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform float _Darkness;
layout(location = 1) out vec4 rb_Second;
)" + kRgbmFunction +
           R"(void main() {
    vec4 c = texture(_MainTex, v_uv);
    // The downward face's shadow under the car, as Hidden/Darken draws it (nothing at 0).
    c.rgb *= 1.0 - _Darkness * clamp(1.0 - length(v_uv - 0.5) * 1.6, 0.0, 1.0);
    fragColor = c;
    rb_Second = )" +
           packed + ";\n}\n";
}

// Pass 0 for gamma content, pass 1 takes linear input to gamma first for the packed copy.
const std::string kFaceQuadAndRgbm = std::string(R"(//@shader Hidden/Face Quad And RGBM
//@noshadow
//@property _MainTex texture white
//@property _Darkness float 0
)") + faceQuadAndRgbmPass("encode(c.rgb)") +
                                     faceQuadAndRgbmPass("encode(pow(max(c.rgb, vec3(0.0)), vec3(1.0 / 2.2)))");

// The face writer's blurred quad's four reads half a texel apart (a small tent filter).
const std::string kTentFunction = R"(uniform vec4 _MainTex_TexelSize;
vec4 tent() {
    vec2 o = _MainTex_TexelSize.xy * 0.5;
    return 0.25 * (texture(_MainTex, v_uv + vec2(-o.x, -o.y)) + texture(_MainTex, v_uv + vec2(o.x, -o.y)) +
                   texture(_MainTex, v_uv + vec2(-o.x, o.y)) + texture(_MainTex, v_uv + vec2(o.x, o.y)));
}
)";

// The face writer's blurred quad (pass 1 of the face quad: a small tent filter) with the RGBM
// packing after it, in one pass: pass 0 for gamma content, pass 1 takes linear input to gamma.
const std::string kBlurredFaceRgbm = std::string(R"(//@shader Hidden/Blurred Face RGBM
//@noshadow
//@property _MainTex texture white
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
)") + kRgbmFunction + kTentFunction + std::string(R"(void main() { fragColor = encode(tent().rgb); }
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
)") + kRgbmFunction + kTentFunction + std::string(R"(void main() { fragColor = encode(pow(max(tent().rgb, vec3(0.0)), vec3(1.0 / 2.2))); }
)");

// Unlit cube that shows "_CubeStatic" in the direction of each of its points from its centre.
const std::string kCubeSample = std::string(R"(//@shader Hidden/Cube Sample
//@noshadow
//@pass cull=off
//@vertex
out vec3 v_dir;
void main() {
    v_dir = a_position;
    gl_Position = rb_MVP * vec4(a_position, 1.0);
}
//@fragment
in vec3 v_dir;
uniform samplerCube _CubeStatic;
void main() { fragColor = texture(_CubeStatic, normalize(v_dir)); }
)");

// Separable blur: pass 0 horizontal, pass 1 vertical, taps "blurSize" apart in uv units.
const std::string kBlur = std::string(R"(//@shader Hidden/Blur
//@noshadow
//@property _MainTex texture white
//@property blurSize float 0.0065
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform float blurSize;
void main() {
    vec4 c = texture(_MainTex, v_uv) * 0.2270;
    c += (texture(_MainTex, v_uv + vec2(blurSize, 0.0)) + texture(_MainTex, v_uv - vec2(blurSize, 0.0))) * 0.1945;
    c += (texture(_MainTex, v_uv + vec2(2.0 * blurSize, 0.0)) + texture(_MainTex, v_uv - vec2(2.0 * blurSize, 0.0))) * 0.1216;
    c += (texture(_MainTex, v_uv + vec2(3.0 * blurSize, 0.0)) + texture(_MainTex, v_uv - vec2(3.0 * blurSize, 0.0))) * 0.0541;
    c += (texture(_MainTex, v_uv + vec2(4.0 * blurSize, 0.0)) + texture(_MainTex, v_uv - vec2(4.0 * blurSize, 0.0))) * 0.0162;
    fragColor = c;
}
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform float blurSize;
void main() {
    vec4 c = texture(_MainTex, v_uv) * 0.2270;
    c += (texture(_MainTex, v_uv + vec2(0.0, blurSize)) + texture(_MainTex, v_uv - vec2(0.0, blurSize))) * 0.1945;
    c += (texture(_MainTex, v_uv + vec2(0.0, 2.0 * blurSize)) + texture(_MainTex, v_uv - vec2(0.0, 2.0 * blurSize))) * 0.1216;
    c += (texture(_MainTex, v_uv + vec2(0.0, 3.0 * blurSize)) + texture(_MainTex, v_uv - vec2(0.0, 3.0 * blurSize))) * 0.0541;
    c += (texture(_MainTex, v_uv + vec2(0.0, 4.0 * blurSize)) + texture(_MainTex, v_uv - vec2(0.0, 4.0 * blurSize))) * 0.0162;
    fragColor = c;
}
)");

// Darkens an image towards its bottom edge (the downward cube face sits in the car's shadow).
const std::string kDarken = std::string(R"(//@shader Hidden/Darken
//@noshadow
//@property _MainTex texture white
//@property _Darkness float 0.6
//@pass zwrite=off ztest=off cull=off
)") + kQuadVertex + std::string(R"(//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform float _Darkness;
void main() {
    vec2 d = v_uv - 0.5;
    float k = 1.0 - _Darkness * clamp(1.0 - length(d) * 1.6, 0.0, 1.0);
    vec4 c = texture(_MainTex, v_uv);
    fragColor = vec4(c.rgb * k, c.a);
}
)");

// One row of the lookup table. Both members are plain pointers to data that lives as long as the
// program, so a row owns nothing.
struct Builtin {
    const char* name;
    // Points at the string and doesn't copy it, so the source has to be an object of static
    // lifetime like the constants above.
    const std::string* source;
};
// A shader that isn't listed here can't be found by name, even if its source is defined above.
// Each name repeats the //@shader line of its source. Shader::find matches the name in this table,
// while the finished object carries the one from the source, so change both together. The order
// here is the order builtinShaderNames reports.
const Builtin kBuiltins[] = {
    {"Standard", &kStandard},
    {"Standard Cutout", &kStandardCutout},
    {"Transparent", &kTransparent},
    {"Car Paint", &kCarPaint},
    {"Illumin", &kIllumin},
    {"Terrain", &kTerrain},
    {"Terrain Layers", &kTerrainLayers},
    {"Unlit/Texture", &kUnlitTexture},
    {"Unlit/Color", &kUnlitColor},
    {"Unlit/Transparent", &kUnlitTransparent},
    {"Particles/Alpha Blended", &kParticlesAlpha},
    {"Particles/Additive", &kParticlesAdditive},
    {"Skybox/Hemisphere", &kSky},
    {"Hidden/Blit", &kBlit},
    {"Hidden/Face Quad", &kFaceQuad},
    {"Hidden/RGBM Encode", &kRgbmEncode},
    {"Hidden/Face Quad And RGBM", &kFaceQuadAndRgbm},
    {"Hidden/Blurred Face RGBM", &kBlurredFaceRgbm},
    {"Hidden/Cube Sample", &kCubeSample},
    {"Hidden/Blur", &kBlur},
    {"Hidden/Darken", &kDarken},
};

} // namespace

// Lists the Hidden/ shaders too. It reads the table alone, so nothing is parsed and the cache
// isn't touched.
std::vector<std::string> builtinShaderNames() {
    std::vector<std::string> out;
    for (const auto& b : kBuiltins) out.emplace_back(b.name);
    return out;
}

// Looks in the cache first, then in the table of built-ins, and returns null for any other name.
// The match is exact, including case. Shaders made by calling parseShader directly are not
// registered here. Because the object is shared, a change made through one returned pointer is
// seen by everyone who holds it.
std::shared_ptr<Shader> Shader::find(std::string_view name) {
    // Parsed once and shared: materials made from a built-in share its Shader object.
    static std::mutex mutex;
    // std::less<> lets find() compare the string_view with the keys directly, without building a
    // std::string for each lookup. The map's own reference keeps a parsed shader alive until the
    // program ends.
    static std::map<std::string, std::shared_ptr<Shader>, std::less<>> cache;
    // Held during parsing as well, so two threads that ask for a new name at once can't each make
    // their own copy. parseShader doesn't call back into find, which would deadlock on this mutex.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    for (const auto& b : kBuiltins)
        if (name == b.name) {
            // If parsing throws, the lock is released and nothing has been cached, so the next
            // call tries again and meets the same error.
            auto s = parseShader(*b.source, b.name);
            // Built-ins have no file, so the table name serves as the path. It is set before the
            // shader goes into the cache.
            s->path = b.name;
            cache.emplace(std::string(name), s);
            return s;
        }
    // A miss isn't remembered, so an unknown name searches the table on each call.
    return nullptr;
}

// Searches in order, so the first of two properties with the same name wins. The pointer leads
// into the properties vector and is valid only while the shader lives and that vector isn't
// changed; null means there is no such property.
const ShaderProperty* Shader::property(std::string_view n) const {
    for (const auto& p : properties)
        if (p.name == n) return &p;
    return nullptr;
}

} // namespace rb
