// One registry entry per component type: its name, public fields, handlers, hooks and execution order.
// Scene files set fields through it, retained-UI buttons call handlers through it, the console both.
#pragma once

#include "platform/object.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

namespace rb {

using Json = nlohmann::json;

// Content that cannot be used: names the file and the field (or path). The game never crashes on
// content; the engine turns this into one error line and exit code 2.
class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a field codec needs to turn file or console values into object references and assets.
class FieldContext {
public:
    virtual ~FieldContext() = default;
    // An object by slash path ("Canvas/HUD/FuelCountText") or name, inactive ones included.
    virtual GameObject* findObject(std::string_view path) const = 0;
    virtual Engine& engine() const = 0;
};

// ---------------------------------------------------------------------------------------------
// [Codecs] value <-> JSON and printed text, one specialisation per field type
// ---------------------------------------------------------------------------------------------

template <class T, class Enable = void>
struct FieldCodec; // read(const Json&, T&, const FieldContext&); Json write(const T&); std::string print(const T&)

// Numbers as content and the console give them: a float must be finite and fit a float (NaN, an
// infinity or 1e39 would spread through the simulation), an int must fit 32 bits (4294967297 must
// not wrap round to 1). Every codec reads its numbers through these.
namespace detail {
// A number as an error message shows it: plain decimals, or 1e+308 where those would be long.
inline std::string describeNumber(double v) {
    if (std::isfinite(v) && std::fabs(v) < 1e9) return formatNumber(v);
    char buf[32];
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::floor(v)) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}
inline float finiteFloat(const Json& j) {
    if (!j.is_number()) throw ContentError("expected a number");
    const double d = j.get<double>();
    if (!std::isfinite(d)) throw ContentError("expected a finite number");
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) throw ContentError(describeNumber(d) + " is too large for a float");
    return static_cast<float>(d);
}
inline int checkedInt(const Json& j) {
    if (j.is_number_unsigned()) {
        if (j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max()))
            throw ContentError(std::to_string(j.get<uint64_t>()) + " is out of the int range");
        return static_cast<int>(j.get<uint64_t>());
    }
    if (j.is_number_integer()) {
        const int64_t i = j.get<int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            throw ContentError(std::to_string(i) + " is out of the int range");
        return static_cast<int>(i);
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        if (!std::isfinite(d) || d != std::floor(d)) throw ContentError("expected an int");
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            throw ContentError(describeNumber(d) + " is out of the int range");
        return static_cast<int>(d);
    }
    throw ContentError("expected an int");
}
} // namespace detail

template <> struct FieldCodec<bool> {
    static void read(const Json& j, bool& v, const FieldContext&) {
        if (j.is_boolean()) v = j.get<bool>();
        else if (j.is_number_integer()) v = detail::checkedInt(j) != 0;
        else throw ContentError("expected a bool");
    }
    static Json write(const bool& v) { return v; }
    static std::string print(const bool& v) { return v ? "true" : "false"; }
};

template <> struct FieldCodec<int> {
    static void read(const Json& j, int& v, const FieldContext&) { v = detail::checkedInt(j); }
    static Json write(const int& v) { return v; }
    static std::string print(const int& v) { return std::to_string(v); }
};

template <> struct FieldCodec<float> {
    static void read(const Json& j, float& v, const FieldContext&) { v = detail::finiteFloat(j); }
    static Json write(const float& v) { return v; }
    static std::string print(const float& v) { return formatNumber(v); }
};

template <> struct FieldCodec<std::string> {
    static void read(const Json& j, std::string& v, const FieldContext&) {
        if (!j.is_string()) throw ContentError("expected a string");
        v = j.get<std::string>();
    }
    static Json write(const std::string& v) { return v; }
    static std::string print(const std::string& v) { return v; }
};

namespace detail {
inline void readFloats(const Json& j, float* out, size_t n, const char* what) {
    if (!j.is_array() || j.size() != n) throw ContentError(std::string("expected ") + what);
    float v[4];
    for (size_t i = 0; i < n; ++i) {
        if (!j[i].is_number()) throw ContentError(std::string("expected ") + what);
        v[i] = finiteFloat(j[i]);
    }
    std::copy(v, v + n, out); // all or nothing
}
} // namespace detail

