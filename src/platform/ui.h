// Retained UI components: canvas, rect layout, text, image (sprite, colour, fill) and buttons whose
// clicks call component handlers bound in the scene file. Layout, hit tests and drawing are the engine's.
#pragma once

#include "platform/gui.h"
#include "platform/object.h"
#include "platform/registry.h"

#include <memory>
#include <string>
#include <vector>

namespace rb {

class Texture;

// A canvas lays its children out on a reference resolution scaled to the screen. UI positions are
// the objects' local positions in canvas units, y up, relative to the anchor in the parent rect.
class Canvas : public Component {
public:
    Vec2 referenceResolution{800, 480};
    float matchWidthOrHeight = 0.5f; // 0 scales by width, 1 by height, between: geometric blend
    int sortOrder = 0;
};

class RectTransform : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 sizeDelta{100, 100};
};

class Text : public Component {
public:
    std::string text;
    int fontSize = 14;
    Color color{0.196f, 0.196f, 0.196f, 1};
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool bold = false;
};

class Image : public Component {
public:
    enum class Type { Simple, Filled };
    std::shared_ptr<Texture> sprite;
    Color color{1, 1, 1, 1};
    Type imageType = Type::Simple;
    float fillAmount = 1; // Filled: fraction shown, left to right, clamped to [0, 1] when drawn
    bool raycastTarget = true;
    float border = 0; // nine-slice border, texture pixels
};

// One click binding: call `handler` of component type `component` on `target`, with `arg` if the
// handler takes one.
struct ButtonBinding {
    Ref<GameObject> target;
    std::string component;
    std::string handler;
    HandlerArg arg;
};

class Button : public Component {
public:
    bool interactable = true;
    std::vector<ButtonBinding> onClick;
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    std::shared_ptr<Texture> pressedSprite;
    // While held, holds the named input axis at `holdValue` (on-screen pedals and steering).
    std::string holdAxis;
    float holdValue = 0;

    // Runs every binding in order, as a click does. Bindings whose target is gone are skipped.
    void click();
    bool isPressed() const { return pressed_; }
    void setPressed(bool p) { pressed_ = p; }

private:
    bool pressed_ = false;
};

// Makes the buttons below this object one stop of keyboard and pad navigation: arrow keys or the
// d-pad move a visible focus between them, Return / pad A presses it, Escape / pad B presses
// `cancel`. While a `modal` group is shown only the topmost modal group's buttons take the focus;
// otherwise every shown group's buttons do. Buttons outside any group are never focused.
// A `secondary` group stays up while the panels under it change (a corner button on a canvas kept
// across scene loads): it never takes the focus when a panel appears, a move reaches it only when
// the focused panel has nothing that way (Tab steps through it too), and its arrow-key setting
// gives way to the panels'.
class FocusGroup : public Component {
public:
    bool modal = false;
    Ref<Button> cancel;     // pressed by Escape / pad B; none: those keys are left to the game
    Ref<Button> first;      // focused when the group appears; none: its first shown button
    bool arrowKeys = true;  // false: only Tab and the d-pad move (the arrow keys drive here)
    bool secondary = false; // see above
};

template <> struct FieldCodec<ButtonBinding> {
    static void read(const Json& j, ButtonBinding& v, const FieldContext& ctx);
    static Json write(const ButtonBinding& v);
    static std::string print(const ButtonBinding& v);
};
template <> struct FieldCodec<TextAnchor> {
    static void read(const Json& j, TextAnchor& v, const FieldContext& ctx);
    static Json write(const TextAnchor& v);
    static std::string print(const TextAnchor& v);
};
template <> struct FieldCodec<Image::Type> {
    static void read(const Json& j, Image::Type& v, const FieldContext& ctx);
    static Json write(const Image::Type& v);
    static std::string print(const Image::Type& v);
};
template <> struct FieldCodec<GuiStyle> {
    static void read(const Json& j, GuiStyle& v, const FieldContext& ctx);
    static Json write(const GuiStyle& v);
    static std::string print(const GuiStyle& v);
};

// Registers the engine's own component types (Transform, UI, ...). Called once by the engine.
void registerCoreTypes(TypeRegistry& registry);

// Handler-call helper shared by buttons and the console: finds the component type on `target` and
// calls the named handler. Returns an error message, empty on success.
std::string callHandler(GameObject& target, std::string_view component, std::string_view handler, const HandlerArg& arg);

} // namespace rb
