// The notice panel: a dark box, a bright title, the body below it and a button at the bottom.
#include "flow/NoticeBox.h"

namespace rb {

namespace {
constexpr float kCanvasWidth = 640, kCanvasHeight = 360;
} // namespace

const std::string& inLanguage(const std::vector<std::string>& table, int language) {
    static const std::string none;
    if (table.empty()) return none;
    return language >= 0 && static_cast<size_t>(language) < table.size() ? table[static_cast<size_t>(language)] : table[0];
}

bool noticeBox(Gui& gui, const Screen& screen, std::string_view title, std::string_view body, std::string_view button) {
    const Mat4 before = gui.matrix();
    gui.setMatrix(canvasScale(screen.width, screen.height, kCanvasWidth, kCanvasHeight));
    GuiStyle title_ = gui.labelStyle();
    title_.fontSize = 19;
    title_.wordWrap = true;
    title_.alignment = TextAnchor::UpperCenter;
    title_.normal.textColor = {1, 0.85f, 0.4f, 1};
    GuiStyle text = gui.labelStyle();
    text.fontSize = 15;
    text.wordWrap = true;
    GuiStyle press = gui.buttonStyle();
    press.fontSize = 17;
    // Modal: nothing around or beneath it takes a press or the focus while it shows.
    gui.beginModal();
    // Drawn twice over for a darker backing than one box gives.
    gui.box({50, 40, 540, 280}, "");
    gui.box({50, 40, 540, 280}, "");
    gui.label({66, 50, 508, 50}, title, &title_);
    gui.label({74, 104, 492, 160}, body, &text);
    gui.markCancel(); // Escape / pad B close it too
    const bool pressed = gui.button({250, 270, 140, 38}, button, &press);
    gui.endModal();
    gui.setMatrix(before);
    return pressed;
}

} // namespace rb
