// The paint shop scene (scenes/paintshop.json), what the other scenes carry for it — each jeep's
// paint and reflection, the showroom's Paint button and figures — and the driving scene's full map
// and on-board mouse look.
#include <array>

#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

constexpr int kReflectionLayer = 13;
constexpr int kCarLayer = 8, kMinimapLayer = 10, kUiLayer = 5;

// The shop's colours after each jeep's factory paint: front (facing the viewer) and back (grazing).
struct Paint {
    glm::vec4 front, back;
};
const std::array<Paint, 5> kShopPaints = {{
    {{0.78f, 0.06f, 0.05f, 1}, {0.25f, 0.0f, 0.02f, 1}}, // red
    {{0.08f, 0.28f, 0.7f, 1}, {0.02f, 0.05f, 0.2f, 1}},  // deep blue
    {{0.92f, 0.92f, 0.9f, 1}, {0.45f, 0.47f, 0.5f, 1}},  // white
    {{0.05f, 0.05f, 0.06f, 1}, {0.12f, 0.1f, 0.16f, 1}}, // black
    {{0.95f, 0.62f, 0.05f, 1}, {0.45f, 0.15f, 0.0f, 1}}, // orange
}};

// The glow cycle of the shop's neon.
const std::array<glm::vec4, 6> kGlowCycle = {
    {{1, 0.2f, 0.2f, 1}, {1, 0.8f, 0.1f, 1}, {0.2f, 1, 0.3f, 1}, {0.1f, 0.8f, 1, 1}, {0.3f, 0.3f, 1, 1}, {1, 0.3f, 0.9f, 1}}};

Json rect(glm::vec2 anchor, glm::vec2 pivot, glm::vec2 size) {
    Json r = component("RectTransform");
    r["anchorMin"] = vec(anchor);
    r["anchorMax"] = vec(anchor);
    r["pivot"] = vec(pivot);
    r["sizeDelta"] = vec(size);
    return r;
}

Json stretch() {
    Json r = component("RectTransform");
    r["anchorMin"] = vec(glm::vec2(0, 0));
    r["anchorMax"] = vec(glm::vec2(1, 1));
    r["sizeDelta"] = vec(glm::vec2(0, 0));
    r["pivot"] = vec(glm::vec2(0.5f, 0.5f));
    return r;
}

Json label(const std::string& name, glm::vec3 at, glm::vec2 anchor, glm::vec2 pivot, glm::vec2 size, const std::string& text, int fontSize,
           const char* alignment, glm::vec4 colour = glm::vec4(1)) {
    Json n = node(name);
    n["position"] = vec(at);
    addComponent(n, rect(anchor, pivot, size));
    Json t = component("Text");
    t["text"] = text;
    t["fontSize"] = fontSize;
    t["alignment"] = alignment;
    t["color"] = vec(colour);
    addComponent(n, t);
    return n;
}

// A label drawn on a translucent dark band the size of its rectangle; clicks pass through it.
Json onDarkBand(Json label) {
    Json img = component("Image");
    img["color"] = vec(glm::vec4(0.08f, 0.09f, 0.11f, 0.7f));
    img["raycastTarget"] = false;
    addComponent(label, img);
    return label;
}

// A button with a translated label: [English, Russian].
Json button(const std::string& name, glm::vec3 at, glm::vec2 anchor, glm::vec2 size, glm::vec4 colour, const std::array<const char*, 2>& texts,
            const std::string& target, const std::string& type, const std::string& handler) {
    Json n = node(name);
    n["position"] = vec(at);
    addComponent(n, rect(anchor, glm::vec2(0.5f), size));
    Json img = component("Image");
    img["color"] = vec(colour);
    addComponent(n, img);
    Json b = component("Button");
    b["onClick"] = Json::array({Json{{"target", target}, {"component", type}, {"handler", handler}}});
    addComponent(n, b);
    Json text = node("Text");
    addComponent(text, stretch());
    Json t = component("Text");
    t["text"] = texts[0];
    t["fontSize"] = 22;
    t["alignment"] = "MiddleCenter";
    t["color"] = vec(glm::vec4(1));
    addComponent(text, t);
    Json lt = component("LanguageText");
    lt["texts"] = Json::array({texts[0], texts[1]});
    addComponent(text, lt);
    addChild(n, text);
    return n;
}

