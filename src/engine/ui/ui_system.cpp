// Retained-UI layout (anchors, pivots, local positions and scales on a scaled reference canvas),
// pointer handling for buttons and pedals, and the 2D drawing of both GUIs.
#include "engine/ui/ui_system.h"

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/scene.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Default skin]
// ---------------------------------------------------------------------------------------------

namespace {

// A small rounded panel: `fill` inside a one-pixel `edge`, transparent outside the corners.
std::shared_ptr<Texture> makePanel(Color fill, Color edge, int size = 24, float radius = 5, float edgeWidth = 1.5f) {
    auto t = std::make_shared<Texture>();
    t->width = t->height = size;
    t->repeat = false;
    t->path = "(gui skin)";
    t->rgba.resize(static_cast<size_t>(size * size * 4));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance outside the rounded rectangle inset by `radius`.
            const float cx = std::clamp(x + 0.5f, radius, size - radius), cy = std::clamp(y + 0.5f, radius, size - radius);
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - (radius - 0.5f);
            const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            const bool border = d > -edgeWidth;
            const Color c = border ? edge : fill;
            uint8_t* p = &t->rgba[static_cast<size_t>((y * size + x) * 4)];
            p[0] = static_cast<uint8_t>(c.r * 255);
            p[1] = static_cast<uint8_t>(c.g * 255);
            p[2] = static_cast<uint8_t>(c.b * 255);
            p[3] = static_cast<uint8_t>(c.a * cover * 255);
        }
    return t;
}

Color mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// An element's placement in its canvas without turns: per-axis scale and offset.
struct Affine {
    Vec2 o{0}, k{1};
    Vec2 apply(Vec2 p) const { return o + k * p; }
};

struct Placement {
    Affine flat;   // local canvas units -> canvas units, ignoring every rotation
    Affine2D full; // the same with the rotations of the element and its parents
    bool turned = false;
};

struct LayoutContext {
    float scale = 1; // canvas units -> pixels
    float screenH = 0;
    std::vector<UiElement>* out = nullptr;
    std::vector<UiLayoutSource>* sources = nullptr;
};

// What `e`'s placement and parts were read from; `rt` null for a canvas's own element.
UiLayoutSource sourceOf(const Transform* t, const RectTransform* rt, const GameObject& o) {
    UiLayoutSource s;
    s.transform = t;
    if (t) s.revision = t->localRevision();
    if ((s.rect = rt)) {
        s.anchorMin = rt->anchorMin;
        s.anchorMax = rt->anchorMax;
        s.pivot = rt->pivot;
        s.sizeDelta = rt->sizeDelta;
    }
    s.parts[0] = o.getComponent<Image>();
    s.parts[1] = o.getComponent<Text>();
    s.parts[2] = o.getComponent<Button>();
    for (int i = 0; i < 3; ++i) s.partOn[i] = s.parts[i] && s.parts[i]->enabled();
    return s;
}

// Whether what `s` was read from still reads the same.
bool holds(const UiLayoutSource& s) {
    if (s.transform && s.transform->localRevision() != s.revision) return false;
    if (const RectTransform* rt = s.rect)
        if (rt->anchorMin != s.anchorMin || rt->anchorMax != s.anchorMax || rt->pivot != s.pivot || rt->sizeDelta != s.sizeDelta) return false;
    for (int i = 0; i < 3; ++i)
        if (s.parts[i] && s.parts[i]->enabled() != s.partOn[i]) return false;
    return true;
}

// Turns and scales about `pivot` (canvas units): the local scale first, then the local rotation.
// A rotation out of the canvas plane shows as its flat projection, as an orthographic view would.
Affine2D turnAbout(Vec2 pivot, Quat q, Vec2 scale) {
    const Vec3 ex = q * Vec3(scale.x, 0, 0), ey = q * Vec3(0, scale.y, 0);
    const glm::mat2 m{Vec2(ex), Vec2(ey)};
    return {m, pivot - m * pivot};
}