template <> struct FieldCodec<Vec2> {
    static void read(const Json& j, Vec2& v, const FieldContext&) { detail::readFloats(j, &v.x, 2, "[x, y]"); }
    static Json write(const Vec2& v) { return Json::array({v.x, v.y}); }
    static std::string print(const Vec2& v) { return formatVec(v); }
};

template <> struct FieldCodec<Vec3> {
    static void read(const Json& j, Vec3& v, const FieldContext&) { detail::readFloats(j, &v.x, 3, "[x, y, z]"); }
    static Json write(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }
    static std::string print(const Vec3& v) { return formatVec(v); }
};

template <> struct FieldCodec<Color> {
    static void read(const Json& j, Color& v, const FieldContext&) {
        if (j.is_array() && j.size() == 3) {
            detail::readFloats(j, &v.r, 3, "[r, g, b] or [r, g, b, a]");
            v.a = 1;
        } else {
            detail::readFloats(j, &v.r, 4, "[r, g, b] or [r, g, b, a]");
        }
    }
    static Json write(const Color& v) { return Json::array({v.r, v.g, v.b, v.a}); }
    static std::string print(const Color& v) {
        return "(" + formatNumber(v.r) + ", " + formatNumber(v.g) + ", " + formatNumber(v.b) + ", " + formatNumber(v.a) + ")";
    }
};

template <> struct FieldCodec<Rect> {
    static void read(const Json& j, Rect& v, const FieldContext&) { detail::readFloats(j, &v.x, 4, "[x, y, width, height]"); }
    static Json write(const Rect& v) { return Json::array({v.x, v.y, v.width, v.height}); }
    static std::string print(const Rect& v) {
        return "(" + formatNumber(v.x) + ", " + formatNumber(v.y) + ", " + formatNumber(v.width) + ", " + formatNumber(v.height) + ")";
    }
};

// Object references are written as a slash path (or null); components as the path of their object.
template <> struct FieldCodec<Ref<GameObject>> {
    static void read(const Json& j, Ref<GameObject>& v, const FieldContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        if (!j.is_string()) throw ContentError("expected an object path");
        GameObject* o = ctx.findObject(j.get<std::string>());
        if (!o) throw ContentError("no object '" + j.get<std::string>() + "'");
        v.reset(o);
    }
    static Json write(const Ref<GameObject>& v) { return v ? Json(v->path()) : Json(nullptr); }
    static std::string print(const Ref<GameObject>& v) { return v ? v->path() : "none"; }
};

template <class T> struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static void read(const Json& j, Ref<T>& v, const FieldContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        if (!j.is_string()) throw ContentError("expected an object path");
        GameObject* o = ctx.findObject(j.get<std::string>());
        if (!o) throw ContentError("no object '" + j.get<std::string>() + "'");
        T* c = o->getComponent<T>();
        if (!c) throw ContentError("object '" + j.get<std::string>() + "' has no component of the field's type");
        v.reset(c);
    }
    static Json write(const Ref<T>& v) { return v ? Json(v->gameObject().path()) : Json(nullptr); }
    static std::string print(const Ref<T>& v) { return v ? v->gameObject().path() : "none"; }
};

template <class T> struct FieldCodec<std::vector<T>> {
    static void read(const Json& j, std::vector<T>& v, const FieldContext& ctx) {
        if (!j.is_array()) throw ContentError("expected an array");
        std::vector<T> out(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                FieldCodec<T>::read(j[i], out[i], ctx);
            } catch (const ContentError& e) {
                throw ContentError("[" + std::to_string(i) + "]: " + e.what());
            }
        }
        v = std::move(out);
    }
    static Json write(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(FieldCodec<T>::write(e));
        return a;
    }
    static std::string print(const std::vector<T>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) s += ", ";
            s += FieldCodec<T>::print(v[i]);
        }
        return s + "]";
    }
};

// ---------------------------------------------------------------------------------------------
// [Types]
// ---------------------------------------------------------------------------------------------

