// Retained-UI data components, button click bindings, GUI style codecs and the registration of
// the engine's own component types.
#include "platform/ui.h"
#include "platform/animator.h"

#include "platform/assets.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/mesh.h"

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Handlers]
// ---------------------------------------------------------------------------------------------

namespace {
// Connects UI button clicks to component handlers and converts that data to and from JSON. Reading
// a ButtonBinding checks its target, component, handler and argument against TypeRegistry, so
// mistakes surface as ContentError while content loads. Button::click later sends each binding
// through callHandler, which looks everything up again by name because objects may have changed
// since. The remaining codecs cover alignments, image types and GUI styles. registerCoreTypes
// supplies the component, field and handler names that bindings and content refer to.
const char* argKindName(ArgKind k) {
    switch (k) {
    case ArgKind::None: return "no argument";
    case ArgKind::Int: return "an int";
    case ArgKind::Float: return "a float";
    case ArgKind::Bool: return "a bool";
    case ArgKind::String: return "a string";
    }
    return "?";
}

// The case numbers follow the order of alternatives in HandlerArg: empty, int, float, bool,
// string. argToJson depends on the same order, so reordering the variant means changing both
// switches. An empty argument falls to the default and counts as ArgKind::None.
ArgKind kindOf(const HandlerArg& a) {
    switch (a.index()) {
    case 1: return ArgKind::Int;
    case 2: return ArgKind::Float;
    case 3: return ArgKind::Bool;
    case 4: return ArgKind::String;
    default: return ArgKind::None;
    }
}

// Converts a JSON value to the handler's argument kind.
HandlerArg argFromJson(const Json& j, ArgKind kind) {
    // A handler without an argument accepts whatever JSON is given and drops it. For the other
    // kinds, a value of the wrong type breaks out of the switch and reaches the throw at the end.
    switch (kind) {
    case ArgKind::None: return std::monostate{};
    case ArgKind::Int:
        // Only JSON integers pass: 3 is accepted, while 3.0 is a floating-point number in JSON and
        // is refused rather than truncated.
        if (j.is_number_integer()) return j.get<int>();
        break;
    case ArgKind::Float:
        // Looser than the int case, since is_number also accepts integers; content may write 2
        // where a float handler wants 2.0.
        if (j.is_number()) return j.get<float>();
        break;
    case ArgKind::Bool:
        if (j.is_boolean()) return j.get<bool>();
        break;
    case ArgKind::String:
        if (j.is_string()) return j.get<std::string>();
        break;
    }
    throw ContentError(std::string("handler expects ") + argKindName(kind));
}

// Reverse of argFromJson. An empty argument becomes JSON null, though the binding codec tests for
// that case first and leaves the argument out.
Json argToJson(const HandlerArg& a) {
    switch (a.index()) {
    case 1: return std::get<int>(a);
    case 2: return std::get<float>(a);
    case 3: return std::get<bool>(a);
    case 4: return std::get<std::string>(a);
    default: return nullptr;
    }
}
} // namespace

// Returns an empty string on success and otherwise a message saying which lookup failed, so
// callers must test the result for emptiness. The handler runs only after the component, the
// handler name and the argument kind have all matched.
std::string callHandler(GameObject& target, std::string_view component, std::string_view handler, const HandlerArg& arg) {
    Component* c = target.getComponent(component);
    if (!c) return "object '" + target.path() + "' has no component " + std::string(component);
    const HandlerInfo* h = c->type().handler(handler);
    if (!h) return "component " + std::string(component) + " has no handler " + std::string(handler);
    // The kinds must match exactly, with no conversion at this point: an int argument is refused
    // by a float handler. argFromJson avoids that for loaded bindings by building the argument in
    // the kind the handler declares.
    if (h->arg != kindOf(arg)) return "handler " + std::string(handler) + " takes " + argKindName(h->arg);
    h->call(*c, arg);
    return {};
}

// Does nothing while the button is not interactable. This also holds when the click arrives
// through the registered "click" handler, because that calls this same method.
void Button::click() {
    if (!interactable) return;
    // Copy: a handler may load a scene or destroy this button.
    std::vector<ButtonBinding> bindings = onClick;
    for (const auto& b : bindings) {
        // The target is resolved right before its own call, not up front, because an earlier
        // handler in the list may have destroyed it. A binding whose target is gone is skipped
        // silently.
        GameObject* t = b.target.get();
        if (!t) continue;
        // A failed binding is logged and the loop goes on, so one bad entry does not stop those
        // after it.
        std::string err = callHandler(*t, b.component, b.handler, b.arg);
        if (!err.empty()) log::warn("button '{}': {}", gameObject().path(), err);
    }
}