// `parent` is in the parent's local canvas units, y up, (x, y) its lower-left corner.
void layoutChildren(const Transform& t, Rect parent, const Placement& a, const LayoutContext& ctx) {
    // Canvas units (y up) -> screen pixels (y down).
    const Affine2D toPixels{glm::mat2(ctx.scale, 0, 0, -ctx.scale), Vec2(0, ctx.screenH)};
    for (Transform* child : t.children()) {
        GameObject& o = child->gameObject();
        if (!o.activeSelf() || o.destroyed()) continue;
        const Vec2 lp(child->localPosition());
        const Vec2 pmin(parent.x, parent.y), psize(parent.width, parent.height);
        Rect r;
        Vec2 pivotPos;
        const RectTransform* rt = o.getComponent<RectTransform>();
        if (rt) {
            const Vec2 amin = pmin + rt->anchorMin * psize, amax = pmin + rt->anchorMax * psize;
            const Vec2 size = glm::max(amax - amin + rt->sizeDelta, Vec2(0));
            pivotPos = amin + (amax - amin) * rt->pivot + lp;
            const Vec2 mn = pivotPos - rt->pivot * size;
            r = {mn.x, mn.y, size.x, size.y};
        } else {
            r = {parent.x + lp.x, parent.y + lp.y, parent.width, parent.height};
            pivotPos = Vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
        }
        const Vec2 sc(child->localScale());
        const Quat q = child->localRotation();
        const bool turnedHere = q.x != 0 || q.y != 0 || q.z != 0;
        Placement b;
        b.flat = {a.flat.o + a.flat.k * (pivotPos * (Vec2(1) - sc)), a.flat.k * sc};
        b.full = turnAbout(pivotPos, turnedHere ? q : Quat(1, 0, 0, 0), sc).then(a.full);
        b.turned = a.turned || turnedHere;
        const Vec2 c0 = b.flat.apply({r.x, r.y}), c1 = b.flat.apply({r.x + r.width, r.y + r.height});
        const Vec2 lo = glm::min(c0, c1), hi = glm::max(c0, c1);
        UiElement e;
        e.object = &o;
        e.rect = {lo.x * ctx.scale, ctx.screenH - hi.y * ctx.scale, (hi.x - lo.x) * ctx.scale, (hi.y - lo.y) * ctx.scale};
        e.scale = ctx.scale * std::fabs(b.flat.k.y);
        if (b.turned) {
            // Unturned pixels -> local canvas units -> turned pixels.
            bool ok = false;
            const Affine2D flatPixels = Affine2D{glm::mat2(b.flat.k.x, 0, 0, b.flat.k.y), b.flat.o}.then(toPixels);
            const Affine2D back = flatPixels.inverse(&ok);
            e.turned = true;
            e.toScreen = back.then(b.full.then(toPixels));
            e.fromScreen = e.toScreen.inverse(&ok);
            // Seen edge-on (or scaled to nothing): nothing to draw or hit.
            if (!ok) e.rect = {e.rect.x, e.rect.y, 0, 0};
        }
        const UiLayoutSource src = sourceOf(child, rt, o);
        if (src.partOn[0]) e.image = static_cast<Image*>(const_cast<Component*>(src.parts[0]));
        if (src.partOn[1]) e.text = static_cast<Text*>(const_cast<Component*>(src.parts[1]));
        if (src.partOn[2]) e.button = static_cast<Button*>(const_cast<Component*>(src.parts[2]));
        ctx.out->push_back(e);
        ctx.sources->push_back(src);
        layoutChildren(*child, r, b, ctx);
    }
}

// Every canvas on an active object in hierarchy order, each with the index of the nearest canvas
// above it (-1 for none); whether one is enabled is decided per frame.
void findCanvases(Transform& t, int above, std::vector<UiSystem::CanvasEntry>& out) {
    GameObject& o = t.gameObject();
    if (!o.activeSelf() || o.destroyed()) return;
    if (auto* c = o.getComponent<Canvas>()) {
        out.push_back({Ref<Canvas>(c), above});
        above = static_cast<int>(out.size()) - 1;
    }
    for (Transform* child : t.children()) findCanvases(*child, above, out);
}

} // namespace

