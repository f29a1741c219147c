// Scene and template files: fields, references, templates, and one clear error for bad content.
#include "support/test_engine.h"

#include "platform/ui.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {
// Has one member for each kind of value the tests put in a file: int, float, string, list, object
// reference, component reference and vector, plus handlers with and without an argument for button
// clicks.
class Holder : public Component {
public:
    int count = 3;
    float speed = 1.5f;
    std::string label = "x";
    std::vector<std::string> texts;
    // Written in the file as an object path such as "ui/Fuel". Inside a template "." stands for
    // the template's root.
    Ref<GameObject> target;
    // The file gives an object path here too, and the loader looks up the Text on that object. An
    // object without one is refused with "has no component".
    Ref<Text> text;
    Vec3 offset{0};
    void Poke() { ++count; }
    void Add(int n) { count += n; }
};

void registerHolder() {
    static bool done = [] {
        // The names given here are the keys a scene file may use. Any other key in a Holder is an
        // error, which is what the misspelt "cuont" case relies on.
        TypeRegistry::instance()
            .add<Holder>("Holder")
            .field("count", &Holder::count)
            .field("speed", &Holder::speed)
            .field("label", &Holder::label)
            .field("texts", &Holder::texts)
            .field("target", &Holder::target)
            .field("text", &Holder::text)
            .field("offset", &Holder::offset)
            .handler("Poke", &Holder::Poke)
            .handler("Add", &Holder::Add);
        return true;
    }();
    (void)done;
}

struct SceneFileTest : ::testing::Test {
    void SetUp() override {
        registerHolder();
        assets.write("scenes/build.json", R"({"scenes": ["main"]})");
        // Both references are relative to the template's own root: "Label" is its child and "."
        // the root itself. That lets every copy point at its own objects wherever it is placed.
        assets.write("Resources/Cars/box.json", R"({"name": "box", "tag": "Player", "children": [
            {"name": "Label", "components": [{"type": "Text", "text": "hi"}]}],
            "components": [{"type": "Holder", "text": "Label", "target": "."}]})");
    }
    // Loads the given JSON as scene "main" in a fresh engine and returns the error text, or an
    // empty string when the load succeeds. Only ContentError is caught, so any other exception
    // fails the calling test. Template files written earlier in the same test stay available,
    // while main.json is overwritten by each call.
    std::string loadError(const std::string& sceneJson) {
        assets.write("scenes/main.json", sceneJson);
        test::TestEngine t(assets);
        try {
            t.engine->loadNow("main");
        } catch (const ContentError& e) {
            return e.what();
        }
        return "";
    }
    test::TempAssets assets;
};
} // namespace

TEST_F(SceneFileTest, FieldsReferencesAndTemplates) {
    // "h" refers to "ui/Fuel" twice, once as an object and once as the Text on it. "placed" gives
    // its own name and position on top of the template's, and "btn" binds its click to Add on "h"
    // with the argument 5.
    assets.write("scenes/main.json", R"({"objects": [
        {"name": "ui", "children": [{"name": "Fuel", "components": [{"type": "Text", "text": "57.2"}]}]},
        {"name": "h", "position": [1, 2, 3], "euler": [0, 90, 0], "components": [{"type": "Holder", "count": 7, "speed": 2,
          "label": "Привет", "texts": ["a", "b"], "target": "ui/Fuel", "text": "ui/Fuel", "offset": [1, 0, 0]}]},
        {"name": "placed", "template": "Cars/box", "position": [5, 0, 0]},
        {"name": "btn", "components": [{"type": "Button", "onClick": [{"target": "h", "component": "Holder", "handler": "Add", "arg": 5}]}]}
    ]})");
    test::TestEngine t(assets);
    t.engine->loadNow("main");
    Scene& s = t.engine->scene();
    auto* h = s.findPath("h")->getComponent<Holder>();
    EXPECT_EQ(h->count, 7);
    EXPECT_EQ(h->label, "Привет");
    EXPECT_EQ(h->texts, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(h->text->text, "57.2");
    EXPECT_EQ(h->target->path(), "ui/Fuel");
    // A yaw of 90 degrees turns forward from +Z to +X, so this shows that "euler" is read in
    // degrees.
    EXPECT_NEAR(s.findPath("h")->transform().forward().x, 1, 1e-5f);

    // Found under the name from the scene, not the template's own name "box". The tag, which the
    // scene does not give, still comes from the template.
    GameObject* placed = s.findPath("placed");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->tag(), "Player");
    EXPECT_EQ(placed->transform().position(), Vec3(5, 0, 0));
    auto* ph = placed->getComponent<Holder>();
    EXPECT_EQ(ph->target.get(), placed); // "." inside a template is its root
    EXPECT_EQ(ph->text->gameObject().name(), "Label");

    // Instantiating twice gives independent objects whose references stay inside each copy.
    auto tpl = t.engine->resources().load("Cars/box");
    GameObject& second = t.engine->resources().instantiate(*tpl, {0, 1, 0}, quatFromEuler({0, 45, 0}));
    // The copy's "." must resolve to this copy, not to "placed" or to the loaded template.
    EXPECT_EQ(second.getComponent<Holder>()->target.get(), &second);
    EXPECT_NEAR(second.transform().eulerAngles().y, 45, 1e-3f);

    s.findPath("btn")->getComponent<Button>()->click();
    // The file set 7 and the click added 5. The bound argument reached the handler on the same
    // Holder that h points to.
    EXPECT_EQ(h->count, 12);
}

