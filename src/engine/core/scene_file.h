// Scene and template files (JSON) turned into objects: create every object and component first,
// then set fields (so references resolve), then run creation hooks in dispatch order.
#pragma once

#include "platform/registry.h"
#include "platform/scene.h"

#include <functional>
#include <string>
#include <vector>

namespace rb {

class EngineCore;

class ObjectBuilder : public FieldContext {
public:
    // `templateRoot`: references inside a template resolve below its root, not the whole scene.
    ObjectBuilder(EngineCore& engine, std::string file, bool isTemplate);

    // Creates the object tree of one JSON object node (and its children) under `parent`.
    GameObject& create(const Json& node, Transform* parent, const std::string& where);
    // Sets every recorded field; call once all objects of the file exist.
    void applyFields();
    const std::vector<GameObject*>& built() const { return built_; }

    GameObject* findObject(std::string_view path) const override;
    Engine& engine() const override;

private:
    struct PendingFields {
        Component* component;
        const Json* node;
        std::string where;
    };
    EngineCore& engine_;
    std::string file_;
    bool isTemplate_;
    GameObject* root_ = nullptr;
    std::vector<GameObject*> built_;
    std::vector<PendingFields> pending_;
    std::vector<std::shared_ptr<const Json>> keepAlive_;
};

// Every template path named by "template" keys in a scene or template file, for preloading.
void collectTemplatePaths(const Json& node, std::vector<std::string>& out);

} // namespace rb