UiSystem::UiSystem(Engine& engine) : engine_(engine) {
    boxPanel_ = makePanel({0.08f, 0.09f, 0.1f, 0.78f}, {0.35f, 0.37f, 0.4f, 0.85f});
    panel_ = makePanel({0.27f, 0.29f, 0.32f, 0.94f}, {0.55f, 0.58f, 0.62f, 1});
    panelHover_ = makePanel({0.35f, 0.37f, 0.41f, 0.96f}, {0.7f, 0.72f, 0.76f, 1});
    panelActive_ = makePanel({0.16f, 0.17f, 0.19f, 0.96f}, {0.8f, 0.66f, 0.3f, 1});
    checkOff_ = makePanel({0.12f, 0.13f, 0.14f, 0.9f}, {0.7f, 0.72f, 0.76f, 1}, 16, 3);
    checkOn_ = makePanel({0.95f, 0.72f, 0.2f, 1}, {1, 1, 1, 1}, 16, 3);
    // The focus ring: a clear middle inside a bright amber edge, drawn a little outside the control.
    focusRing_ = makePanel({1, 0.8f, 0.2f, 0}, {1, 0.85f, 0.25f, 1}, 24, 7, 3.5f);
    applyDefaultSkin(engine.gui());
}

void UiSystem::applyDefaultSkin(Gui& gui) const {
    auto give = [](GuiStyleState& s, const std::shared_ptr<Texture>& t) {
        if (!s.background) s.background = t;
    };
    give(gui.boxStyle().normal, boxPanel_);
    if (gui.boxStyle().border == 0) gui.boxStyle().border = 6;
    GuiStyle& b = gui.buttonStyle();
    give(b.normal, panel_);
    give(b.hover, panelHover_);
    give(b.active, panelActive_);
    if (b.hover.textColor == Color{0, 0, 0, 1}) b.hover.textColor = {1, 1, 1, 1};
    if (b.active.textColor == Color{0, 0, 0, 1}) b.active.textColor = {1, 0.9f, 0.6f, 1};
    if (b.border == 0) b.border = 6;
}

// ---------------------------------------------------------------------------------------------
// [Layout]
// ---------------------------------------------------------------------------------------------

float UiSystem::canvasScale(const Canvas& c) const {
    const Screen& s = engine_.screen();
    const float rw = std::max(c.referenceResolution.x, 1.0f), rh = std::max(c.referenceResolution.y, 1.0f);
    const float lw = std::log2(static_cast<float>(std::max(s.width, 1)) / rw), lh = std::log2(static_cast<float>(std::max(s.height, 1)) / rh);
    const float m = std::clamp(c.matchWidthOrHeight, 0.0f, 1.0f);
    return std::exp2(lw + (lh - lw) * m);
}

