#pragma once
// The formatter a text field asks before it takes an edit. A field holds its formatter; texts
// are UTF-8, and a formatter that limits a length says whether it counts bytes or UTF-16
// units (InputStringChecker counts UTF-16 units).
#include <any>
#include <optional>
#include <string>

namespace vdz::ui {

class Formatter {
public:
    virtual ~Formatter() = default;
    // Asked on every edit with the whole text as the edit would leave it; false rejects the
    // edit and the field keeps its previous text.
    virtual bool isPartialStringValid_newEditingString_errorDescription(const std::string &partialString,
                                                                        std::optional<std::string> *newString,
                                                                        std::optional<std::string> *error) = 0;
    virtual bool getObjectValue_forString_errorDescription(std::any *object, const std::string &string,
                                                           std::optional<std::string> *error) = 0;
    virtual std::optional<std::string> stringForObjectValue(const std::any &object) = 0;
};

}  // namespace vdz::ui