Json colours(const std::array<Paint, 5>& paints, bool front) {
    Json a = Json::array();
    for (const Paint& p : paints) {
        a.push_back(vec(front ? p.front : p.back));
    }
    return a;
}

// The reflection cube map's shaders and its fixed sky.
void addCubemap(Json& n) {
    Json cm = component("CubemapController");
    cm["enabled"] = false; // reflectionQuality turns it on where the quality level allows
    // 64-pixel faces: the paint shows the blurred map, whose 128-pixel faces come from the middle
    // of each face blurred, and the windows' sharp reflection is a few dozen pixels on screen; a
    // quarter of the pixels of 128 in every scene render and copy.
    cm["cubemapSize"] = 64;
    cm["farClip"] = 120;
    // The hills to the far clip, the things on them to 40 m: further out a tree is a pixel or two of
    // a 64-pixel face, and the props' tiles cost a few draws each (a third of a face's time).
    cm["objectDistance"] = 40;
    cm["nearClip"] = 0.3;
    cm["cullingMask"] = ~((1 << kCarLayer) | (1 << kMinimapLayer) | (1 << kReflectionLayer) | (1 << kUiLayer));
    cm["shadowed"] = true;
    // The blur's images at half the default edge and in 8 bits: a quarter of the pixels, half the
    // bytes each, for a reflection that is meant to be soft.
    cm["blurTextureSize"] = 128;
    cm["blurHalfFloat"] = false;
    cm["blurIterations"] = 1; // as wide in angle as the default's two rounds at 256 pixels
    cm["blankCubemap"] = "Textures/sky_reflection";
    cm["antialiasingShader"] = "Shaders/reflection_aa";
    cm["encodeShader"] = "Hidden/RGBM Encode";
    cm["cubeShader"] = "Hidden/Cube Sample";
    cm["quadShader"] = "Hidden/Face Quad";
    cm["blurShader"] = "Shaders/reflection_blur";
    cm["shadowShader"] = "Hidden/Darken";
    addComponent(n, cm);
    addComponent(n, component("reflectionQuality"));
}

// Takes the reflection layer out of a camera's culling mask (the sampling cube lives there).
void hideReflectionLayer(Json& camera) {
    if (Json* c = findComponent(camera, "Camera")) {
        const int mask = c->contains("cullingMask") ? (*c)["cullingMask"].get<int>() : -1;
        (*c)["cullingMask"] = mask & ~(1 << kReflectionLayer);
    }
}

} // namespace

Json meshNode(const std::string& name, const std::string& mesh, Content& content, Materials& materials, bool collider,
              const std::map<std::string, std::string>& overrides) {
    Json n = node(name);
    Json f = component("MeshFilter");
    f["mesh"] = mesh;
    addComponent(n, f);
    Json r = component("MeshRenderer");
    r["materials"] = materials.forMesh(mesh, content.mesh(mesh), overrides);
    addComponent(n, r);
    if (collider) {
        Json c = component("MeshCollider");
        c["sharedMesh"] = mesh;
        addComponent(n, c);
    }
    return n;
}

Json translatedLabel(const std::string& name, glm::vec3 at, glm::vec2 anchor, glm::vec2 size, const std::array<const char*, 2>& texts, int fontSize,
                     const char* alignment, glm::vec4 colour) {
    Json n = label(name, at, anchor, anchor, size, texts[0], fontSize, alignment, colour);
    Json lt = component("LanguageText");
    lt["texts"] = Json::array({texts[0], texts[1]});
    addComponent(n, lt);
    return n;
}

Json uiCanvas() {
    Json canvas = node("Canvas");
    Json cv = component("Canvas");
    cv["referenceResolution"] = vec(glm::vec2(800, 480));
    cv["matchWidthOrHeight"] = 0.5;
    addComponent(canvas, cv);
    return canvas;
}