// The values a numeric field accepts, both ends included; each number of a vector, colour,
// rectangle or list is checked on its own. Fields registered without one take any finite value
// that fits their type.
struct FieldRange {
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    bool declared() const { return std::isfinite(min) || std::isfinite(max); }
};

namespace detail {
// Floats meet the bounds as floats would hold them: a mass of 0.01 is within 0.01 .. 1e6.
inline void checkNumber(double v, const FieldRange& r, bool isFloat = false) {
    const double lo = isFloat && std::isfinite(r.min) ? static_cast<double>(static_cast<float>(r.min)) : r.min;
    const double hi = isFloat && std::isfinite(r.max) ? static_cast<double>(static_cast<float>(r.max)) : r.max;
    if (!(v >= lo && v <= hi))
        throw ContentError(describeNumber(v) + " is outside the field's range " + describeNumber(r.min) + " .. " + describeNumber(r.max));
}
template <class V> void checkRange(const V& v, const FieldRange& r) {
    if constexpr (std::is_same_v<V, int> || std::is_same_v<V, double>) checkNumber(static_cast<double>(v), r);
    else if constexpr (std::is_same_v<V, float>) checkNumber(v, r, true);
    else if constexpr (std::is_same_v<V, Vec2>) {
        checkNumber(v.x, r, true);
        checkNumber(v.y, r, true);
    } else if constexpr (std::is_same_v<V, Vec3>) {
        for (int i = 0; i < 3; ++i) checkNumber(v[i], r, true);
    } else if constexpr (std::is_same_v<V, Color>) {
        for (float c : {v.r, v.g, v.b, v.a}) checkNumber(c, r, true);
    } else if constexpr (std::is_same_v<V, Rect>) {
        for (float c : {v.x, v.y, v.width, v.height}) checkNumber(c, r, true);
    }
}
template <class V> void checkRange(const std::vector<V>& v, const FieldRange& r) {
    for (size_t i = 0; i < v.size(); ++i) {
        try {
            checkRange(v[i], r);
        } catch (const ContentError& e) {
            throw ContentError("[" + std::to_string(i) + "]: " + e.what());
        }
    }
}
} // namespace detail

// Bounds of object placement in content and on the console: far past any landscape, yet well
// inside what float positions and the physics hold precisely enough to drive.
inline constexpr double kWorldExtent = 1e6; // metres from the origin, each axis
inline constexpr double kAngleExtent = 1e5; // degrees
inline constexpr double kScaleExtent = 1e4;

struct FieldInfo {
    std::string name;
    // Shared with the read function, so a range given after the field is registered applies.
    std::shared_ptr<FieldRange> range = std::make_shared<FieldRange>();
    bool isReference = false; // holds objects or components: set after every object of a file exists
    std::type_index valueType = typeid(void);
    std::function<void*(Component&)> address; // plain member fields only
    std::function<void(Component&, const Json&, const FieldContext&)> read;
    std::function<Json(const Component&)> write;
    std::function<std::string(const Component&)> print;
};

enum class ArgKind { None, Int, Float, Bool, String };
using HandlerArg = std::variant<std::monostate, int, float, bool, std::string>;

struct HandlerInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const HandlerArg&)> call;
};

class ComponentType {
public:
    const std::string& name() const { return name_; }
    std::type_index typeIndex() const { return typeIndex_; }
    int executionOrder() const { return executionOrder_; }
    unsigned hooks() const { return hooks_; }
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const std::vector<HandlerInfo>& handlers() const { return handlers_; }
    const FieldInfo* field(std::string_view name) const;
    const HandlerInfo* handler(std::string_view name) const;
    std::unique_ptr<Component> create() const { return factory_(); }
    // Registration order: each type's own small number.
    int id() const { return id_; }

private:
    friend class TypeRegistry;
    template <class T> friend class TypeBuilder;
    std::string name_;
    std::type_index typeIndex_ = typeid(void);
    int id_ = -1;
    int executionOrder_ = 0;
    unsigned hooks_ = 0;
    std::function<std::unique_ptr<Component>()> factory_;
    std::vector<FieldInfo> fields_;
    std::vector<HandlerInfo> handlers_;
};

