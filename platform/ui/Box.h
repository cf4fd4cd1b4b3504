#pragma once
// A box around a group of controls, with a title; it holds them as its subviews.
#include <string>

#include "platform/ui/View.h"

namespace vdz::ui {

class Box : public View {
public:
    Box();
    ~Box() override;
    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);

private:
    std::string title_;
};

}  // namespace vdz::ui
