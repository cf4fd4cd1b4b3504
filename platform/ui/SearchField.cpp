/*
 * Turns on sending the action at every edit during construction, and registers the kind on top of
 * the text field.
 */
#include "platform/ui/SearchField.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"

namespace vdz::ui {

SearchField::SearchField() { setSendsActionOnEveryEdit(true); }
SearchField::~SearchField() = default;

void SearchField::describeKind(ClassRegistry &r) {
    r.define<SearchField, TextField>(kSearchFieldClassName)
        .summary("a field whose text filters a list");
}

}  // namespace vdz::ui
