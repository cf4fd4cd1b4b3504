#include "platform/ui/SearchField.h"

namespace vdz::ui {

SearchField::SearchField() { setSendsActionOnEveryEdit(true); }
SearchField::~SearchField() = default;

}  // namespace vdz::ui
