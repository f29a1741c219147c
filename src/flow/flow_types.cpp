// Fields and handlers of the game-flow components, as scene files and the console see them.
#include "flow/flow_types.h"

#include "flow/ErrorScreen.h"
#include "flow/FirstScene.h"
#include "flow/HelpOverlay.h"
#include "flow/LanguageText.h"
#include "flow/musicScript.h"
#include "platform/registry.h"

namespace rb {

void registerFlowTypes(TypeRegistry& r) {
    r.add<FirstScene>("FirstScene").field("percent", &FirstScene::percent).field("progressImage", &FirstScene::progressImage);
    r.add<LanguageText>("LanguageText").field("texts", &LanguageText::texts);
    r.add<ErrorScreen>("ErrorScreen")
        .field("message", &ErrorScreen::message)
        .field("logFile", &ErrorScreen::logFile)
        .field("titleText", &ErrorScreen::titleText)
        .field("logText", &ErrorScreen::logText)
        .field("quitText", &ErrorScreen::quitText)
        .executionOrder(1000); // drawn over every other GUI
    r.add<HelpOverlay>("HelpOverlay")
        .field("isOpen", &HelpOverlay::isOpen)
        .field("titleText", &HelpOverlay::titleText)
        .field("keyboardTitle", &HelpOverlay::keyboardTitle)
        .field("padTitle", &HelpOverlay::padTitle)
        .field("keyboardText", &HelpOverlay::keyboardText)
        .field("padText", &HelpOverlay::padText)
        .field("padConnectedText", &HelpOverlay::padConnectedText)
        .field("padMissingText", &HelpOverlay::padMissingText)
        .field("closeText", &HelpOverlay::closeText)
        .handler("Toggle", &HelpOverlay::Toggle);
    r.add<musicScript>("musicScript").field("musicClips", &musicScript::musicClips).field("musicPlaying", &musicScript::musicPlaying);
}

} // namespace rb
