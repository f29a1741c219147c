// Offscreen renders of small known scenes checked at a few pixels: sky, lit ground, boxes, render
// targets, blits, cube-map faces, dynamic meshes, particles, shadows, the GUI overlay.
#include "gl_fixture.h"

#include "engine/gl/window.h"

#include "engine/render/render_assets.h"
#include "engine/render/shader_library.h"
#include "platform/particles.h"
#include "platform/render.h"
#include "platform/scene.h"

#include <stb_image_write.h>

#include <array>
#include <cmath>
#include <tuple>

using namespace rb;

namespace {

struct Rgb {
    int r, g, b;
};

Rgb at(const std::vector<uint8_t>& px, int w, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2]};
}

// Saves the frame when RB_TEST_IMAGES names a folder (for looking at failures).
void dump(const std::string& name, const std::vector<uint8_t>& px, int w, int h) {
    if (const char* dir = std::getenv("RB_TEST_IMAGES")) stbi_write_png((std::string(dir) + "/" + name + ".png").c_str(), w, h, 4, px.data(), w * 4);
}

// Ground, a red box in front of the camera, the sun from behind the camera, sky above.
const char* kBoxScene = R"({"objects": [
  {"name": "Settings", "components": [{"type": "RenderSettings", "ambientSkyColor": [0.3, 0.3, 0.3], "ambientGroundColor": [0.3, 0.3, 0.3]}]},
  {"name": "Sun", "euler": [50, 0, 0], "components": [{"type": "Light", "intensity": 1.0, "color": [1, 1, 1]}]},
  {"name": "Main Camera", "tag": "MainCamera", "position": [0, 1.5, -6], "components": [{"type": "Camera", "fieldOfView": 60}]},
  {"name": "Ground", "scale": [100, 1, 100], "components": [
     {"type": "MeshFilter", "mesh": "Builtin/Plane"},
     {"type": "MeshRenderer", "material": "Materials/ground"}]},
  {"name": "Box", "position": [0, 1, 0], "scale": [2, 2, 2], "components": [
     {"type": "MeshFilter", "mesh": "Builtin/Cube"},
     {"type": "MeshRenderer", "material": "Materials/red"}]}
]})";

void writeBoxScene(test::GlScene& s) {
    s.assets.write("scenes/box.json", kBoxScene);
    s.assets.write("Materials/red.mat", R"({"shader": "Standard", "properties": {"_Color": [1, 0, 0], "_Glossiness": 0}})");
    s.assets.write("Materials/ground.mat", R"({"shader": "Standard", "properties": {"_Color": [0.2, 0.6, 0.2], "_Glossiness": 0}})");
}

// One output pixel per world direction: looks up the cube "_Probe" along "_Dir".
std::shared_ptr<Shader> cubeSampler() {
    return parseShader(R"(//@shader Test/Sample Cube
//@pass zwrite=off ztest=off cull=off
//@vertex
void main() { gl_Position = rb_MVP * vec4(a_position, 1.0); }
//@fragment
uniform samplerCube _Probe;
uniform vec4 _Dir;
void main() { fragColor = texture(_Probe, _Dir.xyz); }
)",
                       "test");
}

// The box scene's sun from the front-top with hard, full shadows: the box's shadow falls towards the
// camera, on the ground below it.
void castShadowsTowardsTheCamera(test::GlScene& s) {
    GameObject& sun = *s.core().scene().find("Sun");
    sun.transform().setEulerAngles({50, 180, 0});
    sun.getComponent<Light>()->shadows = LightShadows::Hard;
    sun.getComponent<Light>()->shadowStrength = 1;
}

// The box scene loaded, its main camera drawing into `target`.
Camera* loadBoxSceneInto(test::GlScene& s, const std::shared_ptr<RenderTexture>& target) {
    writeBoxScene(s);
    s.core().loadNow("box");
    Camera* cam = s.core().scene().find("Main Camera")->getComponent<Camera>();
    cam->targetTexture = target;
    return cam;
}

// The box scene with the box drawn red near and blue as its stand-in (vertex colours on white).
MeshFilter* loadRedBoxWithBlueStandIn(test::GlScene& s) {
    writeBoxScene(s);
    s.assets.write("Materials/white.mat", R"({"shader": "Standard", "properties": {"_Color": [1, 1, 1], "_Glossiness": 0}})");
    s.core().loadNow("box");
    GameObject& box = *s.core().scene().find("Box");
    MeshFilter* f = box.getComponent<MeshFilter>();
    box.getComponent<MeshRenderer>()->setMaterial(s.core().assets().get<Material>("Materials/white"));
    auto tinted = [&](std::array<uint8_t, 4> c) {
        auto m = f->sharedMesh->clone();
        m->colors.assign(m->vertices.size(), c);
        return m;
    };
    f->sharedMesh = tinted({255, 0, 0, 255});
    f->lodMeshes = {tinted({0, 0, 255, 255})};
    return f;
}

// A map camera 300 m over the box, straight down, 20 m tall on black, in the screen's corner:
// pixels 96..143 across, rows 12..47 from the top.
Camera& addMapCamera(Scene& scene) {
    GameObject& o = scene.createObject("Map Camera");
    o.transform().setPosition({0, 300, 0});
    o.transform().setRotation(quatFromEuler({90, 0, 0}));
    Camera& map = o.addComponent<Camera>();
    map.depth = 5;
    map.orthographic = true;
    map.orthographicSize = 10;
    map.farClipPlane = 500;
    map.clearFlags = CameraClearFlags::SolidColor;
    map.backgroundColor = {0, 0, 0, 1};
    map.rect = {0.6f, 0.6f, 0.3f, 0.3f};
    return map;
}

} // namespace