const std::vector<UiElement>& UiSystem::currentLayout() const {
    // Which canvases exist changes rarely: search the scene again only when it changed.
    const uint64_t version = engine_.scene().version();
    if (canvasVersion_ != version) {
        canvases_.clear();
        for (GameObject* root : engine_.scene().roots()) findCanvases(root->transform(), -1, canvases_);
        canvasVersion_ = version;
    }
    // An enabled canvas lays out the canvases inside it as its own elements; a disabled one does not
    // stand in the way of those inside it.
    std::vector<std::pair<Canvas*, float>>& canvases = canvasScratch_;
    canvases.clear();
    covered_.assign(canvases_.size(), 0); // an enabled canvas above, or one covered
    for (size_t i = 0; i < canvases_.size(); ++i) {
        const CanvasEntry& e = canvases_[i];
        Canvas* c = e.canvas.get();
        const bool on = c && c->enabled();
        if (e.above >= 0) {
            const size_t a = static_cast<size_t>(e.above);
            const Canvas* up = canvases_[a].canvas.get();
            covered_[i] = covered_[a] || (up && up->enabled());
        }
        if (on && !covered_[i]) canvases.emplace_back(c, canvasScale(*c));
    }
    std::stable_sort(canvases.begin(), canvases.end(), [](const auto& a, const auto& b) { return a.first->sortOrder < b.first->sortOrder; });
    const Screen& s = engine_.screen();
    // The kept layout holds while the scene's structure, the screen, the canvases shown (and their
    // order and scale) and everything each element was placed from are unchanged.
    const bool sameCanvases =
        std::equal(layoutCanvases_.begin(), layoutCanvases_.end(), canvases.begin(), canvases.end(),
                   [](const auto& kept, const auto& now) { return kept.first.get() == now.first && kept.second == now.second; });
    if (layoutVersion_ == version && layoutWidth_ == s.width && layoutHeight_ == s.height && sameCanvases &&
        std::all_of(layoutSources_.begin(), layoutSources_.end(), holds))
        return layout_;
    layout_.clear();
    layoutSources_.clear();
    for (const auto& [c, scale] : canvases) {
        LayoutContext ctx;
        ctx.scale = scale;
        ctx.screenH = static_cast<float>(s.height);
        ctx.out = &layout_;
        ctx.sources = &layoutSources_;
        const Rect root{0, 0, static_cast<float>(s.width) / ctx.scale, static_cast<float>(s.height) / ctx.scale};
        UiElement e;
        e.object = &c->gameObject();
        e.rect = {0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
        e.scale = ctx.scale;
        const UiLayoutSource src = sourceOf(nullptr, nullptr, *e.object);
        if (src.partOn[0]) e.image = static_cast<Image*>(const_cast<Component*>(src.parts[0]));
        if (src.partOn[1]) e.text = static_cast<Text*>(const_cast<Component*>(src.parts[1]));
        if (src.partOn[2]) e.button = static_cast<Button*>(const_cast<Component*>(src.parts[2]));
        layout_.push_back(e);
        layoutSources_.push_back(src);
        layoutChildren(c->transform(), root, Placement{}, ctx);
    }
    // The focus groups on each element's way up to the scene's root, nearest first: which of them
    // is enabled is decided when they are asked for.
    focusChainStart_.assign(1, 0);
    focusChain_.clear();
    for (const UiElement& e : layout_) {
        for (Transform* t = &e.object->transform(); t; t = t->parent())
            if (auto* g = t->gameObject().getComponent<FocusGroup>()) focusChain_.push_back(g);
        focusChainStart_.push_back(focusChain_.size());
    }
    layoutVersion_ = version;
    layoutWidth_ = s.width;
    layoutHeight_ = s.height;
    layoutCanvases_.assign(canvases.begin(), canvases.end());
    return layout_;
}

// ---------------------------------------------------------------------------------------------
// [Pointers]
// ---------------------------------------------------------------------------------------------

Button* UiSystem::buttonAt(Vec2 px, const std::vector<UiElement>& elements) const {
    for (size_t i = elements.size(); i-- > 0;) {
        const UiElement& e = elements[i];
        if (!e.image || !e.image->raycastTarget || !e.contains(px)) continue;
        // The topmost target takes the pointer; the nearest button on it or above it reacts.
        for (Transform* t = &e.object->transform(); t; t = t->parent()) {
            Button* b = t->gameObject().getComponent<Button>();
            if (b && b->enabled()) return b->interactable ? b : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

void UiSystem::pressPointer(int id, Vec2 px, const std::vector<UiElement>& elements) {
    PointerState& p = pointers_[id];
    if (Button* old = p.pressed.get()) old->setPressed(false);
    // The immediate-mode GUI is drawn over the retained UI, so a press on one of its controls is
    // its own: nothing under it is pressed (and so nothing is clicked on release).
    p.pressed.reset(engine_.gui().covers(px) ? nullptr : buttonAt(px, elements));
    p.order = ++pressCounter_;
    if (Button* b = p.pressed.get()) b->setPressed(true);
}

void UiSystem::releasePointer(int id, Vec2 px, const std::vector<UiElement>& elements, std::vector<Ref<Button>>& clicks) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    Button* b = it->second.pressed.get();
    pointers_.erase(it);
    if (!b) return;
    bool stillHeld = false;
    for (auto& [other, state] : pointers_)
        if (state.pressed.get() == b) stillHeld = true;
    if (!stillHeld) b->setPressed(false);
    if (buttonAt(px, elements) == b) clicks.emplace_back(b);
}

void UiSystem::guiPass() {
    const Input& in = engine_.input();
    const std::vector<UiElement>& elements = currentLayout();
    std::vector<Ref<Button>> clicks;
    overUi_ = false;
    auto over = [&](Vec2 p) {
        for (const UiElement& e : elements)
            if (e.image && e.image->raycastTarget && e.contains(p)) return true;
        return false;
    };

    // Touches when there are any (the device also mirrors the first one as the mouse), else the mouse.
    constexpr int kMouse = INT_MIN;
    const auto& touches = in.touches();
    if (!touches.empty()) {
        for (const Touch& t : touches) {
            if (t.phase == Touch::Phase::Began) pressPointer(t.id, t.position, elements);
            else if (t.phase == Touch::Phase::Ended) releasePointer(t.id, t.position, elements, clicks);
            if (t.phase != Touch::Phase::Ended && over(t.position)) overUi_ = true;
        }
        // Touches that vanished without ending are cancelled.
        for (auto it = pointers_.begin(); it != pointers_.end();) {
            const bool present =
                it->first == kMouse || std::any_of(touches.begin(), touches.end(), [&](const Touch& t) { return t.id == it->first; });
            if (!present) {
                if (Button* b = it->second.pressed.get()) b->setPressed(false);
                it = pointers_.erase(it);
            } else ++it;
        }
    } else {
        const Vec2 m = in.mousePosition();
        if (in.mouseButtonDown(0)) pressPointer(kMouse, m, elements);
        else if (in.mouseButtonUp(0) || (!in.mouseButton(0) && pointers_.count(kMouse))) releasePointer(kMouse, m, elements, clicks);
        if (over(m)) overUi_ = true;
        // Touch pointers left over from a touch that ended with the list.
        for (auto it = pointers_.begin(); it != pointers_.end();) {
            if (it->first != kMouse) {
                if (Button* b = it->second.pressed.get()) b->setPressed(false);
                it = pointers_.erase(it);
            } else ++it;
        }
    }
    // A pressed button that went inactive or disabled lets go without a click.
    for (auto& [id, p] : pointers_)
        if (Button* b = p.pressed.get(); b && (!b->isActiveAndEnabled() || !b->interactable)) {
            b->setPressed(false);
            p.pressed.reset();
        }
    updateHoldAxes();
    navigate(elements, clicks);
    for (auto& c : clicks)
        if (Button* b = c.get()) b->click();
}

// ---------------------------------------------------------------------------------------------
// [Keyboard and pad focus]
// ---------------------------------------------------------------------------------------------

void UiSystem::navigate(const std::vector<UiElement>& elements, std::vector<Ref<Button>>& clicks) {
    assert(&elements == &layout_); // the focus groups are kept alongside the kept layout
    Gui& gui = engine_.gui();
    // The immediate-mode window drawn over the canvases has the focus while it shows controls.
    if (gui.hasFocusTargets()) {
        focused_.reset();
        gui.setRetainedFocus(false, "");
        return;
    }
    // Focusable: shown, interactable buttons on the screen below a shown focus group.
    struct Target {
        Button* button;
        FocusGroup* group;
        Rect rect;
    };
    const Screen& screen = engine_.screen();
    std::vector<Target> targets;
    // The topmost modal group with anything of it on the screen (a dialog parked off screen does not
    // count). It holds the focus even while none of its buttons shows, as an ad's card does during
    // its countdown: nothing beneath it takes a key then.
    FocusGroup* topModal = nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
        const UiElement& e = elements[i];
        if (e.rect.width <= 0 || e.rect.height <= 0) continue;
        if (e.rect.x >= static_cast<float>(screen.width) || e.rect.y >= static_cast<float>(screen.height) || e.rect.x + e.rect.width <= 0 ||
            e.rect.y + e.rect.height <= 0)
            continue; // parked off screen
        FocusGroup* group = nullptr;
        for (size_t k = focusChainStart_[i]; k < focusChainStart_[i + 1] && !group; ++k)
            if (focusChain_[k]->enabled()) group = focusChain_[k];
        if (!group) continue;
        if (group->modal) topModal = group;
        if (e.button && e.button->interactable && e.image) targets.push_back({e.button, group, e.rect});
    }
    if (topModal) targets.erase(std::remove_if(targets.begin(), targets.end(), [&](const Target& t) { return t.group != topModal; }), targets.end());
    if (targets.empty()) {
        focused_.reset();
        focusGroup_.reset();
        gui.setRetainedFocus(false, "");
        return;
    }
    auto indexOf = [&](const Button* b) {
        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].button == b) return static_cast<int>(i);
        return -1;
    };
    // The panels' own groups; a secondary group (a corner button kept across panels) only counts
    // when the player moves to it.
    const bool anyPrimary = std::any_of(targets.begin(), targets.end(), [](const Target& t) { return !t.group->secondary; });
    auto eligible = [&](const Target& t) { return !anyPrimary || !t.group->secondary; };
    std::vector<FocusGroup*> primaries;
    for (const Target& t : targets)
        if (!t.group->secondary && std::find(primaries.begin(), primaries.end(), t.group) == primaries.end()) primaries.push_back(t.group);
    int at = indexOf(focused_.get());
    // A panel that appears while the focus rests on a secondary group takes the focus.
    bool panelAppeared = false;
    if (at >= 0 && targets[static_cast<size_t>(at)].group->secondary)
        for (FocusGroup* g : primaries)
            if (std::find(shownGroups_.begin(), shownGroups_.end(), g) == shownGroups_.end()) panelAppeared = true;
    if (panelAppeared) at = -1;
    shownGroups_ = primaries;
    // A dialog that closes gives the focus back to the button that had it before (the one that
    // opened it, usually).
    if (at < 0 && !topModal && !panelAppeared) at = indexOf(beforeModal_.get());
    if (at < 0) {
        // A group appeared (or the focused button went): start at the topmost group's first button.
        // (the topmost with a `first` button on screen, when no modal group is up).
        FocusGroup* g = topModal;
        for (auto it = targets.rbegin(); it != targets.rend() && !g; ++it)
            if (eligible(*it) && it->group->first && indexOf(it->group->first.get()) >= 0) g = it->group;
        for (auto it = targets.rbegin(); it != targets.rend() && !g; ++it)
            if (eligible(*it)) g = it->group;
        at = g->first ? indexOf(g->first.get()) : -1;
        if (at < 0)
            for (size_t i = 0; i < targets.size() && at < 0; ++i)
                if (targets[i].group == g) at = static_cast<int>(i);
    }
    FocusGroup* group = targets[static_cast<size_t>(at)].group;
    Button* cancel = group->cancel && group->cancel->isActiveAndEnabled() ? group->cancel.get() : nullptr;
    if (!cancel)
        for (auto it = targets.rbegin(); it != targets.rend() && !cancel; ++it)
            if (it->group->cancel && it->group->cancel->isActiveAndEnabled()) cancel = it->group->cancel.get();

    const NavigationIntent& nav = gui.navigation();
    const bool arrowsAllowed = std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return eligible(t) && t.group->arrowKeys; });
    const bool step = (nav.dx || nav.dy) && (!nav.fromArrows || arrowsAllowed);
    if ((step || nav.next) && gui.focusWasVisible()) {
        if (nav.next) at = (at + 1) % static_cast<int>(targets.size());
        else {
            // Within the panels first; a secondary group only when they have nothing that way:
            // the panels within 45 degrees, then everything within them, then anything that way.
            std::vector<Rect> rects;
            std::vector<int> index;
            const bool fromPrimary = eligible(targets[static_cast<size_t>(at)]);
            struct Pass {
                bool all, cone;
            };
            for (const Pass pass : {Pass{false, true}, Pass{true, true}, Pass{false, false}, Pass{true, false}}) {
                const bool all = pass.all || !fromPrimary;
                rects.clear();
                index.clear();
                for (size_t i = 0; i < targets.size(); ++i)
                    if (all || !fromPrimary || eligible(targets[i]) || static_cast<int>(i) == at) {
                        rects.push_back(targets[i].rect);
                        index.push_back(static_cast<int>(i));
                    }
                const int from = static_cast<int>(std::find(index.begin(), index.end(), at) - index.begin());
                const int to = index[static_cast<size_t>(focusStep(rects, from, nav.dx, nav.dy, pass.cone))];
                if (to != at) {
                    at = to;
                    break;
                }
            }
        }
    }
    focused_.reset(targets[static_cast<size_t>(at)].button);
    focusGroup_.reset(targets[static_cast<size_t>(at)].group);
    if (!topModal) beforeModal_ = focused_;
    gui.setRetainedFocus(cancel != nullptr, focused_->gameObject().path());
    if (nav.submit) clicks.emplace_back(focused_.get());
    else if (nav.cancel && cancel) clicks.emplace_back(cancel);
}

