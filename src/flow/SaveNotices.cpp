// Save notices: what the store reports is turned into a queue of notices, shown one at a time.
#include "flow/SaveNotices.h"

#include "flow/NoticeBox.h"
#include "platform/engine.h"
#include "platform/prefs_keys.h"

namespace rb {

namespace {
std::string fill(const std::string& text, const std::string& value) {
    const size_t at = text.find("{}");
    return at == std::string::npos ? text : text.substr(0, at) + value + text.substr(at + 2);
}
} // namespace

void SaveNotices::check() {
    health_ = engine().prefs().saveHealth();
    if (!checkedOpen_) {
        // What opening the store found is told once.
        checkedOpen_ = true;
        if (!health_.movedAsidePath.empty()) pending_.push_back(Kind::StoreReset);
        if (!health_.resetKeys.empty()) pending_.push_back(Kind::ValuesReset);
        if (health_.memoryOnly) pending_.push_back(Kind::CannotSave);
    }
    // A failed write is told when it happens; more failures while it is on show add nothing.
    if (health_.failedWrites > failedSeen_) {
        failedSeen_ = health_.failedWrites;
        bool queued = false;
        for (Kind k : pending_) queued = queued || k == Kind::WriteFailed;
        if (!queued) pending_.push_back(Kind::WriteFailed);
    }
}

void SaveNotices::update() { check(); }

std::string SaveNotices::textOf(Kind k, int language) const {
    switch (k) {
    case Kind::StoreReset: return fill(inLanguage(storeResetText, language), health_.movedAsidePath);
    case Kind::ValuesReset: {
        std::string names;
        for (const auto& key : health_.resetKeys) names += (names.empty() ? "" : ", ") + key;
        std::string text = fill(inLanguage(valuesResetText, language), names);
        if (!health_.resetKeysPath.empty()) text += "\n\n" + fill(inLanguage(keptAtText, language), health_.resetKeysPath);
        return text;
    }
    case Kind::CannotSave: return inLanguage(cannotSaveText, language);
    case Kind::WriteFailed: return inLanguage(writeFailedText, language);
    }
    return {};
}

std::string SaveNotices::showing() const {
    return pending_.empty() ? std::string() : textOf(pending_.front(), engine().prefs().getInt(keys::language.name));
}

void SaveNotices::Dismiss() {
    if (!pending_.empty()) pending_.pop_front();
}

void SaveNotices::onGui() {
    if (pending_.empty()) return;
    const int language = engine().prefs().getInt(keys::language.name);
    if (noticeBox(engine().gui(), engine().screen(), inLanguage(titleText, language), textOf(pending_.front(), language),
                  inLanguage(okText, language)))
        Dismiss();
}

} // namespace rb