TEST_F(SceneFileTest, BadContentNamesFileObjectAndField) {
    // Each scene has a single mistake, so the expected text shows which check caught it. The
    // Button cases fail during the load: a handler's target, component and argument type are
    // checked there, before any click.
    struct Case {
        const char* scene;
        const char* mustMention;
    } cases[] = {
        {R"({"objects": [{"name": "h", "components": [{"type": "Nope"}]}]})", "unknown component type 'Nope'"},
        {R"({"objects": [{"name": "h", "components": [{"type": "Holder", "cuont": 1}]}]})", "unknown field 'cuont'"},
        {R"({"objects": [{"name": "h", "components": [{"type": "Holder", "count": "many"}]}]})", "field 'count': expected an int"},
        {R"({"objects": [{"name": "h", "components": [{"type": "Holder", "offset": [1, 2]}]}]})", "field 'offset'"},
        {R"({"objects": [{"name": "h", "components": [{"type": "Holder", "target": "missing"}]}]})", "no object 'missing'"},
        {R"({"objects": [{"name": "h", "components": [{"type": "Holder", "text": "h"}]}]})", "has no component"},
        {R"({"objects": [{"name": "h", "template": "Cars/none"}]})", "Cars/none"},
        {R"({"objects": [{"name": "h", "colour": 1}]})", "unknown key 'colour'"},
        {R"({"objects": [{"name": "b", "components": [{"type": "Button", "onClick": [{"target": "b", "component": "Holder", "handler": "Poke"}]}]}]})",
         "has no component Holder"},
        {R"({"objects": [{"name": "h", "components": [{"type": "Holder"}, {"type": "Button", "onClick": [{"target": "h", "component": "Holder", "handler": "Add", "arg": "x"}]}]}]})",
         "expects an int"},
        {R"({"objects": [)", "not valid JSON"},
        // Numbers past a double's range are a JSON error too, not an abort.
        {R"({"objects": [{"name": "h", "position": [1e400, 0, 0]}]})", "not valid JSON"},
        {R"({"objects": [{"name": "h", "components": [{"type": "Holder", "speed": -1e400}]}]})", "not valid JSON"},
        {"{\"objects\": [{\"name\": \"h\"}]} trailing", "not valid JSON"},
        {R"({"things": []})", "expected {\"objects\""},
    };
    for (const auto& c : cases) {
        std::string err = loadError(c.scene);
        // Whatever the mistake, the message must also name the file it was found in.
        EXPECT_NE(err.find("main.json"), std::string::npos) << c.scene << " -> " << err;
        EXPECT_NE(err.find(c.mustMention), std::string::npos) << c.scene << " -> " << err;
    }
}

