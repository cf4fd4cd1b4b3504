/*
 * Keeps the bundle the host hands over and makes a fresh fax panel for each request of the
 * matching dialog type.
 */
#include "VuruzoDozPDE/Sources/VuruzoDozPDEPlugin.h"

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

bool VuruzoDozPdePlugin::initWithBundle(std::shared_ptr<vdz::bundle::Bundle> bundle) {
    // The first bundle stays; later calls do not replace it.
    if (!theBundle) theBundle = std::move(bundle);
    return true;
}

std::optional<std::vector<std::shared_ptr<vdz::host::PDEPanel>>>
VuruzoDozPdePlugin::PDEPanelsForType_withHostInfo(const std::string &type,
                                                  std::shared_ptr<vdz::host::PDEPluginCallback> callback) {
    std::vector<std::shared_ptr<vdz::host::PDEPanel>> panels;
    // Another dialog type gets an empty list; a panel that fails to initialise gives no list at
    // all.
    if (type != vdz::host::kGeneralPageSetupDialogTypeIDStr) return panels;
    auto panel = std::make_shared<VuruzoDozPdeInterface>();
    if (!panel->initWithCallback_andBundle(std::move(callback), theBundle)) return std::nullopt;
    panels.push_back(std::move(panel));
    return panels;
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
