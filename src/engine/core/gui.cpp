// Immediate-mode GUI state: pointer hit tests through the GUI matrix, press-on-release buttons
// and toggles, and the list of draw commands the renderer consumes.
#include "platform/gui.h"
#include "platform/input.h"

#include <algorithm>
#include <cmath>

namespace rb {

Gui::Gui() {
    label_.normal.textColor = {1, 1, 1, 1};
    label_.wordWrap = true;
    box_.normal.textColor = {1, 1, 1, 1};
    box_.alignment = TextAnchor::UpperCenter;
    button_.normal.textColor = {0.9f, 0.9f, 0.9f, 1};
    button_.alignment = TextAnchor::MiddleCenter;
    toggle_.normal.textColor = {0.9f, 0.9f, 0.9f, 1};
    toggle_.onNormal.textColor = {1, 1, 1, 1};
    toggle_.alignment = TextAnchor::MiddleLeft;
    draw_.reserve(32);
}

void Gui::beginPass(const Input& input) {
    inPass_ = true;
    matrix_ = Mat4(1);
    lastAreas_.clear();
    for (const GuiDrawCommand& c : draw_) {
        if (c.kind == GuiDrawCommand::Kind::Label) continue;
        const Vec4 a = c.matrix * Vec4(c.rect.x, c.rect.y, 0, 1);
        const Vec4 b = c.matrix * Vec4(c.rect.x + c.rect.width, c.rect.y + c.rect.height, 0, 1);
        lastAreas_.push_back({std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)});
    }
    draw_.clear();
    nextId_ = 0;
    captured_ = false;
    const auto& touches = input.touches();
    if (!touches.empty()) {
        pointer_ = touches.front().position;
        down_ = touches.front().phase != Touch::Phase::Ended;
        pressedNow_ = touches.front().phase == Touch::Phase::Began;
        releasedNow_ = touches.front().phase == Touch::Phase::Ended;
    } else {
        pointer_ = input.mousePosition();
        down_ = input.mouseButton(0);
        pressedNow_ = input.mouseButtonDown(0);
        releasedNow_ = input.mouseButtonUp(0);
    }
}

void Gui::endPass() {
    if (!down_ || releasedNow_) activeId_ = -1;
    inPass_ = false;
}

bool Gui::covers(Vec2 screenPoint) const {
    for (const Rect& r : lastAreas_)
        if (r.contains(screenPoint)) return true;
    return false;
}

bool Gui::hit(Rect r) const {
    const Vec4 p = glm::inverse(matrix_) * Vec4(pointer_.x, pointer_.y, 0, 1);
    return r.contains(Vec2(p.x, p.y));
}

bool Gui::clickable(Rect r, int id) {
    const bool over = hit(r);
    if (over) captured_ = true;
    if (pressedNow_ && over) activeId_ = id;
    return releasedNow_ && activeId_ == id && over;
}

void Gui::label(Rect r, std::string_view text, const GuiStyle* style) {
    draw_.push_back({GuiDrawCommand::Kind::Label, r, matrix_, std::string(text), style ? *style : label_});
}

void Gui::box(Rect r, std::string_view text, const GuiStyle* style) {
    draw_.push_back({GuiDrawCommand::Kind::Box, r, matrix_, std::string(text), style ? *style : box_});
    if (hit(r)) captured_ = true;
}

bool Gui::button(Rect r, std::string_view text, const GuiStyle* style) {
    const int id = nextId_++;
    const bool clicked = clickable(r, id);
    GuiDrawCommand cmd{GuiDrawCommand::Kind::Button, r, matrix_, std::string(text), style ? *style : button_};
    cmd.pressed = activeId_ == id && down_;
    cmd.hovered = hit(r);
    draw_.push_back(std::move(cmd));
    return clicked;
}

bool Gui::toggle(Rect r, bool value, std::string_view text, const GuiStyle* style) {
    const int id = nextId_++;
    const bool result = clickable(r, id) ? !value : value;
    GuiDrawCommand cmd{GuiDrawCommand::Kind::Toggle, r, matrix_, std::string(text), style ? *style : toggle_};
    cmd.on = result;
    cmd.pressed = activeId_ == id && down_;
    cmd.hovered = hit(r);
    draw_.push_back(std::move(cmd));
    return result;
}

} // namespace rb