// A template read in the middle of a scene names the template's own file.
TEST_F(SceneFileTest, BadJsonInATemplateNamesTheTemplate) {
    // 1e999 is past a double's largest value of about 1.8e308, so reading the JSON text fails
    // before "scale" is looked at as a field.
    assets.write("Resources/Cars/huge.json", R"({"name": "huge", "scale": 1e999})");
    std::string err = loadError(R"({"objects": [{"name": "h", "template": "Cars/huge"}]})");
    EXPECT_NE(err.find("huge.json"), std::string::npos) << err;
    EXPECT_NE(err.find("not valid JSON"), std::string::npos) << err;
}

namespace {
// `depth` objects, each the only child of the one before, innermost holding `inner`.
std::string nested(int depth, const std::string& inner = "") {
    std::string s;
    // Opens depth objects, then closes as many after inner. For example, nested(2, X) gives
    // {"name": "n", "children": [{"name": "n", "children": [X]}]}. A depth of 0 returns inner
    // alone.
    for (int i = 0; i < depth; ++i) s += R"({"name": "n", "children": [)";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "]}";
    return s;
}
} // namespace

// Templates that include each other, and nesting deep enough to run out of stack, are refused
// with a message; repeated (not cyclic) use of a template still loads.
TEST_F(SceneFileTest, IncludeCyclesAndDeepNestingAreRefused) {
    // The first template includes itself directly. The next two include each other, with b
    // reaching a through the plain child "x", so the cycle must be noticed through ordinary
    // objects too.
    assets.write("Resources/Loop/self.json", R"({"name": "self", "children": [{"template": "Loop/self"}]})");
    assets.write("Resources/Loop/a.json", R"({"name": "a", "children": [{"template": "Loop/b"}]})");
    assets.write("Resources/Loop/b.json", R"({"name": "b", "children": [{"name": "x", "children": [{"template": "Loop/a"}]}]})");
    assets.write("Resources/Deep/tall.json", nested(300));
    assets.write("Resources/Deep/half.json", nested(150));
    // 150 levels of its own around a template of 150 make 300. Neither file passes the limit of
    // 256 alone, so the depth has to be counted on through an include rather than restarted for
    // each template.
    assets.write("Resources/Deep/halfOnHalf.json", nested(150, R"({"template": "Deep/half"})"));
    // The cycle messages list the chain from the first template to the repeated one, so starting
    // from a or from b gives a different text. The last case adds 200 levels in the scene to 150
    // in the template, 350 together.
    struct Case {
        std::string scene;
        const char* mustMention;
    } cases[] = {
        {R"({"objects": [{"template": "Loop/self"}]})", "template includes itself: Loop/self -> Loop/self"},
        {R"({"objects": [{"template": "Loop/a"}]})", "template includes itself: Loop/a -> Loop/b -> Loop/a"},
        {R"({"objects": [{"template": "Loop/b"}]})", "template includes itself: Loop/b -> Loop/a -> Loop/b"},
        {R"({"objects": [)" + nested(200000) + "]}", "nested more than 256 deep"},
        {R"({"objects": [{"template": "Deep/tall"}]})", "nested more than 256 deep"},
        {R"({"objects": [{"template": "Deep/halfOnHalf"}]})", "nested more than 256 deep"},
        {R"({"objects": [)" + nested(200, R"({"template": "Deep/half"})") + "]}", "nested more than 256 deep"},
    };
    for (const auto& c : cases) {
        std::string err = loadError(c.scene);
        // Both texts are cut short because a scene with 200000 levels would flood the failure
        // output.
        EXPECT_NE(err.find(c.mustMention), std::string::npos) << c.scene.substr(0, 80) << " -> " << err.substr(0, 300);
    }

    // The same template twice, one inside another's copy of a third, and 250 levels are all fine.
    assets.write("Resources/Twice/pair.json", R"({"name": "pair", "children": [{"template": "Cars/box"}, {"template": "Cars/box"}]})");
    // An empty string means the load succeeded. Using a template again after its first copy is
    // complete is no cycle; only a template met again inside itself is.
    EXPECT_EQ(loadError(R"({"objects": [{"template": "Twice/pair"}, {"template": "Twice/pair"}, {"template": "Deep/half"}]})"), "");
    // 250 levels stay under the limit of 256.
    EXPECT_EQ(loadError(R"({"objects": [)" + nested(250) + "]}"), "");
}

