// What a windowed game shows when its content is broken: what is broken, where the log is, and
// a way out. Headless runs print the same line and exit instead.
#pragma once

#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

class ErrorScreen : public Component {
public:
    std::string message; // the content error, naming the file
    std::string logFile;
    // Language tables: [English, Russian].
    std::vector<std::string> titleText{"The game cannot go on: some of its files are broken",
                                       "Игра не может продолжаться: часть её файлов повреждена"};
    std::vector<std::string> logText{"The details are in the log:", "Подробности записаны в журнал:"};
    std::vector<std::string> quitText{"Quit", "Выйти"};

    void start() override;
    void update() override;
    void onGui() override;

private:
    int language = 0;
};

} // namespace rb