void addJeepPaintAndReflection(Json& root, int number, const std::string& paintMaterial, glm::vec3 paint, glm::vec3 bodyCentre) {
    Json jp = component("JeepPaint");
    jp["carNumber"] = number;
    jp["paint"] = paintMaterial;
    jp["factoryFront"] = vec(glm::vec4(paint, 1));
    jp["factoryBack"] = vec(glm::vec4(paint * 0.35f, 1));
    jp["fronts"] = colours(kShopPaints, true);
    jp["backs"] = colours(kShopPaints, false);
    addComponent(root, jp);

    // The cube map's centre rides in the middle of the body; its helper cameras and sampling cube
    // sit on their own layer, which no scene camera draws.
    Json refl = node("Reflection");
    refl["layer"] = kReflectionLayer;
    refl["position"] = vec(bodyCentre);
    addCubemap(refl);
    addChild(root, refl);

    // The on-board anchor turns with the mouse while the driving scene's camera lets it.
    for (Json& child : root["children"]) {
        if (child.value("name", std::string()) == "Main_Camera_OnBoard") {
            Json look = component("mouseLook");
            look["enabled"] = false;
            look["sensitivityX"] = 4;
            look["sensitivityY"] = 4;
            look["minimumX"] = -150;
            look["maximumX"] = 150;
            look["minimumY"] = -35;
            look["maximumY"] = 35;
            addComponent(child, look);
        }
    }
}

void addPaintShopLink(Json& garage) {
    Json* menu = findPath(garage, "Canvas/GarageMenu");
    Json* camera = findRoot(garage, "Garage Camera");
    if (!menu || !camera) {
        throw InputError("garage: the paint shop's button needs Canvas/GarageMenu and the Garage Camera");
    }
    hideReflectionLayer(*camera);
    addChild(*menu, button("buttonPaint", glm::vec3(184, -150, 0), glm::vec2(0.5f), glm::vec2(112, 52), glm::vec4(0.55f, 0.2f, 0.5f, 0.95f),
                           {"Paint", "Покраска"}, "PaintShopLink", "paintShopButton", "OnPaintClick"));

    // The jeep's figures, top left under nothing else: five rows of name, bar and value.
    Json panel = node("StatsPanel");
    panel["position"] = vec(glm::vec3(16, -16, 0));
    addComponent(panel, rect(glm::vec2(0, 1), glm::vec2(0, 1), glm::vec2(340, 150)));
    Json bg = component("Image");
    bg["color"] = vec(glm::vec4(0.06f, 0.07f, 0.08f, 0.78f));
    bg["raycastTarget"] = false;
    addComponent(panel, bg);
    Json bars = Json::array(), values = Json::array(), labels = Json::array();
    for (int i = 0; i < 5; ++i) {
        const float y = -14.0f - 27.0f * float(i);
        const std::string row = "Row" + std::to_string(i);
        Json r = node(row);
        r["position"] = vec(glm::vec3(0, y, 0));
        addComponent(r, rect(glm::vec2(0, 1), glm::vec2(0, 0.5f), glm::vec2(340, 24)));
        addChild(r, label("Name", glm::vec3(10, 0, 0), glm::vec2(0, 0.5f), glm::vec2(0, 0.5f), glm::vec2(110, 24), "", 15, "MiddleLeft",
                          glm::vec4(0.85f, 0.88f, 0.9f, 1)));
        Json track = node("Track");
        track["position"] = vec(glm::vec3(122, 0, 0));
        addComponent(track, rect(glm::vec2(0, 0.5f), glm::vec2(0, 0.5f), glm::vec2(95, 10)));
        Json ti = component("Image");
        ti["color"] = vec(glm::vec4(0.25f, 0.27f, 0.3f, 1));
        ti["raycastTarget"] = false;
        addComponent(track, ti);
        Json fill = node("Bar");
        addComponent(fill, stretch());
        Json fi = component("Image");
        fi["color"] = vec(glm::vec4(1, 0.72f, 0.15f, 1));
        fi["imageType"] = "Filled";
        fi["fillAmount"] = 0;
        fi["raycastTarget"] = false;
        addComponent(fill, fi);
        addChild(track, fill);
        addChild(r, track);
        addChild(r, label("Value", glm::vec3(-10, 0, 0), glm::vec2(1, 0.5f), glm::vec2(1, 0.5f), glm::vec2(100, 24), "", 15, "MiddleRight"));
        addChild(panel, r);
        const std::string base = "Canvas/GarageMenu/StatsPanel/" + row;
        bars.push_back(base + "/Track/Bar");
        values.push_back(base + "/Value");
        labels.push_back(base + "/Name");
    }
    addChild(*menu, panel);

    Json link = node("PaintShopLink");
    Json b = component("paintShopButton");
    b["garage"] = "GarageController";
    b["buttonPaint"] = "Canvas/GarageMenu/buttonPaint";
    b["paintLabel"] = "Canvas/GarageMenu/buttonPaint/Text";
    addComponent(link, b);
    Json s = component("showroomStats");
    s["garage"] = "GarageController";
    s["bars"] = bars;
    s["values"] = values;
    s["labels"] = labels;
    addComponent(link, s);
    garage["objects"].push_back(link);
}

