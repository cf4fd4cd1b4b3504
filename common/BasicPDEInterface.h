#pragma once
// The base of a panel controller: what every panel takes from the host, and the base answer
// to each panel operation.
#include <memory>
#include <optional>
#include <string>

#include <cups/ppd.h>

#include "platform/bundle/Bundle.h"
#include "platform/host/PDEPlugin.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class BasicPdeInterface : public vdz::host::PDEPanel, public std::enable_shared_from_this<BasicPdeInterface> {
public:
    BasicPdeInterface() = default;
    ~BasicPdeInterface() override;

    // Answers false when the panel cannot be made.
    virtual bool initWithCallback_andBundle(std::shared_ptr<vdz::host::PDEPluginCallback> callback,
                                            std::shared_ptr<vdz::bundle::Bundle> bundle);

    std::optional<std::string> panelName() override;
    std::optional<std::string> panelKind() override;
    std::shared_ptr<vdz::ui::View> panelView() override;
    std::optional<std::vector<std::string>> supportedPPDOptionKeys() override;
    void willShow() override;
    bool shouldHide() override;
    bool shouldPrint() override;
    bool shouldShowHelp() override;
    bool saveValuesAndReturnError(std::optional<vdz::host::PanelError> *error) override;
    bool restoreValuesAndReturnError(std::optional<vdz::host::PanelError> *error) override;
    std::optional<std::map<std::string, std::string>> summaryInfo() override;
    void PPDOptionKeyValueDidChange_ppdChoice(const std::string &keyword, const std::string &choice) override;

    const std::optional<std::string> &localizedFileNameValue() const { return localizedFileName; }

protected:
    std::shared_ptr<vdz::bundle::Bundle> pluginBundle;
    std::shared_ptr<vdz::host::PDEPluginCallback> pdePluginCallbackObject;
    std::optional<std::string> thePDEName;
    ppd_file_t *ppd = nullptr;  // borrowed from the host
    std::optional<std::string> localizedFileName;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