TEST(Render, BuiltinShadersCompileOnThisDevice) {
    test::GlScene s;
    ASSERT_TRUE(s.ok()) << s.error;
    for (const std::string& name : builtinShaderNames()) {
        auto shader = Shader::find(name);
        ASSERT_TRUE(shader) << name;
        for (int p = 0; p < shader->passCount(); ++p) {
            EXPECT_NE(s.renderer().resources().program(shader, p), nullptr) << name << " pass " << p;
            EXPECT_NE(s.renderer().resources().program(shader, p, GlResources::kVariantShadows), nullptr) << name << " pass " << p;
        }
    }
    // A shadowed variant that reads no shadow map is the plain program itself; shaders that read it,
    // in their own code or through a lighting helper (Car Paint), keep a program of their own.
    GlResources& res = s.renderer().resources();
    for (const char* name : {"Unlit/Color", "Unlit/Texture", "Hidden/Blit"})
        EXPECT_EQ(res.program(Shader::find(name), 0, GlResources::kVariantShadows), res.program(Shader::find(name), 0)) << name;
    for (const char* name : {"Standard", "Terrain", "Car Paint"}) {
        Program* shadowed = res.program(Shader::find(name), 0, GlResources::kVariantShadows);
        ASSERT_TRUE(shadowed) << name;
        EXPECT_NE(shadowed, res.program(Shader::find(name), 0)) << name;
        EXPECT_GE(shadowed->shadowMap, 0) << name;
    }
    const Capabilities& c = s.core().capabilities();
    EXPECT_GE(c.shaderLevel, 30);
    EXPECT_TRUE(c.renderTextures);
    EXPECT_TRUE(c.halfFloatRenderTextures);
}

TEST(Render, KnownSceneShowsSkyLitGroundAndTheBox) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    s.engine.frames(2);
    int w, h;
    auto px = s.frame(w, h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 120);
    dump("box", px, w, h);
    // Top rows: sky, blue above the horizon.
    const Rgb sky = at(px, w, 80, 3);
    EXPECT_GT(sky.b, sky.r) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(sky.b, 120);
    // The box face towards the camera: lit red (ambient 0.3 + sun on a face turned towards it).
    const Rgb box = at(px, w, 80, 60);
    EXPECT_GT(box.r, 150);
    EXPECT_LT(box.g, 40);
    EXPECT_LT(box.b, 40);
    // Ground in the lower corners: green.
    const Rgb ground = at(px, w, 10, 112);
    EXPECT_GT(ground.g, ground.r + 40);
    EXPECT_GT(ground.g, ground.b + 40);
}

// A mesh nothing draws for a while gives its driver copy up; drawn again, it is uploaded again and
// looks the same.
TEST(Render, AMeshLeftUndrawnIsUploadedAgainWhenDrawn) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    s.engine.frames(2);
    int w, h;
    const auto before = s.frame(w, h);
    GameObject* box = s.core().scene().find("Box");
    ASSERT_TRUE(box);
    MeshFilter* filter = box->getComponent<MeshFilter>();
    ASSERT_TRUE(filter && filter->sharedMesh);
    GlResources& res = s.renderer().resources();
    const GpuMesh* gpu = res.mesh(filter->sharedMesh);
    ASSERT_TRUE(gpu && gpu->vao);
    box->setActive(false);
    s.engine.frames(1);
    for (int i = 0; i < 2; ++i) res.collectGarbage();
    EXPECT_NE(gpu->vao, 0u) << "not yet: drawn a moment ago";
    for (int i = 0; i < 6; ++i) res.collectGarbage();
    EXPECT_EQ(gpu->vao, 0u);
    box->setActive(true);
    s.engine.frames(2);
    EXPECT_NE(gpu->vao, 0u);
    EXPECT_EQ(s.frame(w, h), before);
}

TEST(Render, CameraRendersIntoItsTargetTextureAndViewportRect) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    auto rt = std::make_shared<RenderTexture>(64, 48, 24);
    Camera* cam = loadBoxSceneInto(s, rt);
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0, 0, 1, 1};
    // Left half of the texture only: the right half keeps the cleared-at-creation black.
    cam->rect = {0, 0, 0.5f, 1};
    cam->render();
    std::vector<uint8_t> px;
    ASSERT_TRUE(s.renderer().readPixels(rt, px));
    auto texel = [&](int x, int y) { return at(px, 64, x, y); };
    EXPECT_EQ(texel(60, 40).b, 0);   // outside the viewport
    EXPECT_GT(texel(2, 46).b, 200);  // background in the viewport's top-left (rows are bottom first)
    EXPECT_GT(texel(16, 24).r, 150); // the box in the middle of the half
}

TEST(Render, ObjectDistanceLeavesOutFarThingsButNotWhatReachesNearer) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    auto rt = std::make_shared<RenderTexture>(64, 48, 24);
    Camera* cam = loadBoxSceneInto(s, rt);
    std::vector<uint8_t> px;
    // The box's nearest side is about 4.5 m away, the ground reaches under the camera.
    for (const auto& [distance, boxShown] : {std::pair{0.0f, true}, {10.0f, true}, {4.0f, false}}) {
        cam->objectDistance = distance;
        cam->render();
        ASSERT_TRUE(s.renderer().readPixels(rt, px));
        const Rgb box = at(px, 64, 32, 24), ground = at(px, 64, 4, 2);
        EXPECT_EQ(box.r > 150 && box.g < 40, boxShown) << distance << ": " << box.r << " " << box.g << " " << box.b;
        EXPECT_GT(ground.g, ground.r + 40) << distance;
    }
}

