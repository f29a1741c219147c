// Scene-file JSON for the scene generator: node builders, the readable writer and the input reader.
// Inputs are hand-written; every complaint names the file and the field so the build says what to fix.
#include "scenegen/scene_json.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace rb::scenegen {

// ---------------------------------------------------------------------------------------------
// [Output]
// ---------------------------------------------------------------------------------------------

double tidy(double v) {
    // Scales by 1000, rounds halves away from zero and scales back: 12.34567 becomes 12345.67,
    // then 12346, then 12.346. An input of -0.0004 gives negative zero, which compares equal to
    // 0.0 and is swapped for the positive literal.
    const double r = std::round(v * 1000.0) / 1000.0;
    return r == 0.0 ? 0.0 : r; // no "-0"
}

Json num(double v) {
    const double t = tidy(v);
    // The magnitude test comes first so the cast to int64_t stays in range. NaN fails it too, so
    // NaN and huge values stay doubles. Testing the tidied value means 2.9996 becomes 3.0 and is
    // stored as the integer 3.
    if (std::fabs(t) < 1e9 && t == std::floor(t)) {
        return int64_t(t);
    }
    return t;
}

Json vec(glm::vec2 v) { return Json::array({num(v.x), num(v.y)}); }
Json vec(glm::vec3 v) { return Json::array({num(v.x), num(v.y), num(v.z)}); }
Json vec(glm::vec4 v) { return Json::array({num(v.x), num(v.y), num(v.z), num(v.w)}); }

Json node(const std::string& name) {
    Json n = Json::object();
    n["name"] = name;
    return n;
}

Json component(const std::string& type) {
    Json c = Json::object();
    c["type"] = type;
    return c;
}

Json& addComponent(Json& n, Json c) {
    // Indexing creates the member as null when it is missing, so the array test below covers both
    // a new node and a member of another kind, which is replaced.
    Json& list = n["components"];
    if (!list.is_array()) {
        list = Json::array();
    }
    list.push_back(std::move(c));
    // The reference points into the array's own storage, so a later append to the same list can
    // invalidate it; finish with one component before adding the next.
    return list.back();
}

Json& addChild(Json& n, Json child) {
    Json& list = n["children"];
    if (!list.is_array()) {
        list = Json::array();
    }
    list.push_back(std::move(child));
    return list.back();
}

Json* findComponent(Json& n, const std::string& type) {
    auto it = n.find("components");
    if (it == n.end() || !it->is_array()) {
        return nullptr;
    }
    for (Json& c : *it) {
        // value() throws on anything but an object, hence the is_object() test before it. An
        // object without a "type" compares as an empty string.
        if (c.is_object() && c.value("type", std::string()) == type) {
            return &c;
        }
    }
    return nullptr;
}

Json* findRoot(Json& scene, const std::string& name) {
    auto it = scene.find("objects");
    if (it == scene.end() || !it->is_array()) {
        return nullptr;
    }
    for (Json& o : *it) {
        if (o.is_object() && o.value("name", std::string()) == name) {
            return &o;
        }
    }
    return nullptr;
}

Json* findPath(Json& scene, const std::string& path) {
    size_t slash = path.find('/');
    // Without a slash, substr(0, npos) takes the whole path and the loop below never runs, so the
    // root itself is the answer.
    Json* at = findRoot(scene, path.substr(0, slash));
    while (at && slash != std::string::npos) {
        const size_t next = path.find('/', slash + 1);
        // For "Canvas/HUD/TimeText" the first pass has slash 6 and next 10, so it takes 3
        // characters from 7, "HUD"; the second has no next slash and takes the rest, "TimeText".
        const std::string part = path.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        Json* found = nullptr;
        if (auto kids = at->find("children"); kids != at->end() && kids->is_array()) {
            for (Json& k : *kids) {
                if (k.is_object() && k.value("name", std::string()) == part) {
                    found = &k;
                    break;
                }
            }
        }
        // A part with no match leaves null here, which ends the loop and becomes the result. Among
        // siblings of the same name the first wins.
        at = found;
        slash = next;
    }
    return at;
}

namespace {

constexpr size_t kOneLine = 170; // longest container kept on one line

void writeLine(const Json& j, std::string& out) {
    if (j.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first) {
                out += ", ";
            }
            first = false;
            // Dumping the key as a JSON string adds the quotes and escapes any special characters.
            out += Json(it.key()).dump();
            out += ": ";
            writeLine(*it, out);
        }
        out += '}';
    } else if (j.is_array()) {
        out += '[';
        for (size_t i = 0; i < j.size(); ++i) {
            if (i) {
                out += ", ";
            }
            writeLine(j[i], out);
        }
        out += ']';
    } else {
        out += j.dump();
    }
}

void writeBlock(const Json& j, int depth, std::string& out) {
    // Scalars and empty containers have nothing to split, so they go on one line whatever their
    // length.
    if (!j.is_structured() || j.empty()) {
        writeLine(j, out);
        return;
    }
    std::string line;
    writeLine(j, line);
    // The indent counts towards the limit, but a key before the value and a comma after it do not:
    // at depth 10 a 160-byte form stays whole and a 161-byte one is split.
    if (line.size() + size_t(depth) <= kOneLine) {
        out += line;
        return;
    }
    const std::string pad(size_t(depth) + 1, ' ');
    out += j.is_object() ? "{\n" : "[\n";
    bool first = true;
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            // The separator goes before each member except the first, so no trailing comma is
            // left, which JSON would reject.
            out += first ? "" : ",\n";
            first = false;
            out += pad + Json(it.key()).dump() + ": ";
            writeBlock(*it, depth + 1, out);
        }
    } else {
        for (const Json& e : j) {
            out += first ? "" : ",\n";
            first = false;
            out += pad;
            writeBlock(e, depth + 1, out);
        }
    }
    out += "\n" + std::string(size_t(depth), ' ') + (j.is_object() ? "}" : "]");
}

} // namespace