void addDrivingViews(Json& landscape, const formats::LandscapeLayout& layout) {
    Json* main = findRoot(landscape, "Main Camera");
    if (!main) {
        throw InputError("landscape: the full map and mouse look need the \"Main Camera\"");
    }
    hideReflectionLayer(*main);
    addComponent(*main, component("onboardMouseLook"));

    // M: the whole landscape from above in a square in the middle of the screen, the game paused.
    const float sizeX = layout.sizeX, sizeZ = layout.sizeZ;
    // Low enough that the scene's fog leaves the ground clear, above every hill.
    const glm::vec3 centre(layout.minCorner.x + sizeX * 0.5f, 220, layout.minCorner.y + sizeZ * 0.5f);
    Json map = node("FullMapCamera");
    map["position"] = vec(centre);
    map["euler"] = vec(glm::vec3(90, 0, 0));
    Json cam = component("Camera");
    cam["enabled"] = false;
    cam["orthographic"] = true;
    cam["orthographicSize"] = num(std::max(sizeX, sizeZ) * 0.5f);
    cam["nearClipPlane"] = 1;
    cam["farClipPlane"] = 600;
    cam["depth"] = 5;
    cam["clearFlags"] = "SolidColor";
    cam["backgroundColor"] = vec(glm::vec4(0.05f, 0.06f, 0.07f, 1));
    cam["cullingMask"] = (1 << 0) | (1 << 4) | (1 << 9) | (1 << 10) | (1 << 11);
    addComponent(map, cam);
    addComponent(map, component("miniMapCameraControl"));
    landscape["objects"].push_back(map);
}