void UiSystem::updateHoldAxes() {
    std::map<std::string, std::pair<uint64_t, float>> want;
    for (auto& [id, p] : pointers_) {
        Button* b = p.pressed.get();
        if (!b || b->holdAxis.empty()) continue;
        auto& w = want[b->holdAxis];
        if (p.order >= w.first) w = {p.order, b->holdValue};
    }
    Input& in = engine_.input();
    for (auto it = heldAxes_.begin(); it != heldAxes_.end();) {
        if (!want.count(it->first)) {
            in.clearAxisOverride(it->first);
            it = heldAxes_.erase(it);
        } else ++it;
    }
    for (auto& [axis, v] : want) {
        in.setAxisOverride(axis, v.second);
        heldAxes_[axis] = v.second;
    }
}

void UiSystem::sceneWillLoad() {
    layoutVersion_ = 0; // scene versions start at 1: the next look lays out afresh
    pointers_.clear();
    shownGroups_.clear();
    Input& in = engine_.input();
    for (auto& [axis, v] : heldAxes_) in.clearAxisOverride(axis);
    heldAxes_.clear();
}

// ---------------------------------------------------------------------------------------------
// [Drawing]
// ---------------------------------------------------------------------------------------------

void UiSystem::draw(Batch2D& batch) const {
    drawCanvases(batch);
    drawImmediate(engine_.gui().drawList(), batch);
}