TEST(Render, TheSunsDiscShowsUpToTheViewsCorners) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    Camera* cam = s.core().scene().find("Main Camera")->getComponent<Camera>();
    auto rt = std::make_shared<RenderTexture>(128, 128, 24);
    cam->targetTexture = rt;
    cam->fieldOfView = 60;
    const Vec3 toSun = -s.core().scene().find("Sun")->transform().forward();
    const Vec3 right = glm::normalize(glm::cross(kWorldUp, toSun)), up = glm::cross(toSun, right);
    // The sun straight ahead; 35 degrees off towards a corner (past half the field of view, within
    // the corner's 39); 60 degrees off (outside the view).
    for (const auto& [degrees, shown] : {std::pair{0.0f, true}, {35.0f, true}, {60.0f, false}}) {
        const float a = glm::radians(degrees);
        const Vec3 axis = std::cos(a) * toSun - std::sin(a) * glm::normalize(right + up);
        cam->transform().setRotation(lookRotation(axis, up));
        cam->render();
        std::vector<uint8_t> px;
        ASSERT_TRUE(s.renderer().readPixels(rt, px));
        int brightest = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const Rgb c = at(px, 128, x, y);
                brightest = std::max(brightest, std::min({c.r, c.g, c.b}));
            }
        // The sky's blue has little red; the disc is near white.
        EXPECT_EQ(brightest > 230, shown) << degrees << " degrees: " << brightest;
    }
}

TEST(Render, BlitRunsEveryPassAndCopiesAside) {
    test::GlScene s(64, 64);
    ASSERT_TRUE(s.ok()) << s.error;
    auto img = std::make_shared<Texture>();
    img->width = img->height = 2;
    img->rgba = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    auto rt = std::make_shared<RenderTexture>(8, 8, 0, RenderTexture::Format::ARGBHalf);
    s.renderer().blit(img, rt);
    std::vector<uint8_t> px;
    ASSERT_TRUE(s.renderer().readPixels(rt, px));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    // A material tint applied twice on the same texture: 1 -> 0.5 -> 0.25.
    Material half(Shader::find("Hidden/Blit"));
    half.setColor("_Color", {0.5f, 0.5f, 0.5f, 1});
    s.renderer().blit(rt, rt, &half, 0);
    s.renderer().blit(rt, rt, &half, 0);
    ASSERT_TRUE(s.renderer().readPixels(rt, px));
    EXPECT_NEAR(px[0], 64, 2);
    // Pass -1 runs both blur passes; a flat image stays flat.
    Material blur(Shader::find("Hidden/Blur"));
    s.renderer().blit(rt, rt, &blur, -1);
    ASSERT_TRUE(s.renderer().readPixels(rt, px));
    EXPECT_NEAR(px[0], 64, 3);
    EXPECT_NEAR(px[(4 * 8 + 4) * 4], 64, 3);
    // Only a part: the middle quarter is tinted again, the pixels round it keep what they held.
    s.renderer().blitPart(rt, rt, &half, 0, Vec2(0.25f), Vec2(0.75f));
    ASSERT_TRUE(s.renderer().readPixels(rt, px));
    for (auto [x, y, value] : {std::tuple{4, 4, 32}, {2, 2, 32}, {5, 5, 32}, {1, 4, 64}, {6, 4, 64}, {4, 1, 64}, {4, 6, 64}, {0, 0, 64}})
        EXPECT_NEAR(px[static_cast<size_t>(y * 8 + x) * 4], value, 3) << x << "," << y;
}

// Renders coloured boxes around a camera into a cube map, then samples the cube along world
// directions through a blit shader and checks which box each direction sees.
// A texture read from a file gives its pixels up once uploaded; a later upload (its revision
// moved) and a reader on the CPU read them again from the file, the same as before.
TEST(Render, FileTexturesGiveTheirPixelsUpAfterUpload) {
    test::GlScene s(64, 64);
    ASSERT_TRUE(s.ok()) << s.error;
    std::vector<uint8_t> png(4 * 4 * 4);
    for (size_t i = 0; i < png.size(); i += 4) png[i] = 200, png[i + 1] = 40, png[i + 2] = 10, png[i + 3] = 255;
    const std::string file = (s.assets.root() / "orange.png").string();
    ASSERT_TRUE(stbi_write_png(file.c_str(), 4, 4, 4, png.data(), 16));
    std::shared_ptr<Texture> img = s.core().assets().get<Texture>("orange");
    ASSERT_EQ(img->rgba, png);
    auto rt = std::make_shared<RenderTexture>(8, 8, 0);
    std::vector<uint8_t> px;
    for (int round = 0; round < 2; ++round) {
        s.renderer().blit(img, rt);
        EXPECT_TRUE(img->rgba.empty()) << round;
        ASSERT_TRUE(s.renderer().readPixels(rt, px));
        EXPECT_NEAR(px[0], 200, 1) << round;
        EXPECT_NEAR(px[1], 40, 1) << round;
        ++img->revision;
    }
    ASSERT_TRUE(ensureTexturePixels(*img));
    EXPECT_EQ(img->rgba, png);
    // Made in memory, nothing to read back: kept.
    auto made = std::make_shared<Texture>();
    made->width = made->height = 1;
    made->rgba = {1, 2, 3, 255};
    s.renderer().blit(made, rt);
    EXPECT_EQ(made->rgba.size(), 4u);
}