// ---------------------------------------------------------------------------------------------
// [Codecs]
// ---------------------------------------------------------------------------------------------

void FieldCodec<ButtonBinding>::read(const Json& j, ButtonBinding& v, const FieldContext& ctx) {
    if (!j.is_object()) throw ContentError("expected {\"target\", \"component\", \"handler\", \"arg\"}");
    // A missing "target" key is read as JSON null, and the check below turns an empty reference
    // into an error.
    FieldCodec<Ref<GameObject>>::read(j.value("target", Json()), v.target, ctx);
    if (!v.target) throw ContentError("binding needs a target object");
    v.component = j.value("component", "");
    v.handler = j.value("handler", "");
    // The checks run from general to specific: the type must be registered, the type must have the
    // handler, and the target must carry that component. The handler is needed before the argument
    // can be read, since it decides which JSON type is acceptable.
    const ComponentType* type = TypeRegistry::instance().find(v.component);
    if (!type) throw ContentError("unknown component type '" + v.component + "'");
    const HandlerInfo* h = type->handler(v.handler);
    if (!h) throw ContentError("component " + v.component + " has no handler '" + v.handler + "'");
    // The target must already have its component when the binding is read, so objects and their
    // components have to exist before bindings that point at them are decoded.
    if (!v.target->getComponent(v.component)) throw ContentError("object '" + v.target->path() + "' has no component " + v.component);
    // A missing "arg" is read as null, which suits only handlers without an argument; for an int
    // handler it ends in "handler expects an int".
    v.arg = argFromJson(j.value("arg", Json()), h->arg);
}

// Stores the target by its path, or null if it no longer exists. "arg" is left out when the
// binding has none, which read treats the same as an explicit null.
Json FieldCodec<ButtonBinding>::write(const ButtonBinding& v) {
    Json j{{"target", v.target ? Json(v.target->path()) : Json(nullptr)}, {"component", v.component}, {"handler", v.handler}};
    if (v.arg.index() != 0) j["arg"] = argToJson(v.arg);
    return j;
}

// One-line form for display, such as none.Button.click() for a lost target. The argument is dumped
// as JSON, so strings appear in quotes and the int 3 appears as (3).
std::string FieldCodec<ButtonBinding>::print(const ButtonBinding& v) {
    std::string s = (v.target ? v.target->path() : std::string("none")) + "." + v.component + "." + v.handler + "(";
    if (v.arg.index() != 0) s += argToJson(v.arg).dump();
    return s + ")";
}

namespace {
// Indexed by the numeric value of TextAnchor, so the order must match the enumerators from 0 to 8.
// The codec casts in both directions, and a swapped pair would silently change alignments.
const char* kAnchors[] = {"UpperLeft",   "UpperCenter", "UpperRight",  "MiddleLeft", "MiddleCenter",
                          "MiddleRight", "LowerLeft",   "LowerCenter", "LowerRight"};
}

void FieldCodec<TextAnchor>::read(const Json& j, TextAnchor& v, const FieldContext&) {
    // A value that is not a string skips the search and gets the same error as an unknown name.
    // Matching is exact, including case.
    if (j.is_string())
        for (int i = 0; i < 9; ++i)
            if (j.get<std::string>() == kAnchors[i]) {
                // The table position is the enum value: "MiddleCenter" is found at index 4 and
                // becomes TextAnchor(4).
                v = static_cast<TextAnchor>(i);
                return;
            }
    throw ContentError("expected an alignment such as \"MiddleCenter\"");
}
// The index is not range-checked, so the value must be one of the nine anchors.
Json FieldCodec<TextAnchor>::write(const TextAnchor& v) { return kAnchors[static_cast<int>(v)]; }
std::string FieldCodec<TextAnchor>::print(const TextAnchor& v) { return kAnchors[static_cast<int>(v)]; }

