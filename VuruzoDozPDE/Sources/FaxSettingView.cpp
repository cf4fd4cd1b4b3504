#include "VuruzoDozPDE/Sources/FaxSettingView.h"

#include "platform/ui/Window.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

FaxSettingView::FaxSettingView() = default;
FaxSettingView::~FaxSettingView() = default;

void FaxSettingView::initializeControls() {
    // The panel's title comes from the default table only, not from the printer model's.
    if (auto panel = window(); panel && thisBundle)
        panel->setTitle(thisBundle->localizedStringForKey_value_table(panel->title(), std::nullopt, std::nullopt));
    auto views = subviews();
    for (const auto &view : views) localizeControl(view);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
