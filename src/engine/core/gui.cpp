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

int focusStep(const std::vector<Rect>& rects, int from, int dx, int dy, bool coneOnly) {
    if (from < 0 || from >= static_cast<int>(rects.size())) return rects.empty() ? -1 : 0;
    auto centre = [](const Rect& r) { return Vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f); };
    const Vec2 c = centre(rects[static_cast<size_t>(from)]);
    const Vec2 dir(static_cast<float>(dx), static_cast<float>(dy));
    const Rect& at = rects[static_cast<size_t>(from)];
    // Whether two controls share a column (moving up or down) or a row (moving sideways).
    auto lined = [&](const Rect& r) {
        return dir.x != 0 ? r.y < at.y + at.height && at.y < r.y + r.height : r.x < at.x + at.width && at.x < r.x + r.width;
    };
    // Controls within 45 degrees of the direction (or in line with this one, like the left one of a
    // row below a wide button) first; only when there are none, any that way. The cost is the
    // distance along plus three times the offset aside.
    for (const bool cone : {true, false}) {
        int best = from;
        float bestCost = 0;
        for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
            if (i == from) continue;
            const Rect& r = rects[static_cast<size_t>(i)];
            const Vec2 d = centre(r) - c;
            const float along = glm::dot(d, dir);
            // In line counts as straight that way: the nearer of a row below wins over one further down.
            const float aside = lined(r) ? 0.0f : std::fabs(dir.x != 0 ? d.y : d.x);
            if (along <= 1.0f || (cone && aside > along)) continue;
            const float cost = along + 3.0f * aside;
            if (best == from || cost < bestCost) {
                best = i;
                bestCost = cost;
            }
        }
        if (best != from || coneOnly) return best;
    }
    return from;
}

std::string Gui::focusDescription() const {
    if (hasFocusTargets()) return "gui " + std::to_string(focus_);
    return retainedFocus_.empty() ? "none" : retainedFocus_;
}

void Gui::navigate() {
    const int count = static_cast<int>(prevControls_.size());
    if (count == 0) return;
    if (focus_ < 0 || focus_ >= count) focus_ = 0;
    // Behind a modal window only its own controls take the focus.
    std::vector<int> open;
    std::vector<Rect> rects;
    for (int i = 0; i < count; ++i)
        if (!prevBlocked_[static_cast<size_t>(i)]) {
            open.push_back(i);
            rects.push_back(prevControls_[static_cast<size_t>(i)]);
        }
    if (open.empty()) return;
    auto at = std::find(open.begin(), open.end(), focus_);
    if (at == open.end()) at = open.begin();
    int k = static_cast<int>(at - open.begin());
    const bool move = nav_.dx || nav_.dy || nav_.next;
    // The first move only shows where the focus is; later ones move it.
    if (move && focusVisible_) {
        if (nav_.next) k = (k + 1) % static_cast<int>(open.size());
        else k = focusStep(rects, k, nav_.dx, nav_.dy);
    }
    focus_ = open[static_cast<size_t>(k)];
    if (nav_.submit) pressId_ = focus_;
    else if (nav_.cancel && prevCancel_ >= 0) pressId_ = prevCancel_;
}

bool Gui::focusable(Rect r, int id, bool& focused) {
    const Vec4 p0 = matrix_ * Vec4(r.x, r.y, 0, 1), p1 = matrix_ * Vec4(r.x + r.width, r.y + r.height, 0, 1);
    controls_.push_back({std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)});
    const bool blocked = blockedNow();
    blocked_.push_back(blocked);
    if (blocked) {
        cancelNext_ = false;
        focused = false;
        return false;
    }
    if (cancelNext_) {
        cancel_ = id;
        cancelNext_ = false;
    }
    focused = focusVisible_ && id == focus_;
    return id == pressId_;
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
    // Focus: last pass's controls are what the navigation of this pass moves over.
    if (controls_.size() != prevControls_.size()) focus_ = 0; // another window: start at its first control
    prevControls_.swap(controls_);
    controls_.clear();
    prevBlocked_.swap(blocked_);
    blocked_.clear();
    modalPrev_ = modalNow_;
    modalNow_ = inModal_ = false;
    prevCancel_ = cancel_;
    cancel_ = -1;
    cancelNext_ = false;
    pressId_ = -1;
    nav_ = input.navigation();
    const bool pointerUsed = input.mouseButtonDown(0) || !input.touches().empty();
    if (pointerUsed) focusVisible_ = false;
    focusWasVisible_ = focusVisible_;
    if (!prevControls_.empty()) {
        navigate();
        if (nav_.any()) focusVisible_ = true;
    } else if (nav_.any() && !pointerUsed) {
        focusVisible_ = true;
    }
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
    if (modalShown()) return true; // a modal window holds the whole screen
    for (const Rect& r : lastAreas_)
        if (r.contains(screenPoint)) return true;
    return false;
}

bool Gui::hit(Rect r) const {
    const Vec4 p = glm::inverse(matrix_) * Vec4(pointer_.x, pointer_.y, 0, 1);
    return r.contains(Vec2(p.x, p.y));
}

bool Gui::clickable(Rect r, int id) {
    if (blockedNow()) return false;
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
    bool focused = false;
    // Both run every pass (each keeps its own state), so no short-circuit.
    const bool pressed = clickable(r, id);
    const bool chosen = focusable(r, id, focused);
    const bool clicked = pressed || chosen;
    GuiDrawCommand cmd{GuiDrawCommand::Kind::Button, r, matrix_, std::string(text), style ? *style : button_};
    cmd.focused = focused;
    cmd.pressed = activeId_ == id && down_;
    cmd.hovered = hit(r);
    draw_.push_back(std::move(cmd));
    return clicked;
}

bool Gui::toggle(Rect r, bool value, std::string_view text, const GuiStyle* style) {
    const int id = nextId_++;
    bool focused = false;
    const bool pressed = clickable(r, id);
    const bool chosen = focusable(r, id, focused);
    const bool result = (pressed || chosen) ? !value : value;
    GuiDrawCommand cmd{GuiDrawCommand::Kind::Toggle, r, matrix_, std::string(text), style ? *style : toggle_};
    cmd.focused = focused;
    cmd.on = result;
    cmd.pressed = activeId_ == id && down_;
    cmd.hovered = hit(r);
    draw_.push_back(std::move(cmd));
    return result;
}

} // namespace rb
