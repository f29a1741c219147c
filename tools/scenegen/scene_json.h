// Scene-file JSON for the scene generator: node and component builders, a compact readable writer,
// and a reader for hand-written inputs whose every error names the file and the field.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

namespace rb::scenegen {

// Insertion-ordered, so "name" comes before "components" and the base files keep their order.
using Json = nlohmann::ordered_json;

// A missing or malformed input; the message starts with the file and names the field.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// [Output] building nodes
// ---------------------------------------------------------------------------------------------

// Rounded to millimetres (and to 1e-3 of a degree): short lines, the same bytes on every run.
double tidy(double v);
// A tidied number for a scene file: whole values are written as integers ("6000", not "6000.0").
Json num(double v);
Json vec(glm::vec2 v);
Json vec(glm::vec3 v);
Json vec(glm::vec4 v);

Json node(const std::string& name);
Json component(const std::string& type);
Json& addComponent(Json& node, Json component);
Json& addChild(Json& node, Json child);
// The node's first component of a type, or null.
Json* findComponent(Json& node, const std::string& type);
// The root node with this name in a scene's "objects", or null.
Json* findRoot(Json& scene, const std::string& name);
// A node by slash path from the scene's roots ("Canvas/HUD/TimeText"), or null.
Json* findPath(Json& scene, const std::string& path);

// Indented one space per level; an object or array whose one-line form is short stays on one line.
std::string writeReadable(const Json& j);

// ---------------------------------------------------------------------------------------------
// [Input] hand-written files
// ---------------------------------------------------------------------------------------------

// Reads and parses a JSON file; a missing file or bad JSON is an InputError naming the file.
Json readJsonFile(const std::string& path);

// A value inside an input file, with the file and the field path kept for error messages.
class Input {
public:
    Input(const Json& value, std::string file, std::string path = "");

    const Json& json() const { return *value_; }
    const std::string& file() const { return file_; }
    // "assets/vehicles/jeeps.json: carJeep2.engine.maxRPM"
    std::string where() const;
    [[noreturn]] void fail(const std::string& problem) const;

    bool has(const std::string& key) const;
    Input operator[](const std::string& key) const; // the member; missing is an error
    Input at(size_t index) const;                   // the element of an array
    size_t size() const;                            // elements of an array (error if not one)
    std::vector<std::string> keys() const;          // members of an object, in file order

    float number() const;
    float number(const std::string& key) const { return (*this)[key].number(); }
    // A number in [lo, hi]; outside is an error naming the range.
    float number(const std::string& key, float lo, float hi) const;
    int integer(const std::string& key) const;
    std::string text(const std::string& key) const;
    glm::vec3 vec3(const std::string& key) const;
    std::vector<float> numbers(const std::string& key, size_t minCount, size_t maxCount) const;
    const Json& object(const std::string& key) const;

private:
    const Json* value_;
    std::string file_;
    std::string path_;
};

} // namespace rb::scenegen
