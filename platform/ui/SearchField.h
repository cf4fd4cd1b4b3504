#pragma once
// A search field: a text field that sends its action on every edit.
#include "platform/ui/TextField.h"

namespace vdz::ui {

class SearchField : public TextField {
public:
    SearchField();
    ~SearchField() override;
};

}  // namespace vdz::ui
