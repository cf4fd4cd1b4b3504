/*
 * Leaves all of the fax dialog's translation to localizeDialogControls; the view adds no steps of
 * its own.
 */
#include "VuruzoDozPDE/Sources/FaxSettingView.h"

#include "platform/ui/Window.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

FaxSettingView::FaxSettingView() = default;
FaxSettingView::~FaxSettingView() = default;

void FaxSettingView::initializeControls() { localizeDialogControls(); }

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