Json buildPaintShop(Content& content, Materials& materials) {
    materials.add("shop_neon", "Illumin",
                  {{"_Color", vec(glm::vec4(0.2f, 0.2f, 0.2f, 1))}, {"_IllumColor", vec(glm::vec4(1))}, {"_IllumAmount", 1.8}});
    materials.add("shop_neon2", "Illumin",
                  {{"_Color", vec(glm::vec4(0.2f, 0.2f, 0.2f, 1))}, {"_IllumColor", vec(glm::vec4(1))}, {"_IllumAmount", 1.8}});

    Json scene = Json::object();
    scene["comment"] = "Generated by rb_scenegen (tools/scenegen/paintshop.cpp): edit that, not this file.";
    Json& out = scene["objects"];
    out = Json::array();

    const glm::vec3 spot(0, 0.05f, 0);
    Json shop = node("PaintShop");
    Json ps = component("paintShopScript");
    Json cars = Json::array();
    for (int n = 1; n <= 5; ++n) {
        cars.push_back("Jeeps/carJeep" + std::to_string(n));
    }
    ps["cars"] = cars;
    ps["colors"] = "Colors";
    ps["carPicker"] = "Chase Camera";
    ps["cameras"] = "Cameras";
    ps["testDriveButton"] = "Canvas/buttonTestDrive";
    ps["paintingButton"] = "Canvas/buttonPainting";
    ps["testDriveStart"] = vec(glm::vec3(0, 0.3f, -8));
    addComponent(shop, ps);
    out.push_back(shop);

    Json jeeps = node("Jeeps");
    for (int n = 1; n <= 5; ++n) {
        Json j = node("carJeep" + std::to_string(n));
        j["template"] = "Cars/carJeep" + std::to_string(n) + "Prefab";
        j["position"] = vec(spot);
        j["euler"] = vec(glm::vec3(0, 200, 0));
        addChild(jeeps, j);
    }
    out.push_back(jeeps);

    Json booth = meshNode("Booth", "Meshes/paintshop_booth", content, materials, false);
    Json floor = node("Floor");
    Json fb = component("BoxCollider");
    fb["center"] = vec(glm::vec3(0, -0.5f, 0));
    fb["size"] = vec(glm::vec3(12, 1, 10));
    addComponent(floor, fb);
    addChild(booth, floor);
    // The test pad in front and its kerb blocks (as tall as drawn, so they stop a jeep).
    Json pad = node("TestPad");
    auto box = [&](glm::vec3 centre, glm::vec3 size) {
        Json c = component("BoxCollider");
        c["center"] = vec(centre);
        c["size"] = vec(size);
        addComponent(pad, c);
    };
    box({0, -0.5f, -12}, {17.2f, 1, 14});
    box({0, 0.35f, -19.3f}, {16, 0.7f, 0.6f});
    box({-8.3f, 0.35f, -12}, {0.6f, 0.7f, 14});
    box({8.3f, 0.35f, -12}, {0.6f, 0.7f, 14});
    addChild(booth, pad);
    out.push_back(booth);
    out.push_back(meshNode("NeonRing", "Meshes/paintshop_ring", content, materials, false));

    // The orbit's centre: the middle of the jeep.
    Json centre = node("Spot");
    centre["position"] = vec(spot + glm::vec3(0, 0.9f, 0));
    out.push_back(centre);

    Json env = node("Environment");
    Json rs = component("RenderSettings");
    rs["ambientSkyColor"] = vec(glm::vec4(0.62f, 0.63f, 0.68f, 1));
    rs["ambientGroundColor"] = vec(glm::vec4(0.4f, 0.38f, 0.36f, 1));
    rs["sun"] = "KeyLight";
    rs["skybox"] = "Materials/sky";
    addComponent(env, rs);
    out.push_back(env);
    Json key = node("KeyLight");
    const glm::vec3 keyFrom(-3, 7, -6);
    key["position"] = vec(keyFrom);
    key["euler"] = vec(lookAtEuler(keyFrom, spot));
    Json kl = component("Light");
    kl["intensity"] = 0.85;
    kl["shadows"] = "Soft";
    kl["shadowStrength"] = 0.5;
    addComponent(key, kl);
    out.push_back(key);
    int lamp = 0;
    for (float x : {-3.5f, 3.5f}) {
        Json l = node("Lamp" + std::to_string(++lamp));
        l["position"] = vec(glm::vec3(x, 4.2f, 0.5f));
        Json pl = component("Light");
        pl["lightType"] = "Point";
        pl["color"] = vec(glm::vec4(1, 0.96f, 0.9f, 1));
        pl["intensity"] = 0.9;
        pl["range"] = 11;
        addComponent(l, pl);
        out.push_back(l);
    }

    // Three cameras, C switching: the orbit (right button held to turn it, the wheel to zoom), a
    // fixed front three-quarter view and a chase view from behind the chosen jeep.
    auto camera = [&](const std::string& name, glm::vec3 at, bool on) {
        Json n = node(name);
        n["position"] = vec(at);
        n["euler"] = vec(lookAtEuler(at, spot + glm::vec3(0, 0.7f, 0)));
        Json c = component("Camera");
        c["enabled"] = on;
        c["fieldOfView"] = 45;
        c["nearClipPlane"] = 0.1;
        c["farClipPlane"] = 60;
        c["clearFlags"] = "Skybox"; // the sky shows through the booth's opening
        c["cullingMask"] = ~((1 << kMinimapLayer) | (1 << kReflectionLayer));
        addComponent(n, c);
        return n;
    };
    Json orbit = camera("Orbit Camera", glm::vec3(3.2f, 2.4f, -6.0f), true);
    orbit["tag"] = "MainCamera";
    Json mo = component("MouseOrbitImproved");
    mo["enabled"] = false;
    mo["target"] = "Spot";
    mo["distance"] = 7;
    mo["distanceMin"] = 3.5;
    mo["distanceMax"] = 11;
    mo["yMinLimit"] = 2;
    mo["yMaxLimit"] = 70;
    mo["xSpeed"] = 30;
    mo["ySpeed"] = 60;
    addComponent(orbit, mo);
    out.push_back(orbit);
    out.push_back(camera("Studio Camera", glm::vec3(-4.2f, 1.6f, -3.4f), false));
    Json chase = camera("Chase Camera", glm::vec3(0, 2, 6), false);
    (*findComponent(chase, "Camera"))["farClipPlane"] = 400; // out on the pad, the sky far off
    Json follow = component("followTargetCar");
    follow["target"] = "Jeeps/carJeep1"; // the jeep the shop shows when none was ever chosen
    follow["distance"] = 6.5;
    follow["height"] = 2.6;
    addComponent(chase, follow);
    // Once a jeep has been chosen, the chase view trails it: the shop's controller hands this the
    // index it shows (the stored one, or the first when the stored one is not among the five).
    Json pick = component("selectCarScript");
    pick["cars"] = cars;
    pick["camera"] = "Chase Camera";
    addComponent(chase, pick);
    out.push_back(chase);
    Json switcher = node("Cameras");
    Json cc = component("cameraControl");
    cc["cameras"] = Json::array({"Orbit Camera", "Studio Camera", "Chase Camera"});
    cc["typeLabels"] = Json::array({"orbit", "studio", "chase"});
    addComponent(switcher, cc);
    out.push_back(switcher);

    // The colour changer on the chosen jeep's paint (the controller hands it over) and the neon.
    Json colors = node("Colors");
    Json ch = component("ChangeColors");
    ch["orbitCam"] = "Orbit Camera";
    ch["illumMat"] = "Materials/shop_neon";
    ch["illumMat2"] = "Materials/shop_neon2";
    ch["defColor"] = vec(glm::vec4(1, 1, 1, 1));
    for (size_t i = 0; i < kGlowCycle.size(); ++i) {
        ch["color" + std::to_string(i + 1)] = vec(kGlowCycle[i]);
    }
    for (size_t i = 0; i < kShopPaints.size(); ++i) {
        ch["front" + std::to_string(i + 2)] = vec(kShopPaints[i].front);
        ch["back" + std::to_string(i + 2)] = vec(kShopPaints[i].back);
    }
    addComponent(colors, ch);
    out.push_back(colors);

    Json canvas = uiCanvas();
    addChild(canvas, button("buttonBack", glm::vec3(-90, -40, 0), glm::vec2(1, 1), glm::vec2(150, 48), glm::vec4(0.15f, 0.16f, 0.18f, 0.92f),
                            {"Back", "Назад"}, "PaintShop", "paintShopScript", "OnBackClick"));
    addChild(canvas, button("buttonTestDrive", glm::vec3(-90, -100, 0), glm::vec2(1, 1), glm::vec2(150, 48), glm::vec4(0.2f, 0.45f, 0.25f, 0.92f),
                            {"Test drive", "Тест-драйв"}, "PaintShop", "paintShopScript", "OnTestDriveClick"));
    Json painting = button("buttonPainting", glm::vec3(-90, -100, 0), glm::vec2(1, 1), glm::vec2(150, 48), glm::vec4(0.55f, 0.2f, 0.5f, 0.95f),
                           {"Back to paint", "К покраске"}, "PaintShop", "paintShopScript", "OnPaintingClick");
    painting["active"] = false;
    addChild(canvas, painting);
    // The title and the hint sit over whatever the camera shows (white booth walls, the sky, the ring on
    // the floor): white text on a dark band reads over all of them.
    addChild(canvas, onDarkBand(translatedLabel("Title", glm::vec3(0, -24, 0), glm::vec2(0.5f, 1), glm::vec2(260, 40), {"Paint shop", "Покрасочная"},
                                                28, "MiddleCenter", glm::vec4(1))));
    addChild(canvas, onDarkBand(translatedLabel("CameraHint", glm::vec3(-16, 16, 0), glm::vec2(1, 0), glm::vec2(180, 28),
                                                {"C: next camera", "C: другая камера"}, 16, "MiddleCenter", glm::vec4(1))));
    out.push_back(canvas);
    return scene;
}

} // namespace rb::scenegen
