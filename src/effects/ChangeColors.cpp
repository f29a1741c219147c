// Blends every frame on the named material properties, and the three buttons in screen pixels.
#include "effects/ChangeColors.h"

#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/time.h"

#include <algorithm>

namespace rb {

namespace {

// Clamping t makes a long frame land on b instead of overshooting: the glow colour's 6 * dt at a
// 0.25 s frame is 1.5, taken as 1.
Color lerp(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
float lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }
// Alpha is scaled along with the colour channels.
Color scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }

} // namespace

// The limit is on the squared distance, about 0.00001 in colour units with alpha included, so a
// single channel off by 1/255 already counts as different.
bool ChangeColors::sameColor(Color a, Color b) {
    const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
    return dr * dr + dg * dg + db * db + da * da < 9.9999994e-11f;
}

// A preset out of range takes the nearest one: 0 gives front1, 9 gives front6.
Color ChangeColors::front(int preset) const {
    const Color* f[] = {&front1, &front2, &front3, &front4, &front5, &front6};
    return *f[std::clamp(preset, 1, 6) - 1];
}

Color ChangeColors::back(int preset) const {
    const Color* b[] = {&back1, &back2, &back3, &back4, &back5, &back6};
    return *b[std::clamp(preset, 1, 6) - 1];
}

// The lowest number wins when presets share a front colour, so the six must differ for
// OnPaintClick to step through them all.
int ChangeColors::presetOf(Color c) const {
    for (int n = 1; n <= 6; ++n)
        if (sameColor(c, front(n))) return n;
    return 0;
}

// Sets targets only; the materials keep their present colours and update() blends them from there.
void ChangeColors::start() {
    curIllum = 1.8f;
    colorPaint = front1;
    backcolorPaint = back1;
    language_ = engine().prefs().getInt(keys::language.name);
}

void ChangeColors::update() {
    const float dt = engine().time().deltaTime();
    // Each frame covers a fraction of the remaining gap, so the change slows as it nears the
    // target; the second material follows at half the rate.
    if (illumMat) illumMat->setFloat("_IllumAmount", lerp(illumMat->getFloat("_IllumAmount"), curIllum, 2 * dt));
    if (illumMat2) illumMat2->setFloat("_IllumAmount", lerp(illumMat2->getFloat("_IllumAmount"), curIllum, dt));

    if (lerpColors) {
        // The first material's colour names the step of the cycle; the second one heads two further on.
        const struct {
            const Color& now;
            const Color& next;
            const Color& second;
        } cycle[] = {{color1, color2, color4}, {defColor, color2, color4}, {color2, color3, color5}, {color3, color4, color6},
                     {color4, color5, color1}, {color5, color6, color2},   {color6, color1, color3}};
        const Color now = illumMat ? illumMat->getColor("_IllumColor") : Color{0, 0, 0, 0};
        // Between steps no row matches and the targets stay as they are. Once the first material
        // settles on color1, for example, the targets become color2 and color4. The defColor row
        // gets the cycle going from the resting colour.
        for (const auto& row : cycle)
            if (sameColor(now, row.now)) {
                color = row.next;
                color2nd = row.second;
                break;
            }
    } else {
        color = defColor;
        color2nd = defColor;
    }
    if (illumMat) illumMat->setColor("_IllumColor", lerp(illumMat->getColor("_IllumColor"), color, 6 * dt));
    if (illumMat2) illumMat2->setColor("_IllumColor", lerp(illumMat2->getColor("_IllumColor"), color2nd, 6 * dt));
    if (carpaint) {
        // The front colour blends twice as fast as the back one, and presetOf() checks only the
        // front, so a press can be accepted while the back is still blending.
        carpaint->setColor("_Color", lerp(carpaint->getColor("_Color"), colorPaint, 8 * dt));
        carpaint->setColor("_BackColor", lerp(carpaint->getColor("_BackColor"), backcolorPaint, 4 * dt));
    }
    for (const auto& m : {paint1, paint2, paint3})
        if (m) m->setColor("_Color", lerp(m->getColor("_Color"), scaled(colorPaint, 0.3f), 2 * dt));
}

// Exact comparison works because presses assign min or max themselves. With the defaults, 1.8 from
// start() goes to 1.2, then 2, then 1.2 again.
void ChangeColors::OnIllumClick() { curIllum = curIllum == min ? max : min; }

void ChangeColors::OnIllumColorClick() { lerpColors = !lerpColors; }

void ChangeColors::OnPaintClick() {
    if (!carpaint) return;
    // Only a paint that has settled on a preset moves on; while it blends the press does nothing.
    const int n = presetOf(carpaint->getColor("_Color"));
    if (n == 0) return;
    const int next = n == 6 ? 1 : n + 1;
    colorPaint = front(next);
    backcolorPaint = back(next);
}

const std::string& ChangeColors::tr(const std::vector<std::string>& table) const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string empty;
    if (table.empty()) return empty;
    // A language index outside the table falls back to its first text.
    return language_ >= 0 && language_ < static_cast<int>(table.size()) ? table[static_cast<size_t>(language_)] : table.front();
}

void ChangeColors::onGui() {
    Gui& gui = engine().gui();
    gui.setMatrix(Mat4(1)); // raw screen pixels
    const float h = static_cast<float>(engine().screen().height);
    if (gui.button({10, h - 40, 140, 30}, tr(illumAmountText))) OnIllumClick();
    if (gui.button({160, h - 40, 140, 30}, tr(illumColorText))) OnIllumColorClick();
    if (gui.button({310, h - 40, 140, 30}, tr(paintText))) OnPaintClick();
    // One line each: wrapped, the help's second line fell outside its 30 px and was cut off; kept on one
    // line the text is sized down to the rectangle's width instead.
    GuiStyle oneLine = gui.labelStyle();
    oneLine.wordWrap = false;
    gui.label({10, 10, 360, 30}, tr(helpText), &oneLine);
    if (lerpColors) gui.label({10, 40, 360, 30}, tr(cyclingText), &oneLine);
    if (orbitCam)
        if (Component* orbit = orbitCam->getComponent("MouseOrbitImproved")) orbit->setEnabled(engine().input().mouseButton(1));
}

} // namespace rb
