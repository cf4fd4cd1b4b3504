/*
 * Keeps a text field's text, passes user edits through the formatter, and pairs labels with the
 * controls they name. User edits go through userEdit, which may consult the formatter, then stores
 * the text, hands it to the "value" binding and may send the action. Text from the program or the
 * binding goes straight to setStringValue. The "set" and "type" actions feed userEdit one
 * character at a time. Label lookup works from the frames of sibling views at the moment of asking
 * and stores nothing.
 */
#include "platform/ui/TextField.h"

#include <nlohmann/json.hpp>

#include "platform/text/TextEncoding.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TextRenderer.h"

namespace vdz::ui {

namespace {

// Characters of UTF-8 text, one code point each, as a keyboard types them.
std::vector<std::string> characters(const std::string &text) {
    std::vector<std::string> out;
    // Cuts "aé" into "a" and the two bytes of "é". The minimum step of 1 keeps the loop moving on
    // an invalid byte.
    for (size_t i = 0; i < text.size();) {
        // A byte that starts no valid sequence is typed on its own.
        size_t n = std::max<size_t>(vdz::text::utf8SequenceLength(text, i), 1);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// "set" replaces what the field holds, "type" adds at its end; one character at a time through
// the formatter, as a keyboard types.
UserAction typingAction(const char *verb) {
    return {.verb = verb,
            .args = {{"text", StepArg::Text}},
            .noun = "a text field",
            .resolve =
                [](const StepCheck &s, UserAct &a) {
                    auto &field = static_cast<TextField &>(*a.control);
                    // A label is refused while the step is resolved, because userEdit would only
                    // answer false and perform drops that answer.
                    if (!field.isEditable()) s.fail("an editable text field " + TextRenderer::quote(field.identifier()), "it is a label");
                    a.text = s["text"].get<std::string>();
                },
            .perform =
                [](const UserAct &a) {
                    auto &field = static_cast<TextField &>(*a.control);
                    // Emptying the field is a pure removal, so userEdit does not ask the formatter
                    // about it.
                    if (a.verb == "set" && !field.stringValue().empty()) field.userEdit("");
                    // Each character is added to what the field holds now, so a rejected one is
                    // simply lost: under a formatter that takes only digits, typing "1a2" into an
                    // empty field leaves "12".
                    for (const auto &c : characters(a.text)) field.userEdit(field.stringValue() + c);
                }};
}

}  // namespace

TextField::TextField() = default;
TextField::~TextField() = default;

std::shared_ptr<TextField> TextField::labelWithString(const std::string &text) {
    auto label = std::make_shared<TextField>();
    label->setStringValue(text);
    label->setEditable(false);
    label->setBezeled(false);
    return label;
}

// The only place that changes text_, so edits by the user, the program and the binding all pass
// through changeValueForKey.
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
    // An edit that keeps or grows the length cannot be a pure removal. This also guarantees that
    // the head and tail compared below never overlap in `current`.
    if (proposed.size() >= current.size()) return false;
    size_t head = 0;
    while (head < proposed.size() && current[head] == proposed[head]) ++head;
    // After the common head, the rest of `proposed` must be the tail of `current`. For "abcd" to
    // "ad" the head is 1 and the tail "d" matches; for "abcd" to "xd" the head is 0 and "cd"
    // differs from "xd", so something was put in.
    return current.compare(current.size() - (proposed.size() - head), std::string::npos, proposed, head) == 0;
}

}  // namespace

bool TextField::userEdit(const std::string &proposed) {
    if (!editable_ || !isEffectivelyEnabled()) return false;
    std::string text = proposed;
    // Removals skip the formatter, so the user can delete even when the shorter text would be
    // rejected.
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
    // Also catches a replacement equal to the present text: nothing is pushed to the binding and
    // no action is sent.
    if (text == text_) return false;
    setStringValue(text);
    // The text is stored first, then pushed, and the action goes last, so its receiver finds the
    // field and the binding already up to date.
    pushBindingValue("value", Value(text_));
    if (sendsOnEdit_) sendAction();
    return true;
}

bool TextField::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Control::acceptsBinding(binding);
}

