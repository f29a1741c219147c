// Render components as data, headless: scenes load without a window, bad material and shader files
// are named, camera maths, particles and quality density, skid-mark strips, mesh winding, mesh
// arrays given up after the load and read again.
#include "engine/backends/backends.h"
#include "engine/core/mesh_file_read.h"
#include "engine/formats/mesh_file.h"
#include "engine/render/render_assets.h"
#include "platform/particles.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "support/test_engine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rb;

namespace {

// Fixture for tests that need an engine with headless backends and a scene. The constructor body
// can use `t.engine` because the members are initialised before it runs.
struct Headless : ::testing::Test {
    Headless() { backends = DeviceBackends::headless(*t.engine); }
    // Takes the comma-separated scene objects without their surrounding array, wraps them as a
    // scene file and loads it by the bare name `s`. A second call in one test would overwrite the
    // same file.
    void load(const std::string& objects) {
        assets.write("scenes/s.json", "{\"objects\": [" + objects + "]}");
        t.engine->loadNow("s");
    }
    // Declaration order matters: `t` is built from `assets`, and `backends` is filled from the
    // engine. Destruction runs in reverse, so the backends go before the engine and the temporary
    // files last.
    test::TempAssets assets;
    test::TestEngine t{assets};
    std::unique_ptr<DeviceBackends> backends;
};

} // namespace

