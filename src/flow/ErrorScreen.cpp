// The broken-content screen: a notice panel until the player quits (its button or Escape).
#include "flow/ErrorScreen.h"

#include "flow/NoticeBox.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/scene.h"

namespace rb {

void ErrorScreen::start() { language = engine().prefs().getInt(keys::language.name); }

void ErrorScreen::update() {
    if (engine().input().keyDown(Key::Escape)) engine().scenes().quit();
}

void ErrorScreen::onGui() {
    std::string body = message + "\n\n" + inLanguage(logText, language) + "\n" + logFile;
    if (noticeBox(engine().gui(), engine().screen(), inLanguage(titleText, language), body, inLanguage(quitText, language))) engine().scenes().quit();
}

} // namespace rb