// Uses the program's setter rather than userEdit, so a bound value is not checked by the
// formatter, pushed back or answered with an action.
void TextField::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "value") setStringValue(value.stringValue());
    else Control::applyBindingValue(binding, value);
}

FieldLabel TextField::labelOf(const View &control) {
    const ClassInfo *kind = control.classInfo();
    auto field = dynamic_cast<const TextField *>(&control);
    // Labels get an empty answer themselves, so one label never names another.
    if (!kind || !kind->takesLabel() || (field && !field->isEditable())) return {};
    auto superview = control.superview();
    if (!superview) return {};
    const Rect &f = control.frame();
    FieldLabel best;
    double bestDistance = 0;
    for (const auto &sibling : superview->subviews()) {
        auto label = std::dynamic_pointer_cast<TextField>(sibling);
        if (!label || label.get() == &control || label->isEditable() || label->stringValue().empty()) continue;
        const Rect &lf = label->frame();
        double middle = lf.y + lf.height / 2;
        // Stays -1 when the label is neither beside nor above the control, which drops it below.
        double distance = -1;
        // The distance is the gap in points, with 1000 added for a label above so that one beside
        // is preferred: a label 30 points to the left scores 30 and beats one 8 points above,
        // which scores 1008.
        if (middle >= f.y - 4 && middle <= f.y + f.height + 4 && lf.x + lf.width <= f.x + 4) distance = f.x - (lf.x + lf.width);
        else if (lf.y + lf.height <= f.y + 4 && f.y - (lf.y + lf.height) < 12 && lf.x < f.x + f.width && lf.x + lf.width > f.x)
            distance = f.y - (lf.y + lf.height) + 1000;
        if (distance < 0) continue;
        // The strict comparison keeps the earlier sibling when two labels are equally near.
        if (!best.label || distance < bestDistance) {
            best = {label, distance < 1000};
            bestDistance = distance;
        }
    }
    return best;
}

std::shared_ptr<View> TextField::controlNamedBy(const TextField &label) {
    if (label.isEditable()) return nullptr;
    auto superview = label.superview();
    if (!superview) return nullptr;
    // Asks labelOf about each sibling instead of measuring from the label, so both directions
    // agree. When a label is nearest to several controls, the first in subview order is returned.
    for (const auto &sibling : superview->subviews())
        if (labelOf(*sibling).label.get() == &label) return sibling;
    return nullptr;
}

void TextField::describeKind(ClassRegistry &r) {
    r.define<TextField, Control>(kTextFieldClassName)
        .summary("an editable field, or a label that names the control beside it")
        .treeText([](const TextField &field) {
            // A secure field shows that it is one, never what it holds.
            if (field.isSecure()) return std::string(" secure");
            return std::string(field.isEditable() ? " field " : " label ") + TextRenderer::quote(field.stringValue());
        })
        .attribute("stringValue", "text", &TextField::stringValue, &TextField::setStringValue)
        .attribute("editable", "editable", &TextField::isEditable, &TextField::setEditable)
        .attribute("bezeled", "bezeled", &TextField::isBezeled, &TextField::setBezeled)
        .attribute("placeholderString", "placeholder", &TextField::placeholderString, &TextField::setPlaceholderString)
        .layoutText("formatter", [](TextField &field, const std::string &name) -> std::string {
            // A returned text is the error message and an empty one means success. An unknown name
            // leaves the field's formatter as it was.
            auto formatter = ClassRegistry::shared().makeFormatter(name);
            if (!formatter) return "is an unknown formatter class \"" + name + "\"";
            field.setFormatter(formatter);
            return {};
        })
        .takesLabel()
        .userAction(typingAction("set"))
        .userAction(typingAction("type"));
}

}  // namespace vdz::ui