TEST(Render, CubeMapFacesLookAlongTheirAxesTheRightWayUp) {
    test::GlScene s(64, 64);
    ASSERT_TRUE(s.ok()) << s.error;
    s.assets.write("scenes/cube.json", R"({"objects": [
      {"name": "Settings", "components": [{"type": "RenderSettings", "ambientSkyColor": [1, 1, 1], "ambientGroundColor": [1, 1, 1]}]},
      {"name": "Probe", "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1], "nearClipPlane": 0.1}]},
      {"name": "PlusX", "position": [5, 0, 0], "scale": [1, 4, 4], "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer", "material": "Materials/red"}]},
      {"name": "PlusXHigh", "position": [4, 1.6, 0], "scale": [1, 0.8, 0.8], "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer", "material": "Materials/yellow"}]},
      {"name": "PlusXLeft", "position": [4, 0, 1.6], "scale": [1, 0.8, 0.8], "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer", "material": "Materials/white"}]},
      {"name": "PlusY", "position": [0, 5, 0], "scale": [4, 1, 4], "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer", "material": "Materials/green"}]},
      {"name": "PlusYFront", "position": [0, 4, 1.6], "scale": [0.8, 1, 0.8], "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer", "material": "Materials/yellow"}]},
      {"name": "MinusZ", "position": [0, 0, -5], "scale": [4, 4, 1], "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer", "material": "Materials/blue"}]}
    ]})");
    for (auto [name, c] :
         {std::pair{"red", "[1, 0, 0]"}, {"green", "[0, 1, 0]"}, {"blue", "[0, 0, 1]"}, {"yellow", "[1, 1, 0]"}, {"white", "[1, 1, 1]"}})
        s.assets.write(std::string("Materials/") + name + ".mat", std::string(R"({"shader": "Unlit/Color", "properties": {"_Color": )") + c + "}}");
    s.core().loadNow("cube");
    Camera* probe = s.core().scene().find("Probe")->getComponent<Camera>();
    auto cube = std::make_shared<RenderTexture>(64, 64, 24);
    cube->dimension = RenderTexture::Dimension::Cube;
    ASSERT_TRUE(probe->renderToCubemap(cube, 63));

    // One output pixel per world direction: the sampler looks up "_Cube" along _Dir.
    Material sample(cubeSampler());
    sample.setTexture("_Probe", cube);
    auto out = std::make_shared<RenderTexture>(1, 1, 0);
    auto look = [&](Vec3 d) {
        sample.setVector("_Dir", Vec4(d, 0));
        s.renderer().blit(nullptr, out, &sample, 0);
        std::vector<uint8_t> px;
        s.renderer().readPixels(out, px);
        return Rgb{px[0], px[1], px[2]};
    };
    auto is = [](Rgb c, int r, int g, int b) { return std::abs(c.r - r) < 30 && std::abs(c.g - g) < 30 && std::abs(c.b - b) < 30; };
    EXPECT_TRUE(is(look({1, 0, 0}), 255, 0, 0));        // +x face sees the red wall
    EXPECT_TRUE(is(look({1, 0.4f, 0}), 255, 255, 0));   // up on +x is up in the world
    EXPECT_TRUE(is(look({1, 0, 0.4f}), 255, 255, 255)); // +z side of +x is +z in the world
    EXPECT_TRUE(is(look({1, -0.4f, 0}), 255, 0, 0));
    EXPECT_TRUE(is(look({0, 1, 0}), 0, 255, 0));      // +y face
    EXPECT_TRUE(is(look({0, 1, 0.4f}), 255, 255, 0)); // its +z edge
    EXPECT_TRUE(is(look({0, 0, -1}), 0, 0, 255));     // -z face
    EXPECT_TRUE(is(look({0, -1, 0}), 0, 0, 0));       // nothing below
}

// One pass into two cube faces writes what the plain quad and the packing write one at a time:
// the image as it is into the first cube, packed into the second, both the right way up.
TEST(Render, TwoCubeFacesInOnePassMatchTheirSinglePasses) {
    test::GlScene s(64, 64);
    ASSERT_TRUE(s.ok()) << s.error;
    // Four quadrants, bright enough (up to 3) that the packing shows.
    auto image = std::make_shared<RenderTexture>(8, 8, 0, RenderTexture::Format::ARGBHalf);
    auto quadrants = parseShader(R"(//@shader Test/Quadrants
//@pass zwrite=off ztest=off cull=off
//@vertex
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = rb_MVP * vec4(a_position, 1.0); }
//@fragment
in vec2 v_uv;
void main() { fragColor = v_uv.y > 0.5 ? (v_uv.x > 0.5 ? vec4(3.0, 0.5, 0.1, 1.0) : vec4(0.1, 0.9, 0.2, 1.0)) : (v_uv.x > 0.5 ? vec4(0.2, 0.2, 2.0, 1.0) : vec4(0.8, 0.8, 0.8, 1.0)); }
)",
                                 "test");
    Material fill(quadrants);
    s.renderer().blit(nullptr, image, &fill, 0);
    auto cube = [] {
        auto c = std::make_shared<RenderTexture>(8, 8, 0);
        c->dimension = RenderTexture::Dimension::Cube;
        return c;
    };
    auto pairPlain = cube(), pairPacked = cube(), plain = cube(), packed = cube();
    Material both(Shader::find("Hidden/Face Quad And RGBM")), quad(Shader::find("Hidden/Face Quad")), encode(Shader::find("Hidden/RGBM Encode"));
    for (int pass : {0, 1}) {
        ASSERT_TRUE(s.renderer().blitToCubeFaces(image, pairPlain, pairPacked, 0, both, pass));
        ASSERT_TRUE(s.renderer().blitToCubeFace(image, plain, 0, quad, 0, Vec2(0), Vec2(1)));
        ASSERT_TRUE(s.renderer().blitToCubeFace(image, packed, 0, encode, pass, Vec2(0), Vec2(1)));
        Material sample(cubeSampler());
        auto out = std::make_shared<RenderTexture>(1, 1, 0);
        auto look = [&](const std::shared_ptr<RenderTexture>& c, Vec3 d) {
            sample.setTexture("_Probe", c);
            sample.setVector("_Dir", Vec4(d, 0));
            s.renderer().blit(nullptr, out, &sample, 0);
            std::vector<uint8_t> px;
            s.renderer().readPixels(out, px);
            return std::array<int, 4>{px[0], px[1], px[2], px[3]};
        };
        for (Vec3 d : {Vec3(1, 0.5f, 0.5f), Vec3(1, 0.5f, -0.5f), Vec3(1, -0.5f, 0.5f), Vec3(1, -0.5f, -0.5f)}) {
            const auto a = look(pairPlain, d), b = look(plain, d), c = look(pairPacked, d), e = look(packed, d);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)], 1) << pass << " plain " << d.y << "," << d.z << " channel " << k;
                EXPECT_NEAR(c[static_cast<size_t>(k)], e[static_cast<size_t>(k)], 1) << pass << " packed " << d.y << "," << d.z << " channel " << k;
            }
            EXPECT_NE(a, c) << pass; // the second target got the packing, not a copy
        }
    }
    // Not two faces of one cube, nor a cube read while it is drawn.
    EXPECT_FALSE(s.renderer().blitToCubeFaces(image, plain, plain, 0, both, 0));
    EXPECT_FALSE(s.renderer().blitToCubeFaces(plain, plain, packed, 0, both, 0));
}

