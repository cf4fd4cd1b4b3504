#include "platform/ui/TextField.h"

namespace vdz::ui {

TextField::TextField() = default;
TextField::~TextField() = default;

std::shared_ptr<TextField> TextField::labelWithString(const std::string &text) {
    auto label = std::make_shared<TextField>();
    label->setStringValue(text);
    label->setEditable(false);
    label->setBezeled(false);
    return label;
}

void TextField::setStringValue(const std::string &text) {
    changeValueForKey("stringValue", text_, text);
}

void TextField::setEditable(bool editable) {
    changeValueForKey("editable", editable_, editable);
}

void TextField::setBezeled(bool bezeled) {
    changeValueForKey("bezeled", bezeled_, bezeled);
}

void TextField::setPlaceholderString(const std::string &placeholder) {
    changeValueForKey("placeholderString", placeholder_, placeholder);
}

void TextField::setFormatter(std::shared_ptr<Formatter> formatter) {
    changeValueForKey("formatter", formatter_, std::move(formatter));
}

namespace {

// Whether `proposed` is `current` with one run taken out and nothing put in, as Backspace,
// Delete or cutting a selection leave it.
bool onlyRemoves(const std::string &current, const std::string &proposed) {
    if (proposed.size() >= current.size()) return false;
    size_t head = 0;
    while (head < proposed.size() && current[head] == proposed[head]) ++head;
    return current.compare(current.size() - (proposed.size() - head), std::string::npos, proposed, head) == 0;
}

}  // namespace

bool TextField::userEdit(const std::string &proposed) {
    if (!editable_ || !isEffectivelyEnabled()) return false;
    std::string text = proposed;
    if (formatter_ && !onlyRemoves(text_, proposed)) {
        std::optional<std::string> replacement, error;
        if (!formatter_->isPartialStringValid_originalString_newEditingString_errorDescription(proposed, text_, &replacement,
                                                                                               &error)) {
            // A rejected edit never reaches the field; the formatter may offer a text of its
            // own instead.
            if (!replacement) return false;
            text = *replacement;
        }
    }
    if (text == text_) return false;
    setStringValue(text);
    pushBindingValue("value", Value(text_));
    if (sendsOnEdit_) sendAction();
    return true;
}

bool TextField::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Control::acceptsBinding(binding);
}

void TextField::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "value") setStringValue(value.stringValue());
    else Control::applyBindingValue(binding, value);
}

}  // namespace vdz::ui
