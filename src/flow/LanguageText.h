// A fixed label in both languages: shows the entry of the stored language on the object's text,
// and follows a switch of the language made while the scene runs (the garage's buttons).
#pragma once

#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

class LanguageText : public Component {
public:
    std::vector<std::string> texts; // [English, Russian]
    void start() override { apply(); }
    void update() override;

private:
    void apply();
    int shown_ = -1; // the stored code last shown
};

} // namespace rb
