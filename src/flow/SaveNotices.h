// Tells the player about saving problems the moment they are known, one dismissable notice at a
// time, in the stored language: the store was reset (and where the old file is), some values were
// reset, progress cannot be saved at all, or a save failed. Lives for the whole session.
#pragma once

#include "platform/object.h"
#include "platform/prefs.h"

#include <deque>
#include <string>
#include <vector>

namespace rb {

class SaveNotices : public Component {
public:
    // Language tables: [English, Russian]. "{}" stands for a path or a list of names.
    std::vector<std::string> titleText{"Saved progress", "Сохранённая игра"};
    std::vector<std::string> storeResetText{"Your saved progress could not be read, so the game has started afresh. The old file is kept here:\n{}",
                                            "Сохранённую игру не удалось прочитать, поэтому игра началась заново. Старый файл сохранён здесь:\n{}"};
    std::vector<std::string> valuesResetText{"Some saved values were damaged and start again from their defaults: {}. Everything else is kept.",
                                             "Часть сохранённых значений повреждена и начинается заново: {}. Всё остальное сохранено."};
    std::vector<std::string> keptAtText{"The old values are kept here:\n{}", "Старые значения сохранены здесь:\n{}"};
    std::vector<std::string> cannotSaveText{
        "Progress cannot be saved: the save folder cannot be written or the disk is full. Everything you do now is lost "
        "when the game closes.",
        "Прогресс не сохраняется: в папку сохранений нельзя записать или диск переполнен. Всё, что вы сейчас сделаете, "
        "пропадёт при выходе из игры."};
    std::vector<std::string> writeFailedText{
        "Saving failed (is the disk full?): your last change was not saved. What you see is what is saved.",
        "Не удалось сохранить игру (диск переполнен?): последнее изменение не сохранено. На экране то, что сохранено."};
    std::vector<std::string> okText{"OK", "Понятно"};

    void update() override;
    void onGui() override;
    // Closes the notice on show (its button does the same).
    void Dismiss();
    // The notice on show, "" when none.
    std::string showing() const;

private:
    enum class Kind { StoreReset, ValuesReset, CannotSave, WriteFailed };
    void check();
    std::string textOf(Kind k, int language) const;

    std::deque<Kind> pending_;
    bool checkedOpen_ = false;
    uint64_t failedSeen_ = 0;
    SaveHealth health_;
};

} // namespace rb
