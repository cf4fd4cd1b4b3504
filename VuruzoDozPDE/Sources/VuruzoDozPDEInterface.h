#pragma once
// The controller of the Vuruzo Doz panel.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/BasicPDEInterface.h"
#include "VuruzoDozPDE/Sources/PPDFeature.h"
#include "platform/dnssd/NetService.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class VuruzoDozPdeInterface : public BasicPdeInterface, public vdz::dnssd::NetServiceDelegate {
public:
    VuruzoDozPdeInterface();
    ~VuruzoDozPdeInterface() override;

    bool initWithCallback_andBundle(std::shared_ptr<vdz::host::PDEPluginCallback> callback,
                                    std::shared_ptr<vdz::bundle::Bundle> bundle) override;

    std::optional<std::string> panelName() override;
    std::optional<std::vector<std::string>> supportedPPDOptionKeys() override;
    std::optional<std::map<std::string, std::string>> summaryInfo() override;

    const std::optional<std::vector<std::shared_ptr<PpdFeature>>> &features() const { return ppdFeatures; }
    const std::optional<std::string> &printerAddressValue() const { return printerAddress; }

    // The printer address from the queue's device URI; a DNS-SD resolution answers later
    // through the two delegate calls.
    void resolveTargetDevice();
    void netServiceDidResolveAddress(vdz::dnssd::NetService &sender) override;
    void netService_didNotResolve(vdz::dnssd::NetService &sender, const std::string &errorDescription) override;

protected:
    void buildFeatureList();

    std::optional<std::vector<std::shared_ptr<PpdFeature>>> ppdFeatures;
    std::optional<std::string> printerAddress;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
