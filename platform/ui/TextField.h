#pragma once
// A text field: an editable entry field, or a label (not editable). Edits by the user go
// through the formatter, which sees the whole proposed text; a rejected edit never reaches
// the field.
//
// Texts are UTF-8; a length rule of a formatter counts what it says it counts (the plug-in's
// InputStringChecker counts UTF-16 units). Ownership: the field holds its formatter, which
// belongs to that field alone.
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Formatter.h"

namespace vdz::ui {

class ClassRegistry;

class TextField;

// The label that names a control, and whether it stands beside it (on its left) rather than
// right above it.
struct FieldLabel {
    std::shared_ptr<TextField> label;
    bool beside = false;
};

class TextField : public Control {
public:
    // A label is a non-editable field with text among the control's siblings, beside it on its
    // left (its middle within the control's height) or right above it (overlapping it across,
    // less than 12 points up); the nearest one beside wins, else the nearest above. Only a
    // control whose kind takes a label (an editable field, a popup, a table, a picker) has one.
    static FieldLabel labelOf(const View &control);
    // The control this label names, when it names one.
    static std::shared_ptr<View> controlNamedBy(const TextField &label);

    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    TextField();
    ~TextField() override;
    // A label: not editable, no border.
    static std::shared_ptr<TextField> labelWithString(const std::string &text);

    const std::string &stringValue() const { return text_; }
    // Set by the program: the formatter is not asked.
    void setStringValue(const std::string &text);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled);
    const std::string &placeholderString() const { return placeholder_; }
    void setPlaceholderString(const std::string &placeholder);
    const std::shared_ptr<Formatter> &formatter() const { return formatter_; }
    void setFormatter(std::shared_ptr<Formatter> formatter);

    // The user's edit, as a keyboard makes it: `proposed` is the whole text the edit would
    // leave. The formatter may accept it, reject it, or (rejecting) offer a replacement.
    // Answers whether the field's text changed. The "value" binding follows every accepted
    // edit; a field that sends its action on every edit (a search field) sends it then.
    bool userEdit(const std::string &proposed);
    bool sendsActionOnEveryEdit() const { return sendsOnEdit_; }
    void setSendsActionOnEveryEdit(bool sends) { sendsOnEdit_ = sends; }
    // A secure field's text is never shown outside the program.
    virtual bool isSecure() const { return false; }

    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    std::string text_;
    bool editable_ = true;
    bool bezeled_ = true;
    bool sendsOnEdit_ = false;
    std::string placeholder_;
    std::shared_ptr<Formatter> formatter_;
};

}  // namespace vdz::ui
