#include "platform/ui/ScrollView.h"

namespace vdz::ui {

ScrollView::ScrollView() = default;
ScrollView::~ScrollView() = default;

std::shared_ptr<View> ScrollView::documentView() const { return subviews().empty() ? nullptr : subviews().front(); }

void ScrollView::setDocumentView(const std::shared_ptr<View> &view) {
    while (!subviews().empty()) subviews().front()->removeFromSuperview();
    if (view) addSubview(view);
}

}  // namespace vdz::ui
