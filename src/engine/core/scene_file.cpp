// Scene and template files: object nodes, component nodes and their fields, with errors that
// name the file, the object and the field.
#include "engine/core/scene_file.h"

#include "engine/core/engine_core.h"
#include "engine/core/scene_runtime.h"

#include <set>

namespace rb {

namespace {
// create() rejects any key not listed here, so a misspelt key is an error instead of being
// ignored. A new node key has to be added to this set as well.
const std::set<std::string, std::less<>> kObjectKeys = {"name",  "tag",        "layer",    "active",   "position", "euler",
                                                        "scale", "components", "children", "template", "comment"};

// Context for reading plain values such as vectors and bools, before all objects of the file
// exist. Object lookups through it find nothing.
struct NullContext : FieldContext {
    Engine& e;
    explicit NullContext(Engine& en) : e(en) {}
    GameObject* findObject(std::string_view) const override { return nullptr; }
    Engine& engine() const override { return e; }
};

// A node's position, euler angles or scale, within the placement bounds.
Vec3 placement(const Json& j, const char* what, double extent, const FieldContext& ctx) {
    // Reads the vector and checks it against -extent to extent. Errors get the key's name in
    // front, as in "position: ...", and create() then adds the file and object.
    try {
        Vec3 v;
        FieldCodec<Vec3>::read(j, v, ctx);
        detail::checkRange(v, FieldRange{-extent, extent});
        return v;
    } catch (const ContentError& e) {
        throw ContentError(std::string(what) + ": " + e.what());
    }
}

// Accepts a whole number from 0 to 31 or one of the names below. Layers without a name, such as 3,
// can only be given by number; a fraction like 8.0 or an unknown name ends in the error at the
// bottom.
int layerFromJson(const Json& j) {
    if (j.is_number_integer()) {
        int l = detail::checkedInt(j);
        if (l < 0 || l > 31) throw ContentError("layer must be 0..31");
        return l;
    }
    if (j.is_string()) {
        static const std::map<std::string, int, std::less<>> names = {{"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4},
                                                                      {"UI", 5},      {"Car", 8},           {"Terrain", 9},        {"Minimap", 10},
                                                                      {"Props", 11},  {"Trigger", 12},      {"Reflection", 13}};
        auto it = names.find(j.get<std::string>());
        if (it != names.end()) return it->second;
    }
    throw ContentError("layer must be 0..31 or a layer name");
}
} // namespace

namespace {
// Walks "children" and "objects" arrays and notes the template path of each node before those of
// its children. A path used twice is listed twice, and the named templates themselves are not
// opened.
void collectTemplatePaths(const Json& node, std::vector<std::string>& out, int depth) {
    // Deeper content is refused when it is built; preloading just stops there.
    if (!node.is_object() || depth > EngineCore::kMaxNesting) return;
    if (auto it = node.find("template"); it != node.end() && it->is_string()) out.push_back(it->get<std::string>());
    for (const char* key : {"children", "objects"})
        if (auto it = node.find(key); it != node.end() && it->is_array())
            for (const auto& c : *it) collectTemplatePaths(c, out, depth + 1);
}
} // namespace

void collectTemplatePaths(const Json& node, std::vector<std::string>& out) { collectTemplatePaths(node, out, 0); }

ObjectBuilder::ObjectBuilder(EngineCore& engine, std::string file, bool isTemplate)
    : engine_(engine), file_(std::move(file)), isTemplate_(isTemplate) {}

Engine& ObjectBuilder::engine() const { return engine_; }

// Inside a template the search stays below its root; an empty path, "." or the root's name gives
// the root itself. With a root "Car", the path "Car/Body" is first tried as it stands, then as
// "Body". In a scene file the whole scene is searched.
GameObject* ObjectBuilder::findObject(std::string_view path) const {
    if (isTemplate_) {
        if (!root_) return nullptr;
        if (path == "." || path.empty() || path == root_->name()) return root_;
        if (Transform* t = root_->transform().find(path)) return &t->gameObject();
        // A path may also start with the root's own name.
        const std::string prefix = root_->name() + "/";
        if (path.substr(0, prefix.size()) == prefix)
            if (Transform* t = root_->transform().find(path.substr(prefix.size()))) return &t->gameObject();
        return nullptr;
    }
    return engine_.scene().findPath(path);
}

// Builds one node and then its children, but only records component fields, since a field may
// refer to an object that comes later in the file. The JSON must stay alive until applyFields()
// has run, because the records point into it.
GameObject& ObjectBuilder::create(const Json& node, Transform* parent, const std::string& where) {
    if (!node.is_object()) throw ContentError(file_ + ": " + where + ": expected an object node");
    // The depth is counted in the engine, not in this builder, so it is shared by every builder
    // that works on the same engine.
    if (engine_.buildDepth_ >= EngineCore::kMaxNesting)
        throw ContentError(file_ + ": " + where + ": objects nested more than " + std::to_string(EngineCore::kMaxNesting) +
                           " deep (templates included)");
    ++engine_.buildDepth_;
    // Lowers the depth on each way out, including a thrown ContentError, so a failed build does
    // not use up levels for the next one.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{engine_.buildDepth_};
    if (node.contains("name") && !node["name"].is_string()) throw ContentError(file_ + ": " + where + ": name: expected a string");
    const std::string name = node.value("name", std::string("GameObject"));
    // The location grows with each level, for example "root 'Car'/children[2] 'Wheel'", so an
    // error leads straight to the node.
    const std::string here = where + " '" + name + "'";
    for (auto it = node.begin(); it != node.end(); ++it)
        if (!kObjectKeys.count(it.key())) throw ContentError(file_ + ": " + here + ": unknown key '" + it.key() + "'");

    NullContext plain(engine_);
    GameObject* obj = nullptr;
    try {
        if (auto t = node.find("template"); t != node.end()) {
            if (!t->is_string()) throw ContentError("template: expected a resource path");
            auto tpl = engine_.load(t->get<std::string>());
            GameObject& inst = engine_.instantiate(*tpl, Vec3(0), Quat(1, 0, 0, 0), parent);
            obj = &inst;
            // The instance is renamed only when the node itself gives a name; the fallback
            // "GameObject" must not replace the template's own.
            if (node.contains("name")) obj->setName(name);
        } else {
            obj = &engine_.scene().createObject(name, parent);
        }
        // The first object made becomes the root that findObject() searches from. It is set before
        // any children are created.
        if (!root_) root_ = obj;
        built_.push_back(obj);
        if (node.contains("tag")) {
            if (!node["tag"].is_string()) throw ContentError("tag: expected a string");
            obj->setTag(node["tag"].get<std::string>());
        }
        if (node.contains("layer")) obj->setLayer(layerFromJson(node["layer"]));
        Transform& tr = obj->transform();
        if (node.contains("position")) {
            tr.setLocalPosition(placement(node["position"], "position", kWorldExtent, plain));
        }
        if (node.contains("euler")) {
            tr.setLocalEulerAngles(placement(node["euler"], "euler", kAngleExtent, plain));
        }
        if (node.contains("scale")) {
            const Json& j = node["scale"];
            // A single number scales all axes alike: 2 is read as [2, 2, 2].
            tr.setLocalScale(j.is_number() ? placement(Json::array({j, j, j}), "scale", kScaleExtent, plain)
                                           : placement(j, "scale", kScaleExtent, plain));
        }
        // Applied before the components below are added, so in an open batch the object is already
        // inactive when SceneRuntime::endBatch() picks whose components to wake.
        if (node.contains("active")) {
            bool a = true;
            FieldCodec<bool>::read(node["active"], a, plain);
            obj->setActive(a);
        }
    } catch (const ContentError& e) {
        const std::string msg = e.what();
        // A message that already begins with this file's name, or mentions a .json file as one
        // from a nested template may, carries its own location and is passed on unchanged.
        if (msg.rfind(file_, 0) == 0 || msg.find(".json") != std::string::npos) throw;
        throw ContentError(file_ + ": " + here + ": " + msg);
    }

    if (auto comps = node.find("components"); comps != node.end()) {
        if (!comps->is_array()) throw ContentError(file_ + ": " + here + ": components: expected an array");
        for (size_t i = 0; i < comps->size(); ++i) {
            const Json& c = (*comps)[i];
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                throw ContentError(file_ + ": " + here + ": components[" + std::to_string(i) + "]: expected {\"type\": ...}");
            const std::string typeName = c["type"].get<std::string>();
            const ComponentType* type = TypeRegistry::instance().find(typeName);
            if (!type) throw ContentError(file_ + ": " + here + ": unknown component type '" + typeName + "'");
            Component* comp = nullptr;
            // createObject() has already attached a Transform, so an entry of this type sets
            // fields on the existing one instead of adding a second.
            if (typeName == "Transform") comp = &obj->transform();
            else comp = &obj->addComponent(*type);
            pending_.push_back({comp, &c, here + " " + typeName});
        }
    }
    if (auto kids = node.find("children"); kids != node.end()) {
        if (!kids->is_array()) throw ContentError(file_ + ": " + here + ": children: expected an array");
        // Children come after this node's own components, and each call appends to the same
        // pending_ list, so fields are later applied parent first.
        for (size_t i = 0; i < kids->size(); ++i) create((*kids)[i], &obj->transform(), here + "/children[" + std::to_string(i) + "]");
    }
    return *obj;
}

// Sets the fields recorded by create(), in the order they were recorded. The builder passes itself
// as the context, so object references go through its findObject() and can reach any object built
// so far.
void ObjectBuilder::applyFields() {
    for (const auto& p : pending_) {
        const ComponentType& type = p.component->type();
        for (auto it = p.node->begin(); it != p.node->end(); ++it) {
            const std::string& key = it.key();
            if (key == "type" || key == "comment") continue;
            // "enabled" belongs to every component rather than to a type's field table, so it is
            // handled before the lookup that rejects unknown keys.
            if (key == "enabled") {
                if (!it->is_boolean()) throw ContentError(file_ + ": " + p.where + ": field 'enabled': expected a bool");
                p.component->setEnabled(it->get<bool>());
                continue;
            }
            const FieldInfo* f = type.field(key);
            if (!f) throw ContentError(file_ + ": " + p.where + ": unknown field '" + key + "'");
            try {
                f->read(*p.component, *it, *this);
            } catch (const ContentError& e) {
                // Both kinds of failure, bad content and an error from the JSON library, leave as
                // a ContentError naming the file, object, component and field.
                throw ContentError(file_ + ": " + p.where + ": field '" + key + "': " + e.what());
            } catch (const nlohmann::json::exception& e) {
                throw ContentError(file_ + ": " + p.where + ": field '" + key + "': " + e.what());
            }
        }
    }
    pending_.clear();
}

} // namespace rb
