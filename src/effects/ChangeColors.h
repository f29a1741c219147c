// Paint and glow colours of a car model: the paint blends towards one of six presets picked with a
// button, two glow materials blend between two levels and, when switched on, through a colour cycle.
#pragma once

#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"

#include <memory>
#include <string>
#include <vector>

namespace rb {

class ChangeColors : public Component {
public:
    // The object carrying the mouse orbit camera (a MouseOrbitImproved), on only while the right button is held.
    Ref<GameObject> orbitCam;
    std::shared_ptr<Material> illumMat;
    std::shared_ptr<Material> illumMat2;
    float min = 1.2f;
    float max = 2;
    Color defColor{0, 0, 0, 0};
    Color color1{0, 0, 0, 0}, color2{0, 0, 0, 0}, color3{0, 0, 0, 0}, color4{0, 0, 0, 0}, color5{0, 0, 0, 0}, color6{0, 0, 0, 0};
    std::shared_ptr<Material> carpaint;
    std::shared_ptr<Material> paint1, paint2, paint3;
    Color front1{0, 0, 0, 0}, back1{0, 0, 0, 0}, front2{0, 0, 0, 0}, back2{0, 0, 0, 0}, front3{0, 0, 0, 0}, back3{0, 0, 0, 0};
    Color front4{0, 0, 0, 0}, back4{0, 0, 0, 0}, front5{0, 0, 0, 0}, back5{0, 0, 0, 0}, front6{0, 0, 0, 0}, back6{0, 0, 0, 0};
    bool lerpColors = false;

    // Texts of the buttons and labels, [English, Russian], picked by the stored language.
    std::vector<std::string> illumAmountText{"Illumination More/Less", "Подсветка +/−"};
    std::vector<std::string> illumColorText{"Illumination Color", "Цвет подсветки"};
    std::vector<std::string> paintText{"Car Paint Color", "Цвет кузова"};
    std::vector<std::string> helpText{"Press Right-click to Rotate Camera(Scroll wheel to Zoom)", "ПКМ — вращать камеру (колесо — масштаб)"};
    std::vector<std::string> cyclingText{"Illuminations-colors changing!", "Цвета подсветки меняются!"};

    void start() override;
    void update() override;
    void onGui() override;

    // The three buttons' actions.
    void OnIllumClick();
    void OnIllumColorClick();
    void OnPaintClick();

    // Two colours are the same when their squared difference is below the blend's tolerance.
    static bool sameColor(Color a, Color b);
    // 1..6: the preset whose front colour `c` equals, 0 when none.
    int presetOf(Color c) const;
    Color front(int preset) const; // preset 1..6
    Color back(int preset) const;

    // Targets of the blends.
    Color colorPaint{0, 0, 0, 0};
    Color backcolorPaint{0, 0, 0, 0};
    float curIllum = 0;
    Color color{0, 0, 0, 0};
    Color color2nd{0, 0, 0, 0};

private:
    const std::string& tr(const std::vector<std::string>& table) const;
    int language_ = 0;
};

} // namespace rb