TEST(Render, DentedDynamicMeshIsUploadedAgain) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    s.engine.frames(1);
    int w, h;
    auto before = s.frame(w, h);
    EXPECT_GT(at(before, w, 80, 80).r, 150);
    // Push the box's vertices far back: the pixel below the horizon now shows the ground.
    MeshFilter* f = s.core().scene().find("Box")->getComponent<MeshFilter>();
    Mesh& m = f->ownMesh();
    for (Vec3& v : m.vertices) v.z += 200;
    m.recalculateBounds();
    m.markChanged();
    s.engine.frames(1);
    auto after = s.frame(w, h);
    dump("dented", after, w, h);
    const Rgb c = at(after, w, 80, 80);
    EXPECT_GT(c.g, c.r + 40);
}

TEST(Render, ParticlesAndSkidMarksDraw) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    GameObject& fx = s.core().scene().createObject("Smoke");
    fx.transform().setPosition({0, 1, -3});
    auto& ps = fx.addComponent<ParticleSystem>();
    ps.shape = ParticleShape::Point;
    ps.startSpeed = {0, 0};
    ps.startSize = {3, 3};
    ps.startColor = {1, 1, 1, 1};
    ps.endColor = {1, 1, 1, 1};
    ps.emissionRate = 0;
    ps.emit(1);
    GameObject& marks = s.core().scene().createObject("Marks");
    auto& sk = marks.addComponent<SkidMarks>();
    sk.markWidth = 1;
    int last = sk.addSkidMark({-2, 0, -4}, {0, 1, 0}, 1, -1);
    last = sk.addSkidMark({-2, 0, -3}, {0, 1, 0}, 1, last);
    EXPECT_GE(last, 0);
    s.engine.frames(1);
    int w, h;
    auto px = s.frame(w, h);
    dump("particles", px, w, h);
    EXPECT_GT(s.renderer().stats().particles, 0);
    // The white sprite covers the red box's middle.
    const Rgb c = at(px, w, 80, 60);
    EXPECT_GT(c.g, 150);
    EXPECT_GT(c.b, 150);
}

TEST(Render, ImmediateGuiAndRetainedTextReachTheScreen) {
    test::GlScene s(480, 320);
    ASSERT_TRUE(s.ok()) << s.error;
    s.assets.write("scenes/ui.json", R"({"objects": [
      {"name": "Cam", "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1]}]},
      {"name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [480, 320]}], "children": [
        {"name": "Panel", "position": [0, 0, 0], "components": [{"type": "RectTransform", "sizeDelta": [100, 50]}, {"type": "Image", "color": [0, 0, 1, 1]}]},
        {"name": "Label", "position": [0, -100, 0], "components": [{"type": "RectTransform", "sizeDelta": [300, 40]},
           {"type": "Text", "text": "Топливо", "fontSize": 30, "color": [1, 1, 1, 1], "alignment": "MiddleCenter"}]}
      ]}
    ]})");
    s.core().loadNow("ui");
    s.engine.frames(1);
    int w, h;
    auto px = s.frame(w, h);
    dump("ui", px, w, h);
    EXPECT_GT(at(px, w, 240, 160).b, 200); // the panel in the middle
    EXPECT_EQ(at(px, w, 100, 40).b, 0);
    // Some white text pixels in the label's box.
    int white = 0;
    for (int y = 245; y < 275; ++y)
        for (int x = 160; x < 320; ++x)
            if (at(px, w, x, y).r > 200) ++white;
    EXPECT_GT(white, 40);
}

TEST(Render, SunShadowsFollowTheQualityLevel) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    castShadowsTowardsTheCamera(s);
    int w, h;
    s.core().quality().setLevel(0);
    s.engine.frames(1);
    auto flat = s.frame(w, h);
    s.core().quality().setLevel(3);
    s.engine.frames(1);
    auto shadowed = s.frame(w, h);
    dump("shadow", shadowed, w, h);
    const Rgb lit = at(flat, w, 80, 100), dark = at(shadowed, w, 80, 100);
    EXPECT_LT(dark.g, lit.g * 0.75) << lit.g << " vs " << dark.g;
    // Far off to the side the ground is lit the same either way.
    EXPECT_NEAR(at(shadowed, w, 5, 115).g, at(flat, w, 5, 115).g, 4);
}

