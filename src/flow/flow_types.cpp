// Fields and handlers of the game-flow components, as scene files and the console see them.
#include "flow/flow_types.h"

#include "flow/DesktopSettings.h"
#include "flow/ErrorScreen.h"
#include "flow/FirstScene.h"
#include "flow/HelpOverlay.h"
#include "flow/LanguageText.h"
#include "flow/SaveNotices.h"
#include "flow/musicScript.h"
#include "platform/registry.h"

namespace rb {

// Ties each game-flow component to the name it is looked up by, then chains its fields, read-only
// values and handlers onto that entry. The strings are the outside names: a C++ member can be
// renamed freely while its string stays, but a changed string cuts off whatever refers to it.
void registerFlowTypes(TypeRegistry& r) {
    r.add<FirstScene>("FirstScene").field("percent", &FirstScene::percent).field("progressImage", &FirstScene::progressImage);
    r.add<LanguageText>("LanguageText").field("texts", &LanguageText::texts);
    // The frame rate goes through a getter, so it can be read by name but not set.
    r.add<DesktopSettings>("DesktopSettings")
        .field("fpsText", &DesktopSettings::fpsText)
        .readOnly<float>("framesPerSecond", [](const DesktopSettings& d) { return d.framesPerSecond(); })
        .handler("Apply", &DesktopSettings::Apply);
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
    // The gain is read-only because applyFade works it out again on each frame a track plays.
    r.add<musicScript>("musicScript")
        .field("musicClips", &musicScript::musicClips)
        .field("musicPlaying", &musicScript::musicPlaying)
        .field("fadeSeconds", &musicScript::fadeSeconds)
        .readOnly<float>("fadeGain", [](const musicScript& m) { return m.fadeGain(); });
    // "showing" is built from the front of the queue and "Dismiss" removes that front, so calling
    // them in turn steps through the waiting notices. A replacement for storeResetText,
    // valuesResetText or keptAtText must keep its "{}": without the mark the text is shown as it
    // is and the path or names are lost.
    r.add<SaveNotices>("SaveNotices")
        .field("titleText", &SaveNotices::titleText)
        .field("storeResetText", &SaveNotices::storeResetText)
        .field("valuesResetText", &SaveNotices::valuesResetText)
        .field("keptAtText", &SaveNotices::keptAtText)
        .field("cannotSaveText", &SaveNotices::cannotSaveText)
        .field("writeFailedText", &SaveNotices::writeFailedText)
        .field("okText", &SaveNotices::okText)
        .readOnly<std::string>("showing", [](const SaveNotices& n) { return n.showing(); })
        .handler("Dismiss", &SaveNotices::Dismiss)
        .executionOrder(1000); // drawn over every other GUI
}

} // namespace rb
