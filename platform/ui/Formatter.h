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
    // What a field asks, with the text before the edit beside the text after it: a text the
    // program put into the field may hold characters that typing may not add, and the user
    // must still be able to change it. A formatter that can judge an edit by what it adds says
    // so here; by default the whole proposed text is judged. An edit that only removes text
    // is taken by the field without asking.
    virtual bool isPartialStringValid_originalString_newEditingString_errorDescription(const std::string &partialString,
                                                                                       const std::string &originalString,
                                                                                       std::optional<std::string> *newString,
                                                                                       std::optional<std::string> *error) {
        (void)originalString;
        return isPartialStringValid_newEditingString_errorDescription(partialString, newString, error);
    }
    virtual bool getObjectValue_forString_errorDescription(std::any *object, const std::string &string,
                                                           std::optional<std::string> *error) = 0;
    virtual std::optional<std::string> stringForObjectValue(const std::any &object) = 0;
};

}  // namespace vdz::ui
