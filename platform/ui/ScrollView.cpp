/*
 * Keeps the document view as its first subview, with no field of its own, so the view tree is the
 * only record of it. describeKind offers it to layouts under the name "documentView".
 */
#include "platform/ui/ScrollView.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"

namespace vdz::ui {

ScrollView::ScrollView() = default;
ScrollView::~ScrollView() = default;

std::shared_ptr<View> ScrollView::documentView() const { return subviews().empty() ? nullptr : subviews().front(); }

// Removes every subview, not just the first, before adding the new one; null leaves the scroll
// view empty.
void ScrollView::setDocumentView(const std::shared_ptr<View> &view) {
    while (!subviews().empty()) subviews().front()->removeFromSuperview();
    if (view) addSubview(view);
}

void ScrollView::describeKind(ClassRegistry &r) {
    r.define<ScrollView, View>(kScrollViewClassName)
        .summary("a frame that scrolls its document view")
        .property("documentView", [](const ScrollView &v) { return Value(std::shared_ptr<Object>(v.documentView())); })
        .layoutChild<View>("documentView", "a view", &ScrollView::setDocumentView);
}

}  // namespace vdz::ui
