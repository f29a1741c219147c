// The retained-UI system: canvas layout (turned elements too) at the engine's screen size, buttons
// pressed and clicked by mouse and touches, pedals holding input axes, both GUIs as 2D quads. No GL.
#pragma once

#include "engine/core/system.h"
#include "engine/ui/batch2d.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/ui.h"

#include <map>
#include <string>
#include <vector>

namespace rb {

class Engine;

// One laid-out element of a canvas, in draw order.
struct UiElement {
    GameObject* object = nullptr;
    // Pixels, origin top left: where the element would be if neither it nor any parent were turned.
    Rect rect;
    float scale = 1; // canvas units -> pixels (including local scales)
    // Turned elements (a local rotation on it or a parent, each about its own pivot): `toScreen`
    // maps points of `rect` to the screen, `fromScreen` back. Both identity when not turned.
    bool turned = false;
    Affine2D toScreen, fromScreen;
    Image* image = nullptr;
    Text* text = nullptr;
    Button* button = nullptr; // a Button on this same object

    // Whether the screen pixel position `px` is on the element (on its turned shape if turned).
    bool contains(Vec2 px) const { return rect.contains(turned ? fromScreen.apply(px) : px); }
};

// What one laid-out element was placed from: compared to tell whether a kept layout still holds.
struct UiLayoutSource {
    const Transform* transform = nullptr;
    uint64_t revision = 0; // the transform's own
    const RectTransform* rect = nullptr;
    Vec2 anchorMin{0}, anchorMax{0}, pivot{0}, sizeDelta{0};
    const Component* parts[3] = {}; // the Image, Text and Button found on the object
    bool partOn[3] = {};
    bool operator==(const UiLayoutSource&) const = default;
};

class UiSystem : public System {
public:
    // A canvas found in the scene and the index of the nearest canvas above it (-1: none).
    struct CanvasEntry {
        Ref<Canvas> canvas;
        int above = -1;
    };
    explicit UiSystem(Engine& engine);

    // -- System --
    void guiPass() override;
    void sceneWillLoad() override;

    // Every active element of every root canvas, in draw order (lower sortOrder first).
    std::vector<UiElement> layout() const { return currentLayout(); }
    // The same, kept until something it was laid out from changes (the scene's structure, the
    // screen size, a canvas, an element's pose, rect or components' enabled flags).
    const std::vector<UiElement>& currentLayout() const;
    // Canvas units -> pixels for a canvas at the current screen size.
    float canvasScale(const Canvas& canvas) const;
    // The button the pointer at `px` (pixels, top left) would press: the topmost raycast-target
    // image under it, then the nearest Button on it or its parents; null when none or blocked.
    Button* buttonAt(Vec2 px, const std::vector<UiElement>& elements) const;
    // Whether any pointer was over a raycast-target image in the last GUI pass.
    bool pointerOverUi() const { return overUi_; }
    // The button holding the keyboard/pad focus (see FocusGroup); null when no group is shown or
    // the immediate-mode window has the focus.
    Button* focusedButton() const { return focused_.get(); }

    // Fills `batch` with the retained canvases, then the immediate-mode draw list on top.
    void draw(Batch2D& batch) const;
    void drawCanvases(Batch2D& batch) const;
    void drawImmediate(const std::vector<GuiDrawCommand>& commands, Batch2D& batch) const;

    // Default looks of the immediate-mode GUI controls, given to the Gui's styles that have none.
    void applyDefaultSkin(Gui& gui) const;
    static constexpr int kDefaultFontSize = 14;

private:
    struct PointerState {
        Ref<Button> pressed;
        uint64_t order = 0; // press order: the latest press of an axis wins
    };
    void pressPointer(int id, Vec2 px, const std::vector<UiElement>& elements);
    void releasePointer(int id, Vec2 px, const std::vector<UiElement>& elements, std::vector<Ref<Button>>& clicks);
    void updateHoldAxes();
    void navigate(const std::vector<UiElement>& elements, std::vector<Ref<Button>>& clicks);
    void drawFocusRing(Batch2D& batch, Rect r, float scale) const;

    Engine& engine_;
    std::map<int, PointerState> pointers_;
    std::map<std::string, float> heldAxes_; // overrides this system set
    uint64_t pressCounter_ = 0;
    bool overUi_ = false;
    mutable std::vector<CanvasEntry> canvases_; // the scene's canvases as of `canvasVersion_`
    mutable uint64_t canvasVersion_ = 0;
    // The kept layout and what it was made from, compared each time it is asked for.
    mutable std::vector<UiElement> layout_;
    mutable std::vector<UiLayoutSource> layoutSources_;
    mutable std::vector<std::pair<Ref<Canvas>, float>> layoutCanvases_; // the canvases laid out, with their scales
    mutable std::vector<std::pair<Canvas*, float>> canvasScratch_;
    mutable uint64_t layoutVersion_ = 0;
    mutable int layoutWidth_ = -1, layoutHeight_ = -1;
    mutable std::vector<char> covered_;
    mutable std::vector<FocusGroup*> focusChain_; // per element of `layout_`, from focusChainStart_[i]
    mutable std::vector<size_t> focusChainStart_; // to focusChainStart_[i + 1]
    std::shared_ptr<Texture> panel_, panelHover_, panelActive_, boxPanel_, checkOff_, checkOn_, focusRing_;
    Ref<Button> focused_;
    Ref<FocusGroup> focusGroup_;           // the group the focus was last placed in
    Ref<Button> beforeModal_;              // the focus while no modal group was up
    std::vector<FocusGroup*> shownGroups_; // the panels' (not secondary) groups shown last pass; compared only
};

} // namespace rb