// The shadow map takes its silhouettes from each thing's simplest stand-in, also once the thing
// has its own (dented) mesh: a box whose stand-in is a speck casts next to no shadow.
TEST(Render, ShadowsAreCastByTheSimplestStandInEvenWhenDented) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    castShadowsTowardsTheCamera(s);
    MeshFilter* f = s.core().scene().find("Box")->getComponent<MeshFilter>();
    int w, h;
    s.core().quality().setLevel(3);
    s.engine.frames(1);
    auto fullPx = s.frame(w, h);
    dump("standin_full", fullPx, w, h);
    const Rgb full = at(fullPx, w, 80, 100);
    auto speck = f->sharedMesh->clone();
    for (Vec3& v : speck->vertices) v *= 0.02f;
    f->lodMeshes = {speck};
    f->lodDistances = {1000}; // never drawn in the view
    for (const bool dented : {false, true}) {
        if (dented) f->ownMesh();
        s.engine.frames(1);
        auto px = s.frame(w, h);
        dump(dented ? "standin_dented" : "standin_whole", px, w, h);
        const Rgb ground = at(px, w, 80, 100);
        EXPECT_GT(ground.g, full.g + 20) << (dented ? "dented" : "whole") << ": " << full.g << " vs " << ground.g;
    }
}

// Textures uploaded in the middle of a camera's pass (a terrain's layers on its first frame) must
// not disturb what else is bound: the shadow map still darkens the ground under the box. The box
// sits on a layer the camera does not draw; it still casts its shadow.
TEST(Render, TerrainReceivesShadowsOnItsFirstFrame) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    s.assets.write("scenes/t.json", R"({"objects": [
      {"name": "Sun", "euler": [50, 180, 0], "components": [{"type": "Light", "shadows": "Hard", "shadowStrength": 1}]},
      {"name": "Main Camera", "tag": "MainCamera", "position": [0, 1.5, -6], "components": [{"type": "Camera", "cullingMask": 1}]},
      {"name": "Box", "layer": 3, "position": [0, 1, 0], "scale": [2, 2, 2], "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer"}]}
    ]})");
    auto run = [&](int level) {
        s.core().loadNow("t");
        auto data = std::make_shared<TerrainData>();
        data->width = data->depth = 65;
        data->spacing = 2;
        data->heights.assign(65 * 65, 0);
        GameObject& o = s.core().scene().createObject("Ground");
        o.transform().setPosition({-64, 0, -64});
        Terrain& t = o.addComponent<Terrain>();
        t.terrainData = data;
        for (int i = 0; i < 4; ++i) {
            auto layer = std::make_shared<Texture>();
            layer->width = layer->height = 64;
            layer->rgba.assign(64 * 64 * 4, static_cast<uint8_t>(120 + i * 30));
            t.layers.push_back(layer);
        }
        s.core().quality().setLevel(level);
        s.engine.frames(1);
        int w, h;
        return s.frame(w, h);
    };
    const auto flat = run(0), shadowed = run(3);
    const Rgb lit = at(flat, 160, 80, 100), dark = at(shadowed, 160, 80, 100);
    EXPECT_LT(dark.r, lit.r * 0.75) << lit.r << " vs " << dark.r;
    // Off to the side the ground is as bright as without shadows.
    EXPECT_NEAR(at(shadowed, 160, 5, 115).r, at(flat, 160, 5, 115).r, 6);
}

// Stand-ins for far away: a red cube near, its blue copy once the camera counts it as far. The
// distance is measured as a 60-degree camera 720 pixels tall would see it: this fixture's 120-pixel
// view (drawn at full resolution at the top level) makes the box, 4.4 m from the camera to its
// bounds, count as 26.7 m, and half the view's height twice that; an orthographic camera counts by
// its size; a dented box always draws its own mesh.
TEST(Render, FarObjectsDrawTheirSimplerStandIns) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    MeshFilter* f = loadRedBoxWithBlueStandIn(s);
    s.core().quality().setLevel(5);
    Camera* cam = s.core().scene().find("Main Camera")->getComponent<Camera>();
    auto centre = [&] {
        s.engine.frames(1);
        int w, h;
        auto px = s.frame(w, h);
        // The middle of the camera's viewport (the rect's lower part when it is half height).
        return at(px, w, 80, cam->rect.height < 1 ? 90 : 60);
    };
    struct Case {
        const char* what;
        float lodFrom, rectHeight;
        bool orthographic;
        float size;
        bool far;
    };
    const Case cases[] = {
        {"near enough", 40, 1, false, 0, false},
        {"past the distance", 20, 1, false, 0, true},
        {"fewer pixels count as further", 40, 0.5f, false, 0, true},
        {"orthographic, small", 40, 1, true, 2, false},
        {"orthographic, large", 40, 1, true, 5, true},
    };
    for (const Case& c : cases) {
        f->lodDistances = {c.lodFrom};
        cam->rect = {0, 0, 1, c.rectHeight};
        cam->orthographic = c.orthographic;
        cam->orthographicSize = c.size;
        const Rgb px = centre();
        if (c.far) EXPECT_TRUE(px.b > 150 && px.r < 50) << c.what << ": " << px.r << " " << px.g << " " << px.b;
        else EXPECT_TRUE(px.r > 150 && px.b < 50) << c.what << ": " << px.r << " " << px.g << " " << px.b;
    }
    // A dented body draws its own copy however far it is.
    f->lodDistances = {0};
    cam->rect = {0, 0, 1, 1};
    cam->orthographic = false;
    f->ownMesh();
    const Rgb own = centre();
    EXPECT_TRUE(own.r > 150 && own.b < 50) << own.r << " " << own.g << " " << own.b;
}

