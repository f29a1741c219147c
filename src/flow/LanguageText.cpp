// Picks the label of the stored language once the scene starts and whenever the stored code
// changes; codes outside the table show English.
#include "flow/LanguageText.h"

#include "platform/engine.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/ui.h"

namespace rb {

void LanguageText::update() {
    if (engine().prefs().getInt(keys::language.name) != shown_) apply();
}

void LanguageText::apply() {
    shown_ = engine().prefs().getInt(keys::language.name);
    if (texts.empty()) return;
    const size_t i = shown_ >= 0 && shown_ < static_cast<int>(texts.size()) ? static_cast<size_t>(shown_) : 0;
    if (Text* t = gameObject().getComponentInChildren<Text>(true)) t->text = texts[i];
}

} // namespace rb