void FieldCodec<Image::Type>::read(const Json& j, Image::Type& v, const FieldContext&) {
    // Comparing a JSON value with a string is simply false when the value has another type, so
    // numbers and null end in the error without a separate type check.
    if (j == "Simple") v = Image::Type::Simple;
    else if (j == "Filled") v = Image::Type::Filled;
    else throw ContentError("expected \"Simple\" or \"Filled\"");
}
Json FieldCodec<Image::Type>::write(const Image::Type& v) { return v == Image::Type::Filled ? "Filled" : "Simple"; }
std::string FieldCodec<Image::Type>::print(const Image::Type& v) { return write(v).get<std::string>(); }

namespace {
// Keys that are absent leave the matching member of s as it was. The GuiStyle reader passes in a
// freshly built style, so absent keys there mean the defaults.
void readState(const Json& j, GuiStyleState& s, const FieldContext& ctx) {
    if (!j.is_object()) throw ContentError("expected a style state {\"background\", \"textColor\"}");
    if (j.contains("background")) FieldCodec<std::shared_ptr<Texture>>::read(j["background"], s.background, ctx);
    if (j.contains("textColor")) FieldCodec<Color>::read(j["textColor"], s.textColor, ctx);
}
Json writeState(const GuiStyleState& s) {
    return Json{{"background", FieldCodec<std::shared_ptr<Texture>>::write(s.background)}, {"textColor", FieldCodec<Color>::write(s.textColor)}};
}
} // namespace

void FieldCodec<GuiStyle>::read(const Json& j, GuiStyle& v, const FieldContext& ctx) {
    if (!j.is_object()) throw ContentError("expected a GUI style object");
    // Fields are collected in a new style and moved into v only after the whole object has been
    // read. An error therefore leaves v untouched, and keys that are absent take the GuiStyle
    // defaults instead of keeping v's earlier values.
    GuiStyle s;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        // Errors from nested codecs are rethrown with the key in front, so the message shows where
        // the problem is. A misspelt "fontsize" gives "fontsize: unknown style field".
        try {
            if (k == "normal") readState(*it, s.normal, ctx);
            else if (k == "hover") readState(*it, s.hover, ctx);
            else if (k == "active") readState(*it, s.active, ctx);
            else if (k == "onNormal") readState(*it, s.onNormal, ctx);
            else if (k == "fontSize") FieldCodec<int>::read(*it, s.fontSize, ctx);
            else if (k == "alignment") FieldCodec<TextAnchor>::read(*it, s.alignment, ctx);
            else if (k == "wordWrap") FieldCodec<bool>::read(*it, s.wordWrap, ctx);
            else if (k == "border") FieldCodec<float>::read(*it, s.border, ctx);
            else throw ContentError("unknown style field");
        } catch (const ContentError& e) {
            throw ContentError(k + ": " + e.what());
        }
    }
    v = std::move(s);
}

Json FieldCodec<GuiStyle>::write(const GuiStyle& v) {
    return Json{{"normal", writeState(v.normal)},
                {"onNormal", writeState(v.onNormal)},
                {"fontSize", v.fontSize},
                {"alignment", FieldCodec<TextAnchor>::write(v.alignment)},
                {"wordWrap", v.wordWrap}};
}

// A short summary that takes background and text colour from the normal state only; the other
// states do not appear.
std::string FieldCodec<GuiStyle>::print(const GuiStyle& v) {
    return "{background " + FieldCodec<std::shared_ptr<Texture>>::print(v.normal.background) + ", text " +
           FieldCodec<Color>::print(v.normal.textColor) + ", size " + std::to_string(v.fontSize) + ", " + FieldCodec<TextAnchor>::print(v.alignment) +
           "}";
}

// ---------------------------------------------------------------------------------------------
// [Registration]
// ---------------------------------------------------------------------------------------------

