// The immediate-mode GUI used in the GUI pass: label, box, button, toggle, styles and a matrix.
// Input and layout run headless too; the renderer only draws the recorded commands.
#pragma once

#include "platform/input.h"
#include "platform/math.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

class Texture;
class Input;

// The GUI matrix that lays a `canvasWidth` x `canvasHeight` canvas over the whole screen: a pure
// scale, each axis on its own (480 x 320 on 1920 x 1080 gives 4, 3.375).
inline Mat4 canvasScale(int screenWidth, int screenHeight, float canvasWidth, float canvasHeight) {
    Mat4 m(1);
    m[0][0] = static_cast<float>(screenWidth) / canvasWidth;
    m[1][1] = static_cast<float>(screenHeight) / canvasHeight;
    return m;
}

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

struct GuiStyleState {
    std::shared_ptr<Texture> background;
    Color textColor{0, 0, 0, 1};
};

struct GuiStyle {
    GuiStyleState normal, hover, active, onNormal;
    int fontSize = 0; // 0: the GUI's default size
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wordWrap = false;
    float border = 0;  // nine-slice border of the background, pixels of the texture
    float padding = 0; // text inset from the left and right edges, canvas units; 0: the default
};

struct GuiDrawCommand {
    enum class Kind { Box, Label, Button, Toggle } kind = Kind::Label;
    Rect rect;      // canvas units, before the matrix
    Mat4 matrix{1}; // GUI matrix at the time of the call
    std::string text;
    GuiStyle style;  // copied: styles may change later in the pass
    bool on = false; // toggle state shown
    bool pressed = false;
    bool hovered = false;
    bool focused = false; // the keyboard/pad focus is on it (and shown)
};

// Keyboard and pad focus: the index of the control among `rects` (screen pixels) one step in
// direction (dx, dy) from `from`, the nearest along that way preferring those within 45 degrees of that way and with three times the sideways offset as penalty;
// `from` itself when nothing lies that way.
// `coneOnly`: only controls within 45 degrees of the direction count.
int focusStep(const std::vector<Rect>& rects, int from, int dx, int dy, bool coneOnly = false);

class Gui {
public:
    Gui();

    // The transformation applied to every rectangle (AutoResize sets a pure scale).
    void setMatrix(const Mat4& m) { matrix_ = m; }
    const Mat4& matrix() const { return matrix_; }

    void label(Rect r, std::string_view text, const GuiStyle* style = nullptr);
    void box(Rect r, std::string_view text, const GuiStyle* style = nullptr);
    // True once, in the pass where the mouse (or a touch) is released inside the button it went down on.
    bool button(Rect r, std::string_view text, const GuiStyle* style = nullptr);
    // Returns `value`, or its opposite in the pass where the toggle is clicked.
    bool toggle(Rect r, bool value, std::string_view text, const GuiStyle* style = nullptr);

    GuiStyle& labelStyle() { return label_; }
    GuiStyle& boxStyle() { return box_; }
    GuiStyle& buttonStyle() { return button_; }
    GuiStyle& toggleStyle() { return toggle_; }

    // Engine: brackets one GUI pass. The matrix resets to identity at the start of each pass.
    void beginPass(const Input& input);
    void endPass();
    const std::vector<GuiDrawCommand>& drawList() const { return draw_; }
    // Whether the last pass used the pointer (a control under it), so world input can ignore it.
    bool pointerCaptured() const { return captured_; }
    // Whether a box, button or toggle of the last pass covers this screen point: a press there
    // belongs to this GUI, not to the retained UI drawn under it.
    bool covers(Vec2 screenPoint) const;

    // -- keyboard and pad focus --
    // Arrow keys / d-pad move a focus between the pass's buttons and toggles, Return / pad A
    // presses the focused one, Escape / pad B presses the control marked as the window's way back.
    // Marks the next button or toggle as the way back.
    void markCancel() { cancelNext_ = true; }
    // A modal window: while one was drawn in this pass or the last, only the controls drawn
    // between its begin and end take the pointer and the focus, and the pointer reaches nothing
    // of the retained UI beneath.
    void beginModal() { inModal_ = modalNow_ = true; }
    void endModal() { inModal_ = false; }
    bool modalShown() const { return modalNow_ || modalPrev_; }
    // Whether the previous pass drew buttons or toggles: the immediate-mode window then has the focus.
    // (During a pass: the pass before; between passes: the last one.)
    bool hasFocusTargets() const { return inPass_ ? !prevControls_.empty() : !controls_.empty(); }
    // Whether Escape / pad B has something to press: a marked control, or a retained dialog's cancel.
    bool cancelAvailable() const { return (inPass_ ? prevCancel_ : cancel_) >= 0 || retainedCancel_; }
    // Whether the focus is shown: after a navigation key or pad move, until the pointer is used.
    bool focusVisible() const { return focusVisible_; }
    // Whether it was shown before this pass's navigation: a first move only reveals the focus.
    bool focusWasVisible() const { return focusWasVisible_; }
    // This pass's navigation, for the retained UI when the immediate-mode window does not take it.
    const NavigationIntent& navigation() const { return nav_; }
    // The retained UI's share, reported each pass: whether its dialogs offer a cancel, and the path
    // of the button it focuses (empty: none).
    void setRetainedFocus(bool cancelAvailable, std::string focusedPath) {
        retainedCancel_ = cancelAvailable;
        retainedFocus_ = std::move(focusedPath);
    }
    // What has the focus, for the console: "gui N" (the immediate-mode window's control N),
    // the focused button's object path, or "none".
    std::string focusDescription() const;
    // Tests and the console: the index of the focused control among the previous pass's controls.
    int focusIndex() const { return focus_; }

private:
    bool hit(Rect r) const;
    bool clickable(Rect r, int id);
    // Records a focusable control; true in the pass its focus or cancel press lands on it.
    bool focusable(Rect r, int id, bool& focused);
    void navigate();

    Mat4 matrix_{1};
    GuiStyle label_, box_, button_, toggle_;
    std::vector<GuiDrawCommand> draw_;
    std::vector<Rect> lastAreas_; // screen pixels
    Vec2 pointer_{0};
    bool down_ = false, pressedNow_ = false, releasedNow_ = false;
    int nextId_ = 0;
    int activeId_ = -1; // control the pointer went down on
    bool captured_ = false;
    bool inPass_ = false;
    // Focus: controls of this pass and the last (screen rects by id), the focused id, a press due.
    std::vector<Rect> controls_, prevControls_;
    std::vector<bool> blocked_, prevBlocked_; // by id: outside the modal window, out of reach
    bool inModal_ = false, modalNow_ = false, modalPrev_ = false;
    bool blockedNow() const { return modalShown() && !inModal_; }
    int focus_ = 0;
    int cancel_ = -1, prevCancel_ = -1;
    int pressId_ = -1;
    bool cancelNext_ = false;
    bool focusVisible_ = false, focusWasVisible_ = false;
    bool retainedCancel_ = false;
    std::string retainedFocus_;
    NavigationIntent nav_;
};

} // namespace rb