// A background load preloads every template a scene names; cycles and depth must not hang or
// overflow the worker either, and the load reports the error instead of never arriving.
TEST_F(SceneFileTest, BackgroundLoadOfCyclicOrDeepSceneReportsTheError) {
    assets.write("Resources/Loop/self.json", R"({"name": "self", "children": [{"template": "Loop/self"}]})");
    // Three ways to fail: a template cycle, nesting far past the limit, and JSON that breaks off
    // in the middle.
    for (const std::string& scene :
         {std::string(R"({"objects": [{"template": "Loop/self"}]})"), R"({"objects": [)" + nested(200000) + "]}", std::string(R"({"objects": [)")}) {
        assets.write("scenes/main.json", scene);
        test::TestEngine t(assets);
        // Starting the load must not throw: an exception here would be outside EXPECT_THROW and
        // fail the test.
        t.engine->loadSceneAsync("main").setAllowSceneActivation(true);
        // The error comes out of the frame loop on the calling thread, where the game can handle
        // it, and must do so within five frames.
        EXPECT_THROW(t.frames(5), ContentError) << scene.substr(0, 60);
    }
}

namespace {
// The defaults lie inside the ranges registered below, and the console cases later compare against
// them to show that nothing was written.
class Ranged : public Component {
public:
    float mass = 1500;
    int slot = 2;
    std::vector<float> weights{0.5f};
    Vec3 aim{0};
};
void registerRanged() {
    static bool done = [] {
        // Each range call applies to the field named just before it, so the order of this chain
        // matters. For a list the range holds for each element, which is why 1.5 in "weights" is
        // reported with its index [1].
        TypeRegistry::instance()
            .add<Ranged>("Ranged")
            .field("mass", &Ranged::mass)
            .range(0.01, 1e6)
            .field("slot", &Ranged::slot)
            .range(0, 9)
            .field("weights", &Ranged::weights)
            .range(0, 1)
            .field("aim", &Ranged::aim); // no declared range: any finite float
        return true;
    }();
    (void)done;
}
} // namespace