namespace detail {
template <class T> unsigned hooksOf() {
    unsigned h = 0;
    if (!std::is_same_v<decltype(&T::awake), void (Component::*)()>) h |= kHookAwake;
    if (!std::is_same_v<decltype(&T::onEnable), void (Component::*)()>) h |= kHookOnEnable;
    if (!std::is_same_v<decltype(&T::start), void (Component::*)()>) h |= kHookStart;
    if (!std::is_same_v<decltype(&T::fixedUpdate), void (Component::*)()>) h |= kHookFixedUpdate;
    if (!std::is_same_v<decltype(&T::update), void (Component::*)()>) h |= kHookUpdate;
    if (!std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>) h |= kHookLateUpdate;
    if (!std::is_same_v<decltype(&T::onGui), void (Component::*)()>) h |= kHookOnGui;
    if (!std::is_same_v<decltype(&T::onDisable), void (Component::*)()>) h |= kHookOnDisable;
    if (!std::is_same_v<decltype(&T::onDestroy), void (Component::*)()>) h |= kHookOnDestroy;
    if (!std::is_same_v<decltype(&T::onTriggerEnter), void (Component::*)(Collider&)>) h |= kHookTrigger;
    if (!std::is_same_v<decltype(&T::onTriggerExit), void (Component::*)(Collider&)>) h |= kHookTrigger;
    if (!std::is_same_v<decltype(&T::onCollisionEnter), void (Component::*)(const Collision&)>) h |= kHookCollision;
    if (!std::is_same_v<decltype(&T::onSceneLoaded), void (Component::*)()>) h |= kHookSceneLoaded;
    return h;
}
template <class V> struct IsReference : std::false_type {};
template <class V> struct IsReference<Ref<V>> : std::true_type {};
template <class V> struct IsReference<std::vector<V>> : IsReference<V> {};

template <class A> constexpr ArgKind argKindOf() {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, int>) return ArgKind::Int;
    else if constexpr (std::is_same_v<D, float>) return ArgKind::Float;
    else if constexpr (std::is_same_v<D, bool>) return ArgKind::Bool;
    else if constexpr (std::is_same_v<D, std::string>) return ArgKind::String;
    else static_assert(sizeof(A) == 0, "handler arguments are int, float, bool or std::string");
}
} // namespace detail

