// The paint shop: the chosen jeep's paint kept per jeep, the shop scene's controller, and the
// showroom's way there and back.
#pragma once

#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/ui.h"

#include <memory>
#include <string>
#include <vector>

namespace rb {

// On a jeep template: puts the paint chosen for this jeep (settings key "car" + n + "paint") on its
// paint material when the jeep appears. Paint 1 is the factory paint, 2..6 the shop's colours.
class JeepPaint : public Component {
public:
    int carNumber = 1;
    std::shared_ptr<Material> paint;
    Color factoryFront{1, 1, 1, 1};
    Color factoryBack{0.35f, 0.35f, 0.35f, 1};
    std::vector<Color> fronts; // paints 2..6
    std::vector<Color> backs;

    void start() override;
    // The stored paint number, or the factory paint when absent or not one of the six.
    int storedPaint() const;
    Color front(int paintNumber) const;
    Color back(int paintNumber) const;
    void apply(int paintNumber);

    int applied = 0; // the paint number last put on, 0 before
};

// The paint shop scene's controller: shows the jeep of the stored "carIndex" out of the five, hands
// its paint to the colour changer (`colors`, an object with ChangeColors) and stores the paint
// whenever it settles on one of the six; the back button returns to the showroom.
class paintShopScript : public Component {
public:
    std::vector<Ref<GameObject>> cars;
    Ref<GameObject> colors;
    Ref<GameObject> carPicker; // carries the chase view's selectCarScript, told the jeep shown
    // The test lap: "Test drive" puts the jeep on the pad in front of the shop at `testDriveStart`
    // and hands it to the player under the chase view (the last of `cameras`' cameraControl);
    // "Back to paint" parks it in the booth again under the orbit view.
    Ref<GameObject> cameras;
    Ref<GameObject> testDriveButton;
    Ref<GameObject> paintingButton;
    Vec3 testDriveStart{0, 0.3f, -8};

    void awake() override;
    void start() override;
    void update() override;
    void OnBackClick();
    void OnTestDriveClick();
    void OnPaintingClick();

    int carIndex = 0;
    bool testDriving() const { return testDriving_; }

private:
    JeepPaint* paint() const;
    Component* changer() const;
    GameObject* car() const;
    // Puts the shown jeep at a pose, at rest, driven by the player or parked.
    void place(Vec3 position, Quat rotation, bool driven);
    // Makes camera `index` of the cameraControl the active one.
    void showCamera(int index);
    void showButtons();
    bool testDriving_ = false;
    Vec3 parkedAt_{0};
    Quat parkedRotation_{1, 0, 0, 0};
    int stored_ = 0;
};

// In the garage: the "Paint" button beside Drive (shown with it) takes the jeep on show to the
// paint shop; coming back, the showroom shows that jeep again.
class paintShopButton : public Component {
public:
    Ref<GameObject> garage; // carries changeCarScript
    Ref<GameObject> buttonPaint;
    Ref<Text> paintLabel;
    std::vector<std::string> paintText{"Paint", "Покраска"};

    void start() override;
    void update() override;
    void OnPaintClick();

private:
    int language_ = -1;
};

} // namespace rb
