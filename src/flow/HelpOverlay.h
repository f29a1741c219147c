// The help overlay: F1 or the pad's Back button shows every key and pad button of the game, in the
// stored language, over whatever scene is running; F1, Back, Escape / pad B or its button close it.
#pragma once

#include "platform/gui.h"
#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

// Holds the panel's open state and its texts, one table per piece of text with one entry per
// language. The stored language number indexes all the tables alike, so their entries must keep
// the same order: English at 0, Russian at 1. Input in update leads to Toggle, and onGui then
// draws from the tables through tr. The component itself neither pauses the game nor blocks other
// input.
class HelpOverlay : public Component {
public:
    // Open the panel through Toggle rather than by setting this: a direct write skips reading the
    // language, and the texts then appear in the one read last, or in entry 0 if none was read.
    bool isOpen = false;
    std::vector<std::string> titleText{"Controls", "Управление"};
    std::vector<std::string> keyboardTitle{"Keyboard and mouse", "Клавиатура и мышь"};
    std::vector<std::string> padTitle{"Gamepad", "Геймпад"};
    // Adjacent literals join into one string, so the single comma between the two blocks is what
    // separates the languages. Losing it would leave one entry with both texts in it. Both blocks
    // list the same eleven lines in the same order; a key that changes needs its line changed in
    // each.
    std::vector<std::string> keyboardText{"Arrows / WASD: drive and steer\n"
                                          "Space: handbrake\n"
                                          "Escape, P: pause and resume\n"
                                          "C: next camera\n"
                                          "L: transfer-case lever (low range)\n"
                                          "+ / -, wheel over the map: zoom the minimap\n"
                                          "R: recover the car\n"
                                          "H: hitch or unhitch a trailer at the tow ball\n"
                                          "M: the whole map (pauses), M again goes on\n"
                                          "Menus: arrows move, Enter presses, Escape goes back\n"
                                          "F1: this help   F11: fullscreen   F12: screenshot",
                                          "Стрелки / WASD: газ, тормоз и руль\n"
                                          "Пробел: ручной тормоз\n"
                                          "Escape, P: пауза и продолжение\n"
                                          "C: следующая камера\n"
                                          "L: раздаточная коробка (понижающая)\n"
                                          "+ / -, колесо над картой: масштаб карты\n"
                                          "R: поставить машину на колёса\n"
                                          "H: прицепить или отцепить прицеп\n"
                                          "M: вся карта (пауза), M ещё раз: дальше\n"
                                          "Меню: стрелки выбирают, Enter нажимает, Escape назад\n"
                                          "F1: эта справка   F11: весь экран   F12: снимок"};
    // Built like keyboardText, again with eleven lines per language. The list shares its column
    // with the connection line drawn at height 262, so added lines must end above that.
    std::vector<std::string> padText{"Right trigger: throttle\n"
                                     "Left trigger: brake and reverse\n"
                                     "Left stick: steer\n"
                                     "A: handbrake\n"
                                     "Start: pause and resume\n"
                                     "Y: next camera\n"
                                     "X: transfer-case lever\n"
                                     "RB / LB: zoom the minimap in / out\n"
                                     "D-pad up: recover the car\n"
                                     "Menus: d-pad moves, A presses, B goes back\n"
                                     "Back: this help",
                                     "Правый курок: газ\n"
                                     "Левый курок: тормоз и задний ход\n"
                                     "Левый стик: руль\n"
                                     "A: ручной тормоз\n"
                                     "Start: пауза и продолжение\n"
                                     "Y: следующая камера\n"
                                     "X: раздаточная коробка\n"
                                     "RB / LB: приблизить / отдалить карту\n"
                                     "Крестовина вверх: поставить на колёса\n"
                                     "Меню: крестовина выбирает, A нажимает, B назад\n"
                                     "Back: эта справка"};
    // This table and the next are alternatives for the same spot; onGui picks one by whether a pad
    // is connected.
    std::vector<std::string> padConnectedText{"Gamepad connected", "Геймпад подключён"};
    std::vector<std::string> padMissingText{"No gamepad connected", "Геймпад не подключён"};
    std::vector<std::string> closeText{"Close", "Закрыть"};

    void update() override;
    void onGui() override;
    // Public, so other code can open or close the panel just as the keys do.
    void Toggle();

private:
    // Returns a reference into the given table, or to a static empty string when the table has no
    // entries. It stays valid only while that table is unchanged.
    const std::string& tr(const std::vector<std::string>& table) const;
    // Read from the prefs in Toggle, so a language switched while the panel is open shows at the
    // next toggle.
    int language_ = 0;
    GuiStyle title_, heading_, body_;
    // Guards the one-time setup of the three styles; later changes to them are not overwritten.
    bool stylesReady_ = false;
};

} // namespace rb
