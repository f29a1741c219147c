// The options screen's second page: music and effects volume, fullscreen, the window size (or the
// fullscreen resolution) among the display's sizes, vertical sync and the FPS counter. Each change
// applies at once and is stored; a size the display refuses leaves the old one and says so.
#pragma once

#include "platform/gui.h"
#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

class DesktopOptions : public Component {
public:
    std::vector<std::string> musicText{"Music", "Музыка"};
    std::vector<std::string> effectsText{"Effects", "Звуки"};
    std::vector<std::string> fullscreenText{"Fullscreen", "Весь экран"};
    std::vector<std::string> windowSizeText{"Window size", "Размер окна"};
    std::vector<std::string> resolutionText{"Resolution", "Разрешение"};
    std::vector<std::string> vsyncText{"Vertical sync", "Вертик. синхр."};
    std::vector<std::string> fpsText{"FPS counter", "Счётчик FPS"};
    std::vector<std::string> onText{"on", "вкл"};
    std::vector<std::string> offText{"off", "выкл"};
    std::vector<std::string> refusedText{"The display refused", "Экран не принял"};
    // Under the pills while vertical sync is wished but the driver runs without it.
    std::vector<std::string> vsyncUnavailableText{"Vertical sync is not available on this display", "Вертикальная синхронизация здесь недоступна"};
    std::vector<std::string> secondPageText{"Sound, screen", "Звук, экран"}; // page 1's way here
    std::vector<std::string> firstPageText{"Graphics", "Графика"};           // this page's way back to page 1

    // Draws the page on the 480 x 320 canvas (the caller has set the GUI matrix); `style` is the
    // options screen's button style, `language` its language code.
    void draw(const GuiStyle& style, int language);

    // The same steps as the page's buttons, for the console and tests.
    void ChangeMusicVolume(int steps);
    void ChangeEffectsVolume(int steps);
    void ChangeSize(int steps); // +1: the next larger size the display offers, -1: the next smaller
    void ToggleFullscreen();
    void ToggleVsync();
    void ToggleFps();
    const std::string& status() const { return status_; }
    const std::string& label(const std::vector<std::string>& table, int language) {
        language_ = language;
        return tr(table);
    }

private:
    const std::string& tr(const std::vector<std::string>& table) const;
    std::string onOff(bool on) const;
    void changeVolume(int bus, int steps);
    int language_ = 0;
    std::string status_;
    GuiStyle label_, value_;
    bool stylesReady_ = false;
};

} // namespace rb
