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
    std::vector<UiElement> layout() const;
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
    std::shared_ptr<Texture> panel_, panelHover_, panelActive_, boxPanel_, checkOff_, checkOn_, focusRing_;
    Ref<Button> focused_;
    Ref<FocusGroup> focusGroup_;           // the group the focus was last placed in
    Ref<Button> beforeModal_;              // the focus while no modal group was up
    std::vector<FocusGroup*> shownGroups_; // the panels' (not secondary) groups shown last pass; compared only
};

} // namespace rb