void registerCoreTypes(TypeRegistry& r) {
    // Reading a button binding looks its component up in TypeRegistry::instance(), so types have
    // to be registered there before content that names them is loaded.
    registerAnimatorType(r);
    // Transform values go through getters and setters instead of member pointers, so writes always
    // pass through the set methods. Each range bounds the property just before it. "forward" is
    // read-only.
    r.add<Transform>("Transform")
        .property<Vec3>(
            "position", [](const Transform& t) { return t.position(); }, [](Transform& t, Vec3 v) { t.setPosition(v); })
        .range(-kWorldExtent, kWorldExtent)
        .property<Vec3>(
            "localPosition", [](const Transform& t) { return t.localPosition(); }, [](Transform& t, Vec3 v) { t.setLocalPosition(v); })
        .range(-kWorldExtent, kWorldExtent)
        .property<Vec3>(
            "eulerAngles", [](const Transform& t) { return t.eulerAngles(); }, [](Transform& t, Vec3 v) { t.setEulerAngles(v); })
        .range(-kAngleExtent, kAngleExtent)
        .property<Vec3>(
            "localEulerAngles", [](const Transform& t) { return t.localEulerAngles(); }, [](Transform& t, Vec3 v) { t.setLocalEulerAngles(v); })
        .range(-kAngleExtent, kAngleExtent)
        .property<Vec3>(
            "localScale", [](const Transform& t) { return t.localScale(); }, [](Transform& t, Vec3 v) { t.setLocalScale(v); })
        .range(-kScaleExtent, kScaleExtent)
        .readOnly<Vec3>("forward", [](const Transform& t) { return t.forward(); });
    r.add<Canvas>("Canvas")
        .field("referenceResolution", &Canvas::referenceResolution)
        .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
        .field("sortOrder", &Canvas::sortOrder);
    r.add<RectTransform>("RectTransform")
        .field("anchorMin", &RectTransform::anchorMin)
        .field("anchorMax", &RectTransform::anchorMax)
        .field("pivot", &RectTransform::pivot)
        .field("sizeDelta", &RectTransform::sizeDelta);
    r.add<Text>("Text")
        .field("text", &Text::text)
        .field("fontSize", &Text::fontSize)
        .field("color", &Text::color)
        .field("alignment", &Text::alignment)
        .field("bold", &Text::bold);
    r.add<Image>("Image")
        .field("sprite", &Image::sprite)
        .field("color", &Image::color)
        .field("imageType", &Image::imageType)
        .field("fillAmount", &Image::fillAmount)
        .field("raycastTarget", &Image::raycastTarget)
        .field("border", &Image::border);
    // "Button" and "click" are the strings that bindings store, so renaming either breaks content
    // that uses them. Registering click as a handler lets one button trigger another.
    r.add<Button>("Button")
        .field("interactable", &Button::interactable)
        .field("onClick", &Button::onClick)
        .field("pressedColor", &Button::pressedColor)
        .field("pressedSprite", &Button::pressedSprite)
        .field("holdAxis", &Button::holdAxis)
        .field("holdValue", &Button::holdValue)
        .handler("click", &Button::click);
    r.add<FocusGroup>("FocusGroup")
        .field("modal", &FocusGroup::modal)
        .field("cancel", &FocusGroup::cancel)
        .field("first", &FocusGroup::first)
        .field("arrowKeys", &FocusGroup::arrowKeys)
        .field("secondary", &FocusGroup::secondary);
    // Reads prefer the filter's own mesh and fall back to sharedMesh when it has none.
    r.add<MeshFilter>("MeshFilter")
        .property<std::shared_ptr<Mesh>>(
            "mesh", [](const MeshFilter& f) { return f.mesh ? f.mesh : f.sharedMesh; },
            [](MeshFilter& f, const std::shared_ptr<Mesh>& m) {
                f.sharedMesh = m;
                // The own mesh must be dropped here, otherwise the getter would go on returning it
                // and the newly assigned shared mesh would never show up.
                f.mesh.reset();
            })
        .field("lodMeshes", &MeshFilter::lodMeshes)
        .field("lodDistances", &MeshFilter::lodDistances);
    // The play and stop handlers can be bound to buttons by name. "isPlaying" and "bus" can be
    // inspected but not set, and a bus other than Music is reported as "effects".
    r.add<AudioSource>("AudioSource")
        .field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("spatialBlend", &AudioSource::spatialBlend)
        .field("minDistance", &AudioSource::minDistance)
        .field("maxDistance", &AudioSource::maxDistance)
        .readOnly<bool>("isPlaying", [](const AudioSource& s) { return s.isPlaying(); })
        .readOnly<std::string>("bus", [](const AudioSource& s) { return std::string(s.bus == AudioBus::Music ? "music" : "effects"); })
        .handler("play", &AudioSource::play)
        .handler("stop", &AudioSource::stop);
}

} // namespace rb