void UiSystem::drawCanvases(Batch2D& batch) const {
    for (const UiElement& e : currentLayout()) {
        // A turned element is drawn upright in its rect and turned by the batch, text included.
        if (e.turned) batch.setTransform(e.toScreen);
        else batch.resetTransform();
        if (e.image) {
            const Image& img = *e.image;
            Color tint = img.color;
            std::shared_ptr<Texture> sprite = img.sprite;
            if (e.button) {
                if (!e.button->interactable) tint = mul(tint, {0.78f, 0.78f, 0.78f, 0.5f});
                else if (e.button->isPressed()) {
                    tint = mul(tint, e.button->pressedColor);
                    if (e.button->pressedSprite) sprite = e.button->pressedSprite;
                }
            }
            if (img.imageType == Image::Type::Filled) batch.filled(sprite, e.rect, img.fillAmount, tint);
            else if (img.border > 0) batch.nineSlice(sprite, e.rect, img.border, img.border * e.scale, tint);
            else batch.quad(sprite, e.rect, {0, 0, 1, 1}, tint);
            if (e.button && e.button == focused_.get() && engine_.gui().focusVisible()) drawFocusRing(batch, e.rect, e.scale);
        }
        if (e.text && !e.text->text.empty()) {
            const Text& t = *e.text;
            Font& font = t.bold ? Fonts::bold() : Fonts::regular();
            // Lines that do not fit the rect's height are left out rather than spilling below it.
            // A word wider than the rect is set smaller rather than broken or cut (long Russian words).
            const float size = font.sizeToFit(t.text, static_cast<float>(t.fontSize) * e.scale, e.rect.width, true);
            TextLayout l = font.layout(t.text, size, e.rect, t.alignment, true, 1, true);
            batch.text(font, l, t.color);
        }
    }
    batch.resetTransform();
}