// Numbers outside what a field holds are refused with the field's name, in files and on the
// console alike; a refused console value leaves the field as it was.
TEST_F(SceneFileTest, NumbersOutsideTheirFieldsRangeAreRefused) {
    // The fixture registers only Holder, so Ranged has to be added before the first load that
    // names it.
    registerRanged();
    // The integer cases need the check before the value is narrowed. 4294967297 is 2^32 + 1 and
    // would wrap to 1 in 32 bits, a valid slot. Likewise 1e39 fits a double but passes a float's
    // largest value of about 3.4e38, so it must be refused before it turns into infinity.
    struct Case {
        const char* component;
        const char* mustMention;
    } cases[] = {
        {R"("type": "Ranged", "mass": 0)", "field 'mass': 0 is outside the field's range 0.01 .. 1000000"},
        {R"("type": "Ranged", "mass": -5)", "field 'mass': -5 is outside"},
        {R"("type": "Ranged", "mass": 1e39)", "field 'mass': 1e+39 is too large for a float"},
        {R"("type": "Ranged", "slot": 10)", "field 'slot': 10 is outside the field's range 0 .. 9"},
        {R"("type": "Ranged", "slot": 4294967297)", "field 'slot': 4294967297 is out of the int range"},
        {R"("type": "Ranged", "slot": -4294967297)", "field 'slot': -4294967297 is out of the int range"},
        {R"("type": "Ranged", "slot": 1e10)", "field 'slot': 10000000000 is out of the int range"},
        {R"("type": "Ranged", "weights": [0.5, 1.5])", "field 'weights': [1]: 1.5 is outside"},
        {R"("type": "Ranged", "aim": [0, 1e39, 0])", "field 'aim': 1e+39 is too large for a float"},
        {R"("type": "Holder", "count": 4294967297)", "field 'count': 4294967297 is out of the int range"},
        {R"("type": "Holder", "speed": 3.5e38)", "field 'speed': 3.5e+38 is too large for a float"},
        {R"("type": "Transform", "position": [0, -2e6, 0])", "field 'position': -2000000 is outside"},
    };
    for (const auto& c : cases) {
        // Wraps the case's keys in a single component of object "h".
        std::string err = loadError(std::string(R"({"objects": [{"name": "h", "components": [{)") + c.component + "}]}]}");
        EXPECT_NE(err.find("main.json"), std::string::npos) << c.component << " -> " << err;
        EXPECT_NE(err.find(c.mustMention), std::string::npos) << c.component << " -> " << err;
    }
    // These keys belong to the object itself, not to a component, so the message must name the
    // object. 1000001 is one past the position bound that loads below, and 4294967296 is 2^32,
    // which would wrap to layer 0.
    for (const char* node : {R"("position": [1e308, 0, 0])", R"("position": [0, 0, 1000001])", R"("euler": [0, 1e39, 0])", R"("scale": 1e5)",
                             R"("layer": 4294967296)"}) {
        std::string err = loadError(std::string(R"({"objects": [{"name": "spawn", )") + node + "}]}");
        EXPECT_NE(err.find("'spawn'"), std::string::npos) << node << " -> " << err;
        // The keys run into different checks, so any of the four wordings will do.
        EXPECT_TRUE(err.find("outside") != std::string::npos || err.find("too large") != std::string::npos ||
                    err.find("layer must be") != std::string::npos || err.find("out of the int range") != std::string::npos)
            << node << " -> " << err;
    }
    // Scene settings go through a range check of their own: a fixed step of 0 could not advance
    // physics time.
    EXPECT_NE(loadError(R"({"settings": {"fixedDeltaTime": 0}, "objects": []})").find("fixedDeltaTime: 0 is outside"), std::string::npos);

    // Within range, and the bounds themselves, load.
    EXPECT_EQ(loadError(R"({"objects": [{"name": "h", "position": [1000000, 0, -1000000], "components": [
        {"type": "Ranged", "mass": 0.01, "slot": 9, "weights": [0, 1], "aim": [1e30, 0, 0]}]}]})"),
              "");

    // The last loadError left its own scene in main.json, so a plain one with default values is
    // written for the console cases.
    assets.write("scenes/main.json", R"({"objects": [{"name": "h", "components": [{"type": "Ranged"}]}]})");
    test::TestEngine t(assets);
    t.engine->loadNow("main");
    // The same limits reached through text typed on the console. nan and inf can be written here
    // although JSON has no such numbers, so they need a refusal of their own, also inside a
    // vector.
    struct ConsoleCase {
        const char* line;
        const char* mustMention;
    } lines[] = {
        {"set h Ranged mass nan", "mass: expected a finite number"},
        {"set h Ranged mass inf", "mass: expected a finite number"},
        {"set h Ranged mass -1", "mass: -1 is outside"},
        {"set h Ranged slot 4294967297", "slot: 4294967297 is out of the int range"},
        {"set h Ranged aim (0, nan, 0)", "aim: expected"},
        {"set h Transform position (1e308, 0, 0)", "position: 1e+308 is too large for a float"},
        {"set h Transform position (2000000, 0, 0)", "position: 2000000 is outside"},
    };
    for (const auto& l : lines) {
        // Clears the output of the line before, so that the expected text can only come from this
        // command.
        t.out.str("");
        // The console answers a refused value with status 2 instead of throwing.
        EXPECT_EQ(t.console(l.line), 2) << l.line;
        EXPECT_NE(t.out.str().find(l.mustMention), std::string::npos) << l.line << " -> " << t.out.str();
    }
    // Checked after all the refused commands: one that had stored its value before failing would
    // show up here.
    auto* r = t.engine->scene().findPath("h")->getComponent<Ranged>();
    EXPECT_EQ(r->mass, 1500);
    EXPECT_EQ(r->slot, 2);
    EXPECT_EQ(r->aim, Vec3(0));
    EXPECT_EQ(t.engine->scene().findPath("h")->transform().position(), Vec3(0));
}
