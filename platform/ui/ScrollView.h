#pragma once
// A scroll view around one document view (a table, most often), held as its only subview: a
// new document view takes the place of the old one.
#include <memory>

#include "platform/ui/View.h"

namespace vdz::ui {

class ScrollView : public View {
public:
    ScrollView();
    ~ScrollView() override;
    std::shared_ptr<View> documentView() const;
    void setDocumentView(const std::shared_ptr<View> &view);
};

}  // namespace vdz::ui