std::string writeReadable(const Json& j) {
    std::string out;
    writeBlock(j, 0, out);
    return out + "\n";
}

// ---------------------------------------------------------------------------------------------
// [Input]
// ---------------------------------------------------------------------------------------------

Json readJsonFile(const std::string& path) {
    // Binary mode hands the parser the bytes as stored, without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError(path + ": cannot be read (missing?)");
    }
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return Json::parse(ss.str());
    } catch (const Json::exception& e) {
        throw InputError(path + ": not valid JSON: " + e.what());
    }
}

// Only the address of the value is kept, so the parsed document must outlive this Input and those
// derived from it; never pass a temporary.
Input::Input(const Json& value, std::string file, std::string path) : value_(&value), file_(std::move(file)), path_(std::move(path)) {}

std::string Input::where() const { return path_.empty() ? file_ : file_ + ": " + path_; }

void Input::fail(const std::string& problem) const { throw InputError(where() + " " + problem); }

bool Input::has(const std::string& key) const { return value_->is_object() && value_->contains(key); }

Input Input::operator[](const std::string& key) const {
    if (!value_->is_object()) {
        fail("is not an object");
    }
    auto it = value_->find(key);
    // Built before the missing check because that error must name the absent member, while fail()
    // would name only its parent. Key "maxRPM" under "carJeep2.engine" gives
    // "carJeep2.engine.maxRPM".
    const std::string path = path_.empty() ? key : path_ + "." + key;
    if (it == value_->end()) {
        throw InputError(file_ + ": " + path + " is missing");
    }
    return Input(*it, file_, path);
}

Input Input::at(size_t index) const {
    if (!value_->is_array()) {
        fail("is not an array");
    }
    if (index >= value_->size()) {
        fail("has no element " + std::to_string(index));
    }
    // The index joins the path without a dot, so element 2 of "wheels" reads "wheels[2]".
    return Input((*value_)[index], file_, path_ + "[" + std::to_string(index) + "]");
}

size_t Input::size() const {
    if (!value_->is_array()) {
        fail("is not an array");
    }
    return value_->size();
}

std::vector<std::string> Input::keys() const {
    if (!value_->is_object()) {
        fail("is not an object");
    }
    std::vector<std::string> out;
    for (auto it = value_->begin(); it != value_->end(); ++it) {
        out.push_back(it.key());
    }
    return out;
}

float Input::number() const {
    if (!value_->is_number()) {
        fail("is not a number");
    }
    const double v = value_->get<double>();
    if (!std::isfinite(v)) {
        fail("is not finite");
    }
    return float(v);
}

float Input::number(const std::string& key, float lo, float hi) const {
    const Input field = (*this)[key];
    const float v = field.number();
    // Both bounds are allowed values. NaN would slip through these comparisons, but number() has
    // already rejected it.
    if (v < lo || v > hi) {
        std::ostringstream s;
        s << "is " << v << ", outside " << lo << " .. " << hi;
        field.fail(s.str());
    }
    return v;
}

int Input::integer(const std::string& key) const {
    const Input field = (*this)[key];
    // The test is on the stored JSON type, not the value: 4 passes, while 4.0 is parsed as
    // floating point and is refused.
    if (!field.json().is_number_integer()) {
        field.fail("is not an integer");
    }
    return field.json().get<int>();
}

std::string Input::text(const std::string& key) const {
    const Input field = (*this)[key];
    if (!field.json().is_string()) {
        field.fail("is not a string");
    }
    return field.json().get<std::string>();
}

glm::vec3 Input::vec3(const std::string& key) const {
    // Equal minimum and maximum force exactly three elements, which the indexing below relies on.
    const std::vector<float> v = numbers(key, 3, 3);
    return {v[0], v[1], v[2]};
}

std::vector<float> Input::numbers(const std::string& key, size_t minCount, size_t maxCount) const {
    const Input field = (*this)[key];
    // The array test must come first, since size() on another type would fail with its own, less
    // specific message.
    if (!field.json().is_array() || field.size() < minCount || field.size() > maxCount) {
        field.fail(minCount == maxCount ? "is not an array of " + std::to_string(minCount) + " numbers"
                                        : "is not an array of " + std::to_string(minCount) + " to " + std::to_string(maxCount) + " numbers");
    }
    std::vector<float> out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Going through at() puts the index in the path, so a bad second element is reported as
        // key[1].
        out.push_back(field.at(i).number());
    }
    return out;
}

const Json& Input::object(const std::string& key) const {
    const Input field = (*this)[key];
    if (!field.json().is_object()) {
        field.fail("is not an object");
    }
    // The reference leads into the parsed document, not into the local Input, so it stays valid
    // after return for as long as the document does.
    return field.json();
}

} // namespace rb::scenegen
