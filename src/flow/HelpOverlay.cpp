// Help overlay: a dimmed box on the 480 x 320 GUI canvas with the keyboard and the pad columns.
#include "flow/HelpOverlay.h"

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"

namespace rb {

// Draws the help panel while isOpen is set and picks its texts by the stored language. Toggle
// flips the panel and reads the language again, and update calls it for F1 or the pad's Back. The
// Close button in onGui just clears isOpen, which is enough because the next Toggle refreshes the
// language. A language without an entry falls back to a table's first text.
const std::string& HelpOverlay::tr(const std::vector<std::string>& table) const {
    static const std::string empty;
    if (language_ >= 0 && language_ < static_cast<int>(table.size())) return table[static_cast<size_t>(language_)];
    return table.empty() ? empty : table[0];
}

void HelpOverlay::Toggle() {
    isOpen = !isOpen;
    // The language may have been switched since the scene started.
    language_ = engine().prefs().getInt(keys::language.name);
}

void HelpOverlay::update() {
    const Input& in = engine().input();
    if (in.keyDown(Key::F1) || in.padButtonDown(PadButton::Back)) Toggle();
}

void HelpOverlay::onGui() {
    if (!isOpen) return;
    // Styles are filled once, on the first draw with the panel open.
    if (!stylesReady_) {
        title_.fontSize = 15;
        title_.alignment = TextAnchor::MiddleCenter;
        title_.normal.textColor = {1, 0.85f, 0.4f, 1};
        heading_.fontSize = 11;
        heading_.normal.textColor = {1, 0.85f, 0.4f, 1};
        body_.fontSize = 8;
        body_.wordWrap = true;
        body_.normal.textColor = {0.95f, 0.95f, 0.95f, 1};
        stylesReady_ = true;
    }
    Gui& gui = engine().gui();
    gui.setMatrix(canvasScale(engine().screen().width, engine().screen().height, 480, 320));
    gui.box({16, 12, 448, 296}, "");
    gui.label({16, 16, 448, 24}, tr(titleText), &title_);
    gui.label({28, 44, 210, 18}, tr(keyboardTitle), &heading_);
    gui.label({28, 64, 214, 200}, tr(keyboardText), &body_);
    gui.label({250, 44, 210, 18}, tr(padTitle), &heading_);
    gui.label({250, 64, 206, 200}, tr(padText), &body_);
    // Asked on each draw, so plugging in a pad changes this line while the panel is open.
    gui.label({250, 262, 206, 14}, tr(engine().input().padConnected() ? padConnectedText : padMissingText), &body_);
    // Stands directly before Close, the button Escape or pad B is meant to press.
    gui.markCancel();
    if (gui.button({200, 278, 80, 24}, tr(closeText))) isOpen = false;
}

} // namespace rb