void UiSystem::drawFocusRing(Batch2D& batch, Rect r, float scale) const {
    const float out = std::max(2.0f, 3.0f * scale);
    batch.nineSlice(focusRing_, {r.x - out, r.y - out, r.width + 2 * out, r.height + 2 * out}, 8, std::max(6.0f, 8.0f * scale), {1, 1, 1, 1});
}

void UiSystem::drawImmediate(const std::vector<GuiDrawCommand>& commands, Batch2D& batch) const {
    for (const GuiDrawCommand& c : commands) {
        const Vec4 p0 = c.matrix * Vec4(c.rect.x, c.rect.y, 0, 1);
        const Vec4 p1 = c.matrix * Vec4(c.rect.x + c.rect.width, c.rect.y + c.rect.height, 0, 1);
        const Rect px{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)};
        const float sx = glm::length(Vec3(c.matrix[0])), sy = glm::length(Vec3(c.matrix[1]));
        const GuiStyle& st = c.style;

        // The state shown: pressed > hovered > on > normal, each only if the style gives it a look.
        const GuiStyleState* state = &st.normal;
        if (c.on && st.onNormal.background) state = &st.onNormal;
        if (c.kind == GuiDrawCommand::Kind::Button || c.kind == GuiDrawCommand::Kind::Toggle) {
            if (c.pressed && st.active.background) state = &st.active;
            else if (c.hovered && st.hover.background && !(c.on && st.onNormal.background)) state = &st.hover;
        }
        const std::shared_ptr<Texture>& bg = state->background ? state->background : st.normal.background;
        const Color textColor = state->background ? state->textColor : st.normal.textColor;

        Rect textBox = px;
        const bool checkbox = c.kind == GuiDrawCommand::Kind::Toggle && !st.normal.background && !st.onNormal.background;
        if (checkbox) {
            const float side = std::min(px.height, 16 * sy);
            const Rect box{px.x, px.y + (px.height - side) * 0.5f, side, side};
            batch.nineSlice(c.on ? checkOn_ : checkOff_, box, 4, 4 * std::min(sx, sy), {1, 1, 1, 1});
            textBox.x += side + 4 * sx;
            textBox.width = std::max(0.0f, textBox.width - side - 4 * sx);
        } else if (bg) {
            if (st.border > 0) batch.nineSlice(bg, px, st.border, st.border * std::min(sx, sy), {1, 1, 1, 1});
            else batch.quad(bg, px, {0, 0, 1, 1}, {1, 1, 1, 1});
        }
        if (c.focused) drawFocusRing(batch, px, std::min(sx, sy));
        if (c.text.empty()) continue;
        // Padding inside the control, in canvas units scaled like the rectangle.
        const float padX = (st.padding > 0 ? st.padding : c.kind == GuiDrawCommand::Kind::Label ? 2.0f : 5.0f) * sx, padY = 2.0f * sy;
        textBox = {textBox.x + padX, textBox.y + padY, std::max(0.0f, textBox.width - 2 * padX), std::max(0.0f, textBox.height - 2 * padY)};
        Font& font = Fonts::regular();
        const float xScale = sy > 0 ? sx / sy : 1.0f;
        // Text wider than its control is set smaller so it shows whole in every language.
        const float size =
            font.sizeToFit(c.text, static_cast<float>(st.fontSize > 0 ? st.fontSize : kDefaultFontSize) * sy, textBox.width, st.wordWrap, xScale);
        TextLayout l = font.layout(c.text, size, textBox, st.alignment, st.wordWrap, xScale);
        batch.text(font, l, textColor, px);
    }
}

} // namespace rb
