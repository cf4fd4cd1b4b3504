#pragma once
// A scroll view around one document view (a table, most often), held as its only subview: a
// new document view takes the place of the old one.
#include <memory>

#include "platform/ui/View.h"

namespace vdz::ui {

class ClassRegistry;

class ScrollView : public View {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    ScrollView();
    ~ScrollView() override;
    std::shared_ptr<View> documentView() const;
    void setDocumentView(const std::shared_ptr<View> &view);
};

}  // namespace vdz::ui
