#include "VuruzoDozPDE/Sources/FaxSettingController.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

FaxSettingController::FaxSettingController() = default;
FaxSettingController::~FaxSettingController() = default;

void FaxSettingController::setBundle(const std::shared_ptr<vdz::bundle::Bundle> &) {}
void FaxSettingController::setPPD(ppd_file_t *) {}
void FaxSettingController::setIPAddress(const std::optional<std::string> &) {}
void FaxSettingController::createDialog() {}
bool FaxSettingController::isSending() const { return false; }
void FaxSettingController::setPrintSettings(vdz::host::PMPrintSettings) {}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