template <class T> class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& type) : type_(type) {}
    // "type" names the component in scene files and "enabled" is every component's own flag.
    static void checkFieldName(const std::string& name) {
        if (name == "type" || name == "enabled" || name == "comment") throw std::logic_error("reserved field name: " + name);
    }

    // A public member field, read and written directly.
    template <class V, class B> TypeBuilder& field(std::string name, V B::*member) {
        static_assert(std::is_base_of_v<B, T>, "the field belongs to another component type");
        checkFieldName(name);
        FieldInfo f;
        f.name = std::move(name);
        f.isReference = detail::IsReference<V>::value;
        f.valueType = typeid(V);
        f.address = [member](Component& c) -> void* { return &(static_cast<T&>(c).*member); };
        f.read = [member, range = f.range](Component& c, const Json& j, const FieldContext& ctx) {
            // Read aside and checked first: a refused value leaves the field as it was.
            V v = static_cast<T&>(c).*member;
            FieldCodec<V>::read(j, v, ctx);
            if (range->declared()) detail::checkRange(v, *range);
            static_cast<T&>(c).*member = std::move(v);
        };
        f.write = [member](const Component& c) { return FieldCodec<V>::write(static_cast<const T&>(c).*member); };
        f.print = [member](const Component& c) { return FieldCodec<V>::print(static_cast<const T&>(c).*member); };
        type_.fields_.push_back(std::move(f));
        return *this;
    }

    // A property with a getter and a setter (engine components whose state lives elsewhere).
    template <class V, class Get, class Set> TypeBuilder& property(std::string name, Get get, Set set) {
        checkFieldName(name);
        FieldInfo f;
        f.name = std::move(name);
        f.isReference = detail::IsReference<V>::value;
        f.read = [set, range = f.range](Component& c, const Json& j, const FieldContext& ctx) {
            V v{};
            FieldCodec<V>::read(j, v, ctx);
            if (range->declared()) detail::checkRange(v, *range);
            set(static_cast<T&>(c), v);
        };
        f.write = [get](const Component& c) { return FieldCodec<V>::write(get(static_cast<const T&>(c))); };
        f.print = [get](const Component& c) { return FieldCodec<V>::print(get(static_cast<const T&>(c))); };
        type_.fields_.push_back(std::move(f));
        return *this;
    }

    // The valid values of the field registered last, both ends included: `.field("mass", &B::mass).range(0.001, 1e6)`.
    TypeBuilder& range(double min, double max) {
        if (type_.fields_.empty()) throw std::logic_error("range() before any field");
        *type_.fields_.back().range = FieldRange{min, max};
        return *this;
    }

    // A read-only property: printable, not settable.
    template <class V, class Get> TypeBuilder& readOnly(std::string name, Get get) {
        std::string n = name;
        return property<V>(std::move(name), get, [n](T&, const V&) { throw ContentError("field '" + n + "' is read-only"); });
    }

    template <class B> TypeBuilder& handler(std::string name, void (B::*fn)()) {
        static_assert(std::is_base_of_v<B, T>, "the handler belongs to another component type");
        type_.handlers_.push_back({std::move(name), ArgKind::None, [fn](Component& c, const HandlerArg&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }
    template <class A, class B> TypeBuilder& handler(std::string name, void (B::*fn)(A)) {
        static_assert(std::is_base_of_v<B, T>, "the handler belongs to another component type");
        using D = std::decay_t<A>;
        type_.handlers_.push_back(
            {std::move(name), detail::argKindOf<A>(), [fn](Component& c, const HandlerArg& a) { (static_cast<T&>(c).*fn)(std::get<D>(a)); }});
        return *this;
    }
    // Runs before (lower) or after (higher) components of the default order 0 within every pass.
    TypeBuilder& executionOrder(int order) {
        type_.executionOrder_ = order;
        return *this;
    }

private:
    ComponentType& type_;
};

// The process-wide table of component types. Types are code, not game state: registered once at
// start-up by app/ (engine types by the engine), read by scene loading, buttons and the console.
class TypeRegistry {
public:
    static TypeRegistry& instance();

    template <class T> TypeBuilder<T> add(std::string name) {
        static_assert(std::is_base_of_v<Component, T>);
        ComponentType& t = addType(std::move(name), typeid(T));
        t.factory_ = [] { return std::unique_ptr<Component>(new T()); };
        t.hooks_ = detail::hooksOf<T>();
        return TypeBuilder<T>(t);
    }
    const ComponentType* find(std::string_view name) const;
    const ComponentType* find(std::type_index type) const;
    template <class T> const ComponentType& of() const {
        const ComponentType* t = find(typeid(T));
        if (!t) throw std::logic_error(std::string("component type not registered: ") + typeid(T).name());
        return *t;
    }
    const std::vector<std::unique_ptr<ComponentType>>& types() const { return types_; }

private:
    ComponentType& addType(std::string name, std::type_index index);
    std::vector<std::unique_ptr<ComponentType>> types_;
    std::map<std::string, ComponentType*, std::less<>> byName_;
    std::map<std::type_index, ComponentType*> byIndex_;
};

// A registered member field of a component known only by its type name, as a typed pointer; null when
// the field is missing or holds another type. Lets one subsystem's component read and write another's
// documented fields without including its header.
template <class V> V* fieldOf(Component& c, std::string_view name) {
    const FieldInfo* f = c.type().field(name);
    if (!f || !f->address || f->valueType != std::type_index(typeid(V))) return nullptr;
    return static_cast<V*>(f->address(c));
}

template <class T> T& GameObject::addComponent() {
    const ComponentType& type = TypeRegistry::instance().of<T>();
    return static_cast<T&>(attach(std::unique_ptr<Component>(new T()), type));
}

} // namespace rb
