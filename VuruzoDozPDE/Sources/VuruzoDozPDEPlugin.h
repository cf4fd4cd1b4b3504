#pragma once
// The principal object of the plug-in bundle: the host makes it and asks it for panels.
#include <memory>

#include "platform/bundle/Bundle.h"
#include "platform/host/PDEPlugin.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class VuruzoDozPdePlugin : public vdz::host::PDEPlugin {
public:
    bool initWithBundle(std::shared_ptr<vdz::bundle::Bundle> bundle) override;
    std::optional<std::vector<std::shared_ptr<vdz::host::PDEPanel>>>
    PDEPanelsForType_withHostInfo(const std::string &type,
                                  std::shared_ptr<vdz::host::PDEPluginCallback> callback) override;

    const std::shared_ptr<vdz::bundle::Bundle> &bundle() const { return theBundle; }

private:
    std::shared_ptr<vdz::bundle::Bundle> theBundle;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
