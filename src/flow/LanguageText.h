// A fixed label in both languages: shows the entry of the stored language on the object's text.
#pragma once

#include "platform/object.h"

#include <string>
#include <vector>

namespace rb {

class LanguageText : public Component {
public:
    std::vector<std::string> texts; // [English, Russian]
    void start() override;
};

} // namespace rb
