// Picks the label of the stored language once the scene starts; other codes show English.
#include "flow/LanguageText.h"

#include "platform/engine.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/ui.h"

namespace rb {

void LanguageText::start() {
    if (texts.empty()) return;
    const int language = engine().prefs().getInt(keys::language.name);
    const size_t i = language >= 0 && language < static_cast<int>(texts.size()) ? static_cast<size_t>(language) : 0;
    if (Text* t = gameObject().getComponentInChildren<Text>(true)) t->text = texts[i];
}

} // namespace rb