TEST(Render, SmallTexturePicturesPickStandInsByTheThingsMiddle) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    MeshFilter* f = loadRedBoxWithBlueStandIn(s);
    f->transform().setLocalScale({4, 4, 4}); // its middle 6 m from the camera, its nearest side 2.6 m
    // 40 m for a 720-pixel view: 64 pixels see its middle at about 68 m and its side at 29; 256
    // pixels its side at 7.
    f->lodDistances = {40};
    Camera* cam = s.core().scene().find("Main Camera")->getComponent<Camera>();
    for (const auto& [edge, standIn] : {std::pair{64, true}, {256, false}}) {
        auto rt = std::make_shared<RenderTexture>(edge, edge, 24);
        cam->targetTexture = rt;
        cam->render();
        std::vector<uint8_t> px;
        ASSERT_TRUE(s.renderer().readPixels(rt, px));
        const Rgb c = at(px, edge, edge / 2, edge / 2);
        EXPECT_EQ(c.b > 150 && c.r < 50, standIn) << edge << ": " << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(c.r > 150 && c.b < 50, !standIn) << edge << ": " << c.r << " " << c.g << " " << c.b;
    }
}

// The top level draws with four samples a pixel: along the box's tilted silhouette against the
// sky some pixels are part box, part sky. Without multisampling each is one or the other.
TEST(Render, MultisamplingSmoothsEdgesAtTheTopLevel) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.assets.write("Materials/flat_red.mat", R"({"shader": "Unlit/Color", "properties": {"_Color": [1, 0, 0]}})");
    s.core().loadNow("box");
    GameObject& box = *s.core().scene().find("Box");
    box.getComponent<MeshRenderer>()->setMaterial(s.core().assets().get<Material>("Materials/flat_red"));
    box.transform().setPosition({0, 2.2f, 0});
    box.transform().setEulerAngles({0, 0, 20});
    auto mixedPixels = [&](int level) {
        s.core().quality().setLevel(level);
        s.engine.frames(1);
        int w, h;
        auto px = s.frame(w, h);
        dump("msaa" + std::to_string(level), px, w, h);
        // Neither the sky of that row (as at its left end, away from the box) nor the box's red.
        auto distance = [](Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); };
        int mixed = 0;
        for (int y = 0; y < 40; ++y) {
            const Rgb sky = at(px, w, 1, y);
            for (int x = 0; x < w; ++x)
                if (const Rgb c = at(px, w, x, y); distance(c, sky) > 40 && distance(c, {255, 0, 0}) > 60) ++mixed;
        }
        return mixed;
    };
    EXPECT_EQ(s.core().quality().preset(5).msaa, 4);
    EXPECT_GT(mixedPixels(5), 10);
}

// A sheet of leaves over the ground, the sun straight above: its opaque half shades the ground at
// every shadowed level; its see-through half lets the sun through at the top level only (below it
// leaves cast solid shadows, cheaper in software). The sheet is on a layer the camera skips.
TEST(Render, SeeThroughLeavesCastDappledShadowsAtTheTopLevel) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    Scene& scene = s.core().scene();
    scene.find("Box")->setActive(false);
    GameObject& sun = *scene.find("Sun");
    sun.transform().setEulerAngles({90, 0, 0});
    sun.getComponent<Light>()->shadows = LightShadows::Hard;
    sun.getComponent<Light>()->shadowStrength = 1;
    Camera* cam = scene.find("Main Camera")->getComponent<Camera>();
    cam->transform().setPosition({0, 6, -7});
    cam->transform().setEulerAngles({40, 0, 0});
    cam->cullingMask = 1;

    auto leaves = std::make_shared<Texture>();
    leaves->width = leaves->height = 16;
    leaves->filter = false;
    leaves->rgba.assign(16 * 16 * 4, 255);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) leaves->rgba[(static_cast<size_t>(y) * 16 + x) * 4 + 3] = 0; // right half clear
    auto mat = std::make_shared<Material>(Shader::find("Standard Cutout"));
    mat->setTexture("_MainTex", leaves);
    mat->setFloat("_Cutoff", 0.5f);
    GameObject& sheet = scene.createObject("Leaves");
    sheet.setLayer(3);
    sheet.transform().setPosition({0, 1.5f, 0});
    sheet.transform().setLocalScale({4, 1, 4}); // the built-in plane is 1 m across; u runs along x
    sheet.addComponent<MeshFilter>().sharedMesh = s.core().assets().get<Mesh>("Builtin/Plane");
    sheet.addComponent<MeshRenderer>().setMaterial(mat);

    auto groundAt = [&](Vec3 world, const std::vector<uint8_t>& px) {
        const Vec3 p = cam->worldToScreenPoint(world);
        return at(px, 160, static_cast<int>(p.x), 119 - static_cast<int>(p.y));
    };
    auto frameAt = [&](int level) {
        s.core().quality().setLevel(level);
        s.engine.frames(1);
        int w, h;
        auto px = s.frame(w, h);
        dump("leaves" + std::to_string(level), px, w, h);
        return px;
    };
    const auto unshadowed = frameAt(0), solid = frameAt(4), dappled = frameAt(5);
    // The texture's opaque half (u < 0.5) lies over x < 0, its clear half over x > 0.
    const Vec3 opaque{-1, 0, 0}, clear{1, 0, 0};
    const int litOpaque = groundAt(opaque, unshadowed).g, litClear = groundAt(clear, unshadowed).g;
    EXPECT_LT(groundAt(opaque, dappled).g, litOpaque * 0.75);
    EXPECT_LT(groundAt(opaque, solid).g, litOpaque * 0.75);
    EXPECT_NEAR(groundAt(clear, dappled).g, litClear, 8) << "the sun shines through the clear half";
    EXPECT_LT(groundAt(clear, solid).g, litClear * 0.75) << "below the top level the sheet casts solid";
}