TEST_F(Headless, SceneWithEveryRenderComponentLoadsWithoutAWindow) {
    assets.write("Materials/paint.mat",
                 R"({"shader": "Car Paint", "properties": {"_Color": [0.1, 0.2, 0.3], "_BackColor": [0, 0, 0, 1], "_Reflection": 0.5}})");
    load(R"(
      {"name": "Settings", "components": [{"type": "RenderSettings", "fog": true, "fogMode": "Linear", "fogEndDistance": 250, "sun": "Sun"}]},
      {"name": "Sun", "euler": [50, 30, 0], "components": [{"type": "Light", "shadows": "Soft", "intensity": 1.2}]},
      {"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera", "clearFlags": "SolidColor", "cullingMask": 5, "rect": [0, 0, 0.5, 1]}]},
      {"name": "Other", "components": [{"type": "Camera", "depth": -1}]},
      {"name": "Jeep", "components": [{"type": "MeshFilter", "mesh": "Builtin/Cube"}, {"type": "MeshRenderer", "materials": ["Materials/paint", "Materials/paint"], "castShadows": false}]},
      {"name": "Dust", "components": [{"type": "ParticleSystem", "emissionRate": 40, "shape": "Hemisphere", "startSize": [0.2, 0.4]}]},
      {"name": "Marks", "components": [{"type": "SkidMarks", "markWidth": 0.25}]}
    )");
    Scene& s = t.engine->scene();
    auto* settings = RenderSettings::find(s);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->fogMode, FogMode::Linear);
    // The file gives the sun as an object name; loading must turn it into a reference to the Light
    // on that object, although Settings stands before Sun in the file.
    EXPECT_EQ(settings->sun.get(), s.find("Sun")->getComponent<Light>());
    EXPECT_EQ(s.find("Sun")->getComponent<Light>()->shadows, LightShadows::Soft);
    // Two cameras are enabled here, so this also shows that the tagged one is chosen over Other.
    Camera* main = Camera::main(s);
    ASSERT_EQ(main, s.find("Main Camera")->getComponent<Camera>());
    EXPECT_EQ(main->cullingMask, 5);
    EXPECT_EQ(main->clearFlags, CameraClearFlags::SolidColor);
    auto* r = s.find("Jeep")->getComponent<MeshRenderer>();
    // An assertion rather than an expectation, because the lines below index into the list and
    // must not run on a shorter one.
    ASSERT_EQ(r->materials.size(), 2u);
    EXPECT_EQ(r->materials[0], r->materials[1]); // one shared asset
    EXPECT_EQ(r->materials[0]->shader->name, "Car Paint");
    // The file gives three numbers for the colour; the fourth, alpha, is filled in as 1.
    EXPECT_EQ(r->materials[0]->getColor("_Color"), (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_FLOAT_EQ(r->materials[0]->getFloat("_Glossiness"), 0.7f); // the shader's default
    EXPECT_EQ(s.find("Dust")->getComponent<ParticleSystem>()->shape, ParticleShape::Hemisphere);
    // Rendering calls are harmless without a device; globals are kept.
    main->render();
    // Made a cube before the call below, so that the refusal there cannot be put down to a flat
    // target.
    auto cube = std::make_shared<RenderTexture>(16, 16, 24);
    cube->dimension = RenderTexture::Dimension::Cube;
    EXPECT_FALSE(main->renderToCubemap(cube));
    t.engine->graphics().setGlobalTexture("_Cube", cube);
    EXPECT_EQ(t.engine->graphics().globalTexture("_Cube"), cube);
    EXPECT_EQ(t.engine->capabilities().shaderLevel, 0);
    // Runs whole frames with the scene's cameras, particles and skid marks in place, to catch
    // anything in the frame loop that needs a device.
    t.frames(3);
}

// The searches keep their lists until the scene's structure changes; a switch on or off does not
// change it, so whatever depends on enabled flags must still see them at once.
TEST_F(Headless, SceneSearchesFollowSwitchesActivationAndDestroys) {
    load(R"({"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera"}]},
            {"name": "Other", "components": [{"type": "Camera"}]})");
    Scene& s = t.engine->scene();
    Camera* main = s.find("Main Camera")->getComponent<Camera>();
    Camera* other = s.find("Other")->getComponent<Camera>();
    EXPECT_EQ(Camera::main(s), main);
    // Remembered to prove that the switch below leaves the structure version alone. The camera
    // search therefore cannot rely on a version change to notice the flag.
    const uint64_t version = s.version();
    main->setEnabled(false);
    EXPECT_EQ(s.version(), version);
    // With the tagged camera off, the search falls back to an enabled camera that has no tag.
    EXPECT_EQ(Camera::main(s), other);
    main->setEnabled(true);
    EXPECT_EQ(Camera::main(s), main);
    EXPECT_EQ(s.findObjectsOfType<Camera>(), (std::vector<Camera*>{main, other}));
    s.find("Other")->setActive(false);
    EXPECT_EQ(s.findObjectsOfType<Camera>(), (std::vector<Camera*>{main}));
    // `findPath` reaches the object while it is inactive, which is needed to switch it back on.
    s.findPath("Other")->setActive(true);
    // Adding a component after the earlier searches must refresh their kept list; the new camera
    // comes last, in creation order.
    Camera& late = s.createObject("Late").addComponent<Camera>();
    EXPECT_EQ(s.findObjectsOfType<Camera>(), (std::vector<Camera*>{main, other, &late}));
    // Destruction is checked only after a frame has run. The object itself stays, so the lists
    // must drop a component whose owner is still in the scene.
    s.destroy(*main); // a component alone
    t.frames(1);
    EXPECT_EQ(Camera::main(s), other);
    EXPECT_EQ(s.findObjectOfType<Camera>(), other);
    // Here the whole object goes, and its camera must leave the lists with it.
    s.destroy(*s.find("Other"));
    t.frames(1);
    EXPECT_EQ(s.findObjectsOfType<Camera>(), (std::vector<Camera*>{&late}));
    EXPECT_EQ(Camera::main(s), &late);
}

TEST_F(Headless, BadRenderTextureFilesNameTheFieldAndKeepNothingHalfRead) {
    // Pairs a malformed file with the words its error must contain. The width 4294967297 is 2^32 +
    // 1: cut to 32 bits it would become 1, a valid size, so the range has to be checked before
    // narrowing.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {R"({"width": 256})", "render texture.height is missing"},
        {R"({"width": "256", "height": 256})", "render texture.width is not an integer"},
        {R"({"width": 4294967297, "height": 256})", "render texture.width is out of the int range"},
        {R"({"width": 256, "height": 256, "depth": "24"})", "render texture.depth is not an integer"},
        {R"({"width": 256, "height": 256, "format": 3})", "render texture.format is not a string"},
        {R"({"width": 256, "height": 256, "format": "RGB565"})", "expected Default, ARGB32 or ARGBHalf"},
        {R"({"width": 256, "height": 256, "cube": "yes"})", "render texture.cube is not true or false"},
        {R"({"width": 0, "height": 256})", "size must be 1..8192"},
        {R"("square")", "render texture is not an object"},
    };
    // Numbers the files so that each case asks for a new asset name and cannot be answered from an
    // earlier case.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Textures/rt" + std::to_string(n++);
        assets.write(name + ".rtex", c.text);
        // Caught by hand instead of with EXPECT_THROW so the message can be examined. An exception
        // of another type is not caught here and fails the test.
        try {
            t.engine->assets().get<RenderTexture>(name);
            ADD_FAILURE() << c.text << " loaded";
        } catch (const ContentError& e) {
            // The asset is requested without an extension, but the message must name the real file
            // with it.
            EXPECT_NE(std::string(e.what()).find(name + ".rtex: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // A good file after the bad ones. Width and height differ so that swapping them would show,
    // and a depth of 0 is accepted although a width of 0 is not.
    assets.write("Textures/ok.rtex", R"({"width": 128, "height": 64, "depth": 0, "format": "ARGBHalf", "cube": true})");
    auto ok = t.engine->assets().get<RenderTexture>("Textures/ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->width, 128);
    EXPECT_EQ(ok->height, 64);
    EXPECT_EQ(ok->depth, 0);
    EXPECT_EQ(ok->format, RenderTexture::Format::ARGBHalf);
    EXPECT_TRUE(ok->isCube());
}

TEST_F(Headless, BadMaterialAndShaderFilesNameTheProblem) {
    // `says` is a fragment of the expected message, often the full path of the field. In the
    // `renderQueue` case 4294969296 is 2^32 + 2000, which would wrap to a plausible 2000 if it
    // were narrowed before the range check.
    struct Case {
        const char* file;
        const char* text;
        const char* says;
    } cases[] = {
        {"Materials/a.mat", R"({"shader": "No Such Shader"})", "shader"},
        {"Materials/b.mat", R"({"properties": {"_Color": [1, 2]}})", "_Color"},
        {"Materials/c.mat", R"({"properties": {"_MainTex": "Textures/missing"}})", "_MainTex"},
        {"Materials/d.mat", R"({"colour": [1, 0, 0]})", "colour"},
        {"Materials/e.mat", R"({"shader": "Shaders/broken"})", "broken"},
        // Wrong types and numbers that do not fit are named, not thrown as bare JSON errors or wrapped.
        {"Materials/f.mat", R"({"shader": 7})", "material.shader is not a string"},
        {"Materials/g.mat", R"({"renderQueue": 4294969296})", "material.renderQueue is out of the int range"},
        {"Materials/h.mat", R"({"renderQueue": 2000.5})", "material.renderQueue is not an integer"},
        {"Materials/i.mat", R"({"properties": {"_Reflection": 1e300}})", "material.properties._Reflection is out of range"},
        {"Materials/j.mat", R"({"properties": {"_Color": [1, "red", 0]}})", "material.properties._Color[1] is not a number"},
        {"Materials/k.mat", R"({"properties": {"_Offset": {"vector": true}}})", "_Offset.vector"},
        {"Materials/l.mat", R"([1, 2])", "expected a material object"},
    };
    // Used by the `Materials/e.mat` case, so it must exist before the loop. Both stages are
    // present, leaving the unknown blend word as the thing to reject.
    assets.write("Shaders/broken.shader", "//@pass blend=sideways\n//@vertex\nvoid main(){}\n//@fragment\nvoid main(){}\n");
    for (const Case& c : cases) {
        assets.write(c.file, c.text);
        std::string path(c.file);
        // Drops the four characters of `.mat`, since assets are requested without extension:
        // `Materials/a.mat` becomes `Materials/a`.
        path.resize(path.size() - 4);
        try {
            t.engine->assets().get<Material>(path);
            ADD_FAILURE() << c.file << " loaded";
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // The material file is named even when the fault lies in something it refers to, as
            // with the broken shader.
            EXPECT_NE(std::string(e.what()).find(std::string(c.file) + ": "), std::string::npos) << e.what();
        }
    }
    // A pass with a vertex stage but no fragment stage is refused.
    EXPECT_THROW(parseShader("//@pass\n//@vertex\nvoid main(){}\n", "half"), ContentError);
    // The property kind is spelt `color`, as in the good shader below; `colour` is an unknown
    // kind.
    EXPECT_THROW(parseShader("//@property _X colour 1 1 1 1\n", "kind"), ContentError);
    // Two passes, the first with options and the second with none. The second one's stage bodies
    // are just `A` and `B`, which shows that parsing splits the text without compiling it.
    auto ok = parseShader("//@shader Mine\n//@queue 3000\n//@property _Tint color 1 0.5 0 1\n//@pass blend=additive zwrite=off\n"
                          "//@vertex\nvoid main(){}\n//@fragment\nvoid main(){}\n//@pass\n//@vertex\nA\n//@fragment\nB\n",
                          "mine");
    EXPECT_EQ(ok->name, "Mine");
    EXPECT_EQ(ok->renderQueue, 3000);
    ASSERT_EQ(ok->passCount(), 2);
    EXPECT_EQ(ok->passes[0].blend, BlendMode::Additive);
    EXPECT_FALSE(ok->passes[0].zWrite);
    // This material sets no properties of its own, so the colour comes from the default declared
    // in the shader.
    EXPECT_EQ(Material(ok).getColor("_Tint"), (Color{1, 0.5f, 0, 1}));
}

TEST_F(Headless, CameraPixelRectAspectAndScreenPoints) {
    // Set before the viewport is given in pixels, since the numbers below are worked out for this
    // screen size.
    t.engine->setScreen({1920, 1080});
    load(
        R"({"name": "Map", "position": [0, 300, 0], "euler": [90, 0, 0], "components": [{"type": "Camera", "orthographic": true, "orthographicSize": 100}]},
            {"name": "Eye", "position": [0, 2, -10], "components": [{"type": "Camera", "fieldOfView": 60}]})");
    Camera& map = *t.engine->scene().find("Map")->getComponent<Camera>();
    // The minimap viewport: x = w/2 - h/2, y = 10, h - 20 square.
    map.setPixelRect({1920 * 0.5f - 1080 * 0.5f, 10, 1080 - 20, 1080 - 20});
    // By the formula above, x is 960 - 540 = 420 and the side is 1080 - 20 = 1060.
    const Rect r = map.pixelRect();
    EXPECT_FLOAT_EQ(r.x, 420);
    EXPECT_FLOAT_EQ(r.y, 10);
    EXPECT_FLOAT_EQ(r.width, 1060);
    EXPECT_FLOAT_EQ(r.height, 1060);
    // The aspect follows the viewport, 1060 / 1060, and not the screen, whose ratio is about 1.78.
    EXPECT_FLOAT_EQ(map.aspect(), 1);
    // Straight below the map camera: the middle of its viewport (screen points are top-left based).
    const Vec3 p = map.worldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(p.x, 420 + 530, 0.01f);
    // The viewport's y counts from the bottom and screen points count from the top, so the middle,
    // 10 + 530 = 540 up, has to be subtracted from the height of 1080.
    EXPECT_NEAR(p.y, 1080 - (10 + 530), 0.01f);
    // z carries the distance in front of the camera, which hangs 300 above the point.
    EXPECT_NEAR(p.z, 300, 0.01f);
    // Perspective round trip, and +x is to the right on screen.
    Camera& eye = *t.engine->scene().find("Eye")->getComponent<Camera>();
    const Vec3 world(3, 4, 20);
    // The z of the screen point holds the depth, here 20 - (-10) = 30. The way back needs it,
    // because x and y alone give only a ray.
    const Vec3 sp = eye.worldToScreenPoint(world);
    const Vec3 back = eye.screenToWorldPoint(sp);
    EXPECT_NEAR(glm::length(back - world), 0, 1e-3f);
    // The point is level with the camera and 1 to its right, so it must land right of the screen's
    // middle, 1920 / 2 = 960.
    EXPECT_GT(eye.worldToScreenPoint({1, 2, 0}).x, 960);
    // One unit above the camera's height means a smaller y than the middle, 540, as y grows
    // downwards.
    EXPECT_LT(eye.worldToScreenPoint({0, 3, 0}).y, 540);
}

TEST_F(Headless, ParticlesEmitAtTheirRateScaledByQualityDensity) {
    load(
        R"({"name": "Snow", "components": [{"type": "ParticleSystem", "emissionRate": 100, "startLifetime": [10, 10], "maxParticles": 500, "randomSeed": 3}]})");
    ParticleSystem& ps = *t.engine->scene().find("Snow")->getComponent<ParticleSystem>();
    t.frames(1); // start: plays on awake
    // Drops whatever the starting frame emitted, so that the counts below begin at zero.
    ps.clear();
    // 50 steps of 0.02 s make one second, giving about 100 particles at full density. The lifetime
    // is fixed at 10 s, so none die while they are counted; the tolerance of 2 allows for rounding
    // in the steps.
    for (int i = 0; i < 50; ++i) ps.simulate(0.02f, 1);
    EXPECT_NEAR(ps.particleCount(), 100, 2);
    ps.clear();
    // The second argument is the quality density: 100 a second x 0.25 gives 25.
    for (int i = 0; i < 50; ++i) ps.simulate(0.02f, 0.25f);
    EXPECT_NEAR(ps.particleCount(), 25, 2);
    // The budget shrinks with the density too.
    ps.clear();
    for (int i = 0; i < 300; ++i) ps.simulate(0.02f, 0.5f); // 6 s at 50 a second would be 300
    // The limit is 500 x 0.5 = 250. The count is exact because emission has reached the limit and
    // even the oldest particle is only 6 s old.
    EXPECT_EQ(ps.particleCount(), 250);
    // Stopped: no new particles; the old ones live out their 10 s.
    ps.stop();
    // The oldest particles are now at most 6 + 3 = 9 s old, so all survive. The next 8 s take even
    // the youngest past 10 s.
    ps.simulate(3, 1);
    EXPECT_EQ(ps.particleCount(), 250);
    ps.simulate(8, 1);
    EXPECT_EQ(ps.particleCount(), 0);
    EXPECT_FALSE(ps.isPlaying());
}

TEST_F(Headless, WheelDustEmitsByDistanceAndFallsWithGravity) {
    load(
        R"({"name": "Wheel", "components": [{"type": "ParticleSystem", "emissionRate": 0, "rateOverDistance": 2, "startSpeed": [0, 0], "gravityModifier": 1, "startLifetime": [5, 5]}]})");
    GameObject& o = *t.engine->scene().find("Wheel");
    ParticleSystem& ps = *o.getComponent<ParticleSystem>();
    t.frames(1);
    ps.clear();
    // Both a zero rate over time and no movement must leave the count at zero.
    ps.simulate(0.1f);
    EXPECT_EQ(ps.particleCount(), 0); // standing still
    // Moving 5 units at 2 particles per unit gives exactly 10 in the next step, however short that
    // step is.
    o.transform().setPosition({5, 0, 0});
    ps.simulate(0.1f);
    EXPECT_EQ(ps.particleCount(), 10);
    const float y0 = ps.particles()[0].position.y;
    ps.simulate(1.0f);
    // With no start speed, only gravity moves the particle. One second of free fall is about 4.9
    // units, so asking for more than 4 leaves room for how the step is integrated. Index 0 is
    // still the same particle because none has reached its 5 s.
    EXPECT_LT(ps.particles()[0].position.y, y0 - 4);
    // A direct emission adds its count whatever the rates are: 10 + 3 = 13.
    ps.emit({1, 2, 3}, {0, 0, 0}, 3);
    EXPECT_EQ(ps.particleCount(), 13);
}

TEST_F(Headless, SkidMarkSectionsJoinIntoStrips) {
    load(R"({"name": "Marks", "components": [{"type": "SkidMarks", "maxMarks": 4, "markWidth": 0.5, "minDistance": 0.25}]})");
    SkidMarks& sk = *t.engine->scene().find("Marks")->getComponent<SkidMarks>();
    // The last argument is the section to continue from, and -1 starts a new strip. The result is
    // the index to pass in for the next section.
    int a = sk.addSkidMark({0, 0, 0}, {0, 1, 0}, 1, -1);
    EXPECT_EQ(sk.mesh()->triangles.size(), 0u); // one section is no strip yet
    int b = sk.addSkidMark({0, 0, 1}, {0, 1, 0}, 0.5f, a);
    // The step is 0.1, under the minimum of 0.25. The given index comes back, so a caller can keep
    // chaining without checking whether a section was added.
    EXPECT_EQ(sk.addSkidMark({0, 0, 1.1f}, {0, 1, 0}, 1, b), b); // too close: skipped
    int c = sk.addSkidMark({0, 0, 2}, {0, 1, 0}, 1, b);
    const Mesh& m = *sk.mesh();
    // Three sections make two joins, each a quad of two triangles: 2 x 2 x 3 = 12 indices.
    EXPECT_EQ(m.triangles.size(), 12u);
    // The first two vertices are the two edges of one section, so they lie a mark's width apart.
    EXPECT_NEAR(glm::length(m.vertices[0] - m.vertices[1]), 0.5f, 1e-5f);
    EXPECT_NEAR(m.vertices[0].y, 0.02f, 1e-6f); // lifted off the ground
    // The ring reuses the oldest section; strips through it break rather than stretch.
    sk.addSkidMark({10, 0, 0}, {0, 1, 0}, 1, c);
    sk.addSkidMark({20, 0, 0}, {0, 1, 0}, 1, -1); // takes section 0, which b continued from
    // With four sections the joins were a-b, b-c and c to the fourth, 18 indices. The fifth
    // section overwrites a and starts on its own, so a-b disappears and 12 remain.
    EXPECT_EQ(sk.mesh()->triangles.size(), 12u);
}

TEST(BuiltinMeshes, FrontFacesPointOutwards) {
    for (const char* name : {"Builtin/Cube", "Builtin/Sphere", "Builtin/Cylinder"}) {
        auto m = builtinMesh(name);
        ASSERT_TRUE(m) << name;
        for (size_t i = 0; i < m->triangles.size(); i += 3) {
            const Vec3 a = m->vertices[m->triangles[i]], b = m->vertices[m->triangles[i + 1]], c = m->vertices[m->triangles[i + 2]];
            const Vec3 n = glm::cross(b - a, c - a);
            // A triangle without area has no direction to test.
            if (glm::length(n) < 1e-9f) continue;
            // These shapes are convex and centred on the origin, so a triangle's centre also
            // points outwards. A negative product would mean that its winding is reversed.
            EXPECT_GT(glm::dot(n, (a + b + c) / 3.0f), 0) << name << " triangle " << i / 3;
        }
    }
    auto plane = builtinMesh("Builtin/Plane");
    // The plane is flat and has no inside, so the test above does not suit it; the first triangle
    // is checked for facing up instead.
    const Vec3 n = glm::cross(plane->vertices[plane->triangles[1]] - plane->vertices[plane->triangles[0]],
                              plane->vertices[plane->triangles[2]] - plane->vertices[plane->triangles[0]]);
    EXPECT_GT(n.y, 0);
    // An unknown name gives null rather than an exception.
    EXPECT_FALSE(builtinMesh("Builtin/Teapot"));
}

TEST_F(Headless, TerrainDataLoadsWithItsSplatAndSamplesHeight) {
    const std::filesystem::path gen(RB_GENERATED_DIR);
    // The terrain is generated content that may be absent from a build, so the test is skipped and
    // not failed.
    if (!std::filesystem::exists(gen / "Terrain" / "landscape.rbheight")) GTEST_SKIP() << "content not generated";
    // A separate asset store rooted at the generated content; the fixture's own engine works on
    // the temporary files.
    Assets a;
    a.addRoot(gen);
    registerAssetLoaders(a);
    auto data = a.get<TerrainData>("Terrain/landscape");
    EXPECT_GT(data->width, 100);
    ASSERT_TRUE(data->splat);
    EXPECT_GT(data->splat->width, 100);
    GameObject& o = t.engine->scene().createObject("Ground");
    // The object's position is the terrain's corner, where sample (0, 0) lies, and not its centre.
    o.transform().setPosition({-512, 0, -512});
    Terrain& terrain = o.addComponent<Terrain>();
    terrain.terrainData = data;
    EXPECT_FLOAT_EQ(terrain.sampleHeight({-512, 0, -512}), data->at(0, 0));
    // Three spacings along x and two along z must read sample (3, 2); unequal counts expose
    // swapped axes. The y of 50 has no influence on the height.
    EXPECT_FLOAT_EQ(terrain.sampleHeight({-512 + data->spacing * 3, 50, -512 + data->spacing * 2}), data->at(3, 2));
}

// Images and meshes read ahead on a worker thread are the very assets the first get() returns;
// kinds whose loader needs the main thread, and files that do not read, are left to get().
TEST(Assets, PreloadedOnAWorkerAreWhatTheFirstGetReturns) {
    const std::filesystem::path gen(RB_GENERATED_DIR);
    if (!std::filesystem::exists(gen / "Terrain" / "landscape_splat.png")) GTEST_SKIP() << "content not generated";
    Assets a;
    a.addRoot(gen);
    registerAssetLoaders(a);
    std::shared_ptr<Texture> image;
    std::shared_ptr<Mesh> cube;
    std::shared_ptr<Material> material;
    std::shared_ptr<Texture> missing;
    // The worker writes its results into the variables above by reference, so they may be read
    // only after the join. An exception leaving this function would end the process, so a failed
    // preload has to come back as null.
    std::thread worker([&] {
        image = a.preload<Texture>("Terrain/landscape_splat");
        cube = a.preload<Mesh>("Builtin/Cube");
        material = a.preload<Material>("Materials/anything");
        missing = a.preload<Texture>("Textures/no_such_image");
    });
    worker.join();
    ASSERT_TRUE(image);
    EXPECT_GT(image->width, 100);
    EXPECT_EQ(image->path, "Terrain/landscape_splat");
    // Comparing pointers proves that the preloaded object itself is handed over, not an equal one
    // read a second time.
    EXPECT_EQ(a.get<Texture>("Terrain/landscape_splat"), image);
    EXPECT_EQ(a.get<Texture>("Terrain/landscape_splat"), image) << "kept in the cache once taken";
    ASSERT_TRUE(cube);
    EXPECT_EQ(a.get<Mesh>("Builtin/Cube"), cube);
    EXPECT_FALSE(material) << "materials load on the main thread";
    EXPECT_FALSE(missing);
    // The failure that the preload reported only as null is raised in full when the asset is
    // really asked for.
    EXPECT_THROW(a.get<Texture>("Textures/no_such_image"), ContentError);
}

// After a scene change the cache lets go of what nothing else holds, a material's images with it
// once the material goes; what a live material uses stays the same asset.
TEST(Assets, ReleaseUnusedKeepsWhatIsStillHeld) {
    Assets a;
    int loads = 0;
    // Stand-alone loaders without files; the counter tells a fresh read from a cached answer.
    a.setLoader<Texture>([&](Assets&, std::string_view) {
        ++loads;
        return std::make_shared<Texture>();
    });
    a.setLoader<Material>([](Assets& assets, std::string_view path) {
        auto m = std::make_shared<Material>();
        // Loading a material asks the same store for its image, so that image is held both by the
        // cache and by the material.
        m->setTexture("_MainTex", assets.get<Texture>(std::string(path) + "_image"));
        return m;
    });
    std::shared_ptr<Material> kept = a.get<Material>("kept");
    // The result is thrown away, leaving the cache as the only holder of this material.
    a.get<Material>("dropped");
    const std::shared_ptr<Texture> keptImage = a.get<Texture>("kept_image");
    // The dropped image becomes free only once its material has gone, so a single pass over the
    // assets in an unlucky order would miss it.
    EXPECT_EQ(a.releaseUnused(), 2u) << "the dropped material, then its image";
    EXPECT_EQ(a.get<Material>("kept"), kept);
    EXPECT_EQ(a.get<Texture>("kept_image"), keptImage);
    // One read for each of the two images so far: neither the release nor the later requests read
    // the kept one again.
    EXPECT_EQ(loads, 2);
    a.get<Texture>("dropped_image");
    EXPECT_EQ(loads, 3) << "read again when asked for after its release";
    // The image just read was not held by the caller, so it is free to go again.
    EXPECT_EQ(a.releaseUnused(), 1u);
}

// A mesh read from a file keeps its counts, bounds and submeshes but not its arrays; a reader's
// borrow reads them again as they were and gives them up after; copies keep theirs; a file that
// changed under a given-up mesh leaves it empty rather than mixing two meshes.
TEST(MeshArrays, GivenUpAfterTheLoadAndReadAgainByReaders) {
    test::TempAssets files;
    formats::MeshData d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2}};
    d.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Four different bytes in the first colour, so that a wrong channel order would show when it
    // is read back.
    d.colors = {formats::packRgba(1, 2, 3, 4), 0, 0, 0};
    d.indices = {0, 1, 2, 1, 3, 2};
    // Each submesh is a name, a first index and an index count: the first triangle is paint, the
    // second glass.
    d.subMeshes = {{"paint", 0, 3}, {"glass", 3, 3}};
    // Needed after filling the positions by hand, since the bounds are saved with the mesh and
    // checked after the load.
    d.updateBounds();
    const std::string file = (files.root() / "Meshes" / "part.rbmesh").string();
    std::filesystem::create_directories(files.root() / "Meshes");
    // Saving returns an error text, and an empty one means success.
    ASSERT_EQ(formats::saveMesh(file, d), "");
    Assets a;
    a.addRoot(files.root());
    registerAssetLoaders(a);

    auto m = a.get<Mesh>("Meshes/part");
    // The load has already given the arrays up, so `vertices` is empty while `vertexCount()` still
    // answers 4. Code that needs the size must not take it from the array.
    EXPECT_FALSE(m->hasArrays());
    EXPECT_TRUE(m->vertices.empty());
    EXPECT_EQ(m->vertexCount(), 4u);
    ASSERT_EQ(m->subMeshes.size(), 2u);
    EXPECT_EQ(m->subMeshes[1].material, "glass");
    EXPECT_EQ(m->bounds.max(), Vec3(1, 1, 2));
    {
        // Reads the arrays back for as long as this object lives and gives them up at the closing
        // brace. It needs a name, because an unnamed temporary would be gone before the next line.
        const MeshArrays borrowed(m.get());
        EXPECT_EQ(m->vertices, d.positions);
        EXPECT_EQ(m->triangles, d.indices);
        EXPECT_EQ(m->uv, d.uvs);
        ASSERT_EQ(m->normals.size(), 4u); // the file has none: worked out as at the load
        EXPECT_EQ(m->colors[0], (std::array<uint8_t, 4>{1, 2, 3, 4}));
    }
    EXPECT_FALSE(m->hasArrays());
    EXPECT_EQ(m->vertexCount(), 4u);

    // Cloning works although the model has no arrays in memory at this point.
    auto copy = m->clone();
    EXPECT_EQ(copy->vertices, d.positions);
    EXPECT_TRUE(copy->sourceFile.empty());
    EXPECT_FALSE(copy->giveUpArrays()) << "a copy is for changing: nothing could read it back";
    EXPECT_FALSE(m->hasArrays()) << "copying leaves the model as it was";

    // Changed (revision moved) or streamed (dynamic): kept, since the file no longer holds them.
    ASSERT_TRUE(m->ensureArrays());
    m->vertices[0] = {5, 5, 5};
    // Moves the revision on, which is how the mesh knows that its arrays no longer match the file.
    m->markChanged();
    EXPECT_FALSE(m->giveUpArrays());
    EXPECT_EQ(m->vertices[0], Vec3(5, 5, 5));

    auto other = a.get<Mesh>("Meshes/part");
    ASSERT_EQ(other, m); // one asset
    // The cache would hand back the changed mesh, so a second one is read straight from the file
    // for the next part.
    Mesh fresh;
    ASSERT_EQ(readMeshFile(file, fresh), "");
    // Set by hand because arrays are given up only when there is a file to read them from again.
    fresh.sourceFile = file;
    ASSERT_TRUE(fresh.giveUpArrays());
    // The file now holds five vertices where `fresh` remembers four; the uvs and colours grow
    // along with them to keep the file consistent.
    d.positions.push_back({2, 2, 2});
    d.uvs.push_back({0, 0});
    d.colors.push_back(0);
    d.updateBounds();
    ASSERT_EQ(formats::saveMesh(file, d), "");
    // The mismatch is noticed and the read refused. The remembered count then drops to 0, so
    // nothing goes on using sizes without data behind them.
    EXPECT_FALSE(fresh.ensureArrays());
    EXPECT_EQ(fresh.vertexCount(), 0u);
    EXPECT_TRUE(fresh.vertices.empty());
    std::filesystem::remove(file);
    Mesh gone;
    gone.vertices = {{0, 0, 0}};
    gone.sourceFile = file;
    // Giving up succeeds although the file is already deleted; the loss shows only when the arrays
    // are wanted again, and the mesh then ends up empty as well.
    ASSERT_TRUE(gone.giveUpArrays());
    EXPECT_FALSE(gone.ensureArrays());
    EXPECT_EQ(gone.vertexCount(), 0u);
}
