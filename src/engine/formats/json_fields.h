// Small helpers for reading content JSON with errors that name the offending field.
// Internal to rb_formats: the readers catch FieldError and turn it into a Result error.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

namespace rb::formats::json_fields {

struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline const nlohmann::json& member(const nlohmann::json& j, const char* key, const std::string& where) {
    if (!j.is_object()) {
        throw FieldError(where + " is not an object");
    }
    auto it = j.find(key);
    if (it == j.end()) {
        throw FieldError(where + "." + key + " is missing");
    }
    return *it;
}

inline float number(const nlohmann::json& j, const std::string& where) {
    if (!j.is_number()) {
        throw FieldError(where + " is not a number");
    }
    const double v = j.get<double>();
    if (!std::isfinite(v)) {
        throw FieldError(where + " is not finite");
    }
    // A double past the float range would turn into an infinity (or worse) in the cast.
    if (std::fabs(v) > double(std::numeric_limits<float>::max())) {
        throw FieldError(where + " is out of range");
    }
    return float(v);
}

inline float number(const nlohmann::json& j, const char* key, const std::string& where) { return number(member(j, key, where), where + "." + key); }

inline int integer(const nlohmann::json& j, const char* key, const std::string& where) {
    const nlohmann::json& v = member(j, key, where);
    if (!v.is_number_integer()) {
        throw FieldError(where + "." + key + " is not an integer");
    }
    // Checked as 64 bits: a plain get<int>() would wrap 4294967297 round to 1.
    const bool fits =
        v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(INT32_MAX) : v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX;
    if (!fits) {
        throw FieldError(where + "." + key + " is out of the int range");
    }
    return v.get<int>();
}

inline std::string text(const nlohmann::json& j, const char* key, const std::string& where) {
    const nlohmann::json& v = member(j, key, where);
    if (!v.is_string()) {
        throw FieldError(where + "." + key + " is not a string");
    }
    return v.get<std::string>();
}

inline const nlohmann::json& array(const nlohmann::json& j, const char* key, const std::string& where) {
    const nlohmann::json& v = member(j, key, where);
    if (!v.is_array()) {
        throw FieldError(where + "." + key + " is not an array");
    }
    return v;
}

inline glm::vec3 vec3(const nlohmann::json& j, const std::string& where) {
    if (!j.is_array() || j.size() != 3) {
        throw FieldError(where + " is not an array of 3 numbers");
    }
    return {number(j[0], where + "[0]"), number(j[1], where + "[1]"), number(j[2], where + "[2]")};
}

inline glm::vec3 vec3(const nlohmann::json& j, const char* key, const std::string& where) { return vec3(member(j, key, where), where + "." + key); }

inline glm::vec2 vec2(const nlohmann::json& j, const char* key, const std::string& where) {
    const nlohmann::json& v = member(j, key, where);
    const std::string w = where + "." + key;
    if (!v.is_array() || v.size() != 2) {
        throw FieldError(w + " is not an array of 2 numbers");
    }
    return {number(v[0], w + "[0]"), number(v[1], w + "[1]")};
}

// Rounded to millimetres so the files stay short and diff cleanly.
inline double tidy(float v) { return std::round(double(v) * 1000.0) / 1000.0; }
inline nlohmann::json toJson(const glm::vec3& v) { return nlohmann::json::array({tidy(v.x), tidy(v.y), tidy(v.z)}); }
inline nlohmann::json toJson(const glm::vec2& v) { return nlohmann::json::array({tidy(v.x), tidy(v.y)}); }

// Indented JSON with every array that holds only numbers kept on one line ("[1.0, 2.0, 3.0]").
inline std::string dumpReadable(const nlohmann::json& j) {
    const std::string in = j.dump(1);
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '[') {
            const size_t close = in.find_first_of("[]{}\"", i + 1);
            if (close != std::string::npos && in[close] == ']') {
                out += '[';
                bool pendingSpace = false;
                for (size_t k = i + 1; k < close; ++k) {
                    const char ch = in[k];
                    if (ch == '\n' || ch == ' ') {
                        continue;
                    }
                    if (pendingSpace) {
                        out += ' ';
                        pendingSpace = false;
                    }
                    out += ch;
                    if (ch == ',') {
                        pendingSpace = true;
                    }
                }
                out += ']';
                i = close;
                continue;
            }
        }
        out += in[i];
    }
    return out + "\n";
}

} // namespace rb::formats::json_fields