// A camera drawn last into a small part of the screen (a minimap) is drawn at the window's
// resolution even when the level draws the 3D picture smaller: its edge is one pixel sharp.
TEST(Render, InsetCamerasStaySharpAtLowLevels) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    s.core().quality().setLevel(0);
    ASSERT_LT(s.core().quality().current().renderScale, 1.0f);
    GameObject& o = s.core().scene().createObject("Map Camera");
    Camera& map = o.addComponent<Camera>();
    map.depth = 5;
    map.clearFlags = CameraClearFlags::SolidColor;
    map.backgroundColor = {1, 0, 0, 1};
    map.cullingMask = 0;
    map.rect = {0.75f, 0.75f, 0.2f, 0.2f}; // pixels 120..151 across, rows 6..29 from the top, over the sky
    s.engine.frames(1);
    int w, h;
    auto px = s.frame(w, h);
    dump("inset", px, w, h);
    const Rgb inside = at(px, w, 120, 15), outside = at(px, w, 119, 15), below = at(px, w, 130, 30);
    EXPECT_TRUE(inside.r > 240 && inside.g < 10 && inside.b < 10) << inside.r << " " << inside.g << " " << inside.b;
    EXPECT_GT(outside.b, 100) << "sky right next to the inset, not a blend of both";
    EXPECT_LT(outside.r, 210);
    EXPECT_GT(below.b, 100);
}

// A map camera high above the ground draws the same at every level: a small marker under it stays
// (draw distances are for views along the ground, not straight down from 300 m).
TEST(Render, MapCamerasDrawTheSameAtEveryLevel) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    GameObject& marker = *s.core().scene().find("Box");
    marker.transform().setPosition({0, 1, 0});
    marker.transform().setLocalScale(Vec3(1));
    addMapCamera(s.core().scene());
    auto inset = [&](int level) {
        s.core().quality().setLevel(level);
        s.engine.frames(1);
        int w, h;
        auto px = s.frame(w, h);
        dump("map" + std::to_string(level), px, w, h);
        std::vector<uint8_t> part;
        for (int y = 12; y < 48; ++y)
            for (int x = 96; x < 144; ++x)
                part.insert(part.end(), &px[(static_cast<size_t>(y) * w + x) * 4], &px[(static_cast<size_t>(y) * w + x) * 4 + 4]);
        return std::make_pair(part, at(px, w, 120, 30));
    };
    const auto [top, topCentre] = inset(4);
    EXPECT_TRUE(topCentre.r > 150 && topCentre.g < 60) << "the red marker under the map camera: " << topCentre.r << " " << topCentre.g;
    for (int level : {0, 1, 2}) {
        const auto [part, centre] = inset(level);
        EXPECT_TRUE(centre.r > 150 && centre.g < 60) << "level " << level << ": " << centre.r << " " << centre.g;
        EXPECT_EQ(part, top) << "level " << level;
    }
}

// A map kept between redraws is drawn again at its refresh when something it shows moved; when
// nothing did, it keeps its picture (a material's colour is not looked at) until a second passes.
TEST(Render, KeptMapsAreDrawnAgainWhenWhatTheyShowMoves) {
    test::GlScene s(160, 120);
    ASSERT_TRUE(s.ok()) << s.error;
    writeBoxScene(s);
    s.core().loadNow("box");
    s.core().quality().setLevel(4);
    GameObject& box = *s.core().scene().find("Box");
    box.transform().setLocalScale(Vec3(1));
    Camera& map = addMapCamera(s.core().scene());
    map.refreshRate = 12;
    auto centre = [&](int frames) {
        s.engine.frames(frames);
        int w, h;
        auto px = s.frame(w, h);
        return at(px, w, 120, 30);
    };
    Rgb c = centre(1);
    EXPECT_TRUE(c.r > 150 && c.g < 60 && c.b < 60) << "the red box under the map: " << c.r << " " << c.g << " " << c.b;
    box.transform().setPosition({5, 1, 0}); // within the margin: the picture is not moved for it
    c = centre(6);
    EXPECT_TRUE(c.g > c.r && c.g > c.b) << "the ground where the box was, at the next refresh: " << c.r << " " << c.g << " " << c.b;
    box.transform().setPosition({0, 1, 0});
    c = centre(6);
    EXPECT_GT(c.r, 150) << "back again";
    auto& paint = box.getComponent<MeshRenderer>()->materials.at(0);
    paint->setColor({0, 0, 1, 1});
    c = centre(12);
    EXPECT_TRUE(c.r > 150 && c.b < 60) << "nothing moved: the kept picture stays: " << c.r << " " << c.g << " " << c.b;
    c = centre(60);
    EXPECT_TRUE(c.b > 150 && c.r < 60) << "drawn again within a second: " << c.r << " " << c.g << " " << c.b;
}

// A visible window on a driver that shows nothing (SDL's fallbacks) is refused unless asked for.
TEST(Window, RefusesADriverThatShowsNothingUnlessAskedFor) {
    struct Case {
        const char* driver;
        const char* asked;
        bool hidden, shows;
    } cases[] = {
        {"x11", "", false, true},
        {"wayland", "", false, true},
        {"offscreen", "", false, false},
        {"dummy", "", false, false},
        {"offscreen", "offscreen", false, true},
        {"offscreen", "x11,offscreen", false, true},
        {"offscreen", "OFFSCREEN", false, true},
        {"offscreen", "x11", false, false},
        {"offscreen", "", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoDriverShowsWindow(c.driver, c.asked, c.hidden), c.shows) << c.driver << " asked '" << c.asked << "' hidden " << c.hidden;
}
