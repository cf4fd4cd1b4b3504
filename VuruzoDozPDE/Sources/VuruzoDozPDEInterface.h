/*
 * Declares the controller that the host drives through the panel calls: initialisation, the view,
 * restore, save and the check before printing. The layouts fill its outlets and call its three
 * actions, while ppdFeatures holds the options that these calls and actions work on. The printer
 * address arrives apart from them, at once or later through the DNS-SD delegate calls, and goes to
 * the fax dialog.
 */
#pragma once
// The controller of the Vuruzo Doz panel.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/BasicPDEInterface.h"
#include "common/InputStringChecker.h"
#include "VuruzoDozPDE/Sources/PPDFeature.h"
#include "platform/dnssd/NetService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Object.h"
#include "platform/ui/TextField.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class FaxSettingController;
class VuruzoDozPdeView;

// Must be owned by a shared_ptr before a view, a print check or a DNS-SD resolution is asked for:
// they take shared_from_this or a weak reference.
class VuruzoDozPdeInterface : public BasicPdeInterface, public vdz::dnssd::NetServiceDelegate {
public:
    VuruzoDozPdeInterface();
    ~VuruzoDozPdeInterface() override;

    bool initWithCallback_andBundle(std::shared_ptr<vdz::host::PDEPluginCallback> callback,
                                    std::shared_ptr<vdz::bundle::Bundle> bundle) override;

    std::optional<std::string> panelName() override;
    std::shared_ptr<vdz::ui::View> panelView() override;
    std::optional<std::vector<std::string>> supportedPPDOptionKeys() override;
    void willShow() override;
    bool shouldPrint() override;
    bool shouldShowHelp() override;
    bool saveValuesAndReturnError(std::optional<vdz::host::PanelError> *error) override;
    bool restoreValuesAndReturnError(std::optional<vdz::host::PanelError> *error) override;
    std::optional<std::map<std::string, std::string>> summaryInfo() override;

    void setDefaultValue();
    void updateUI();
    // Actions of the panel's controls.
    void uiValueDidChange(const std::shared_ptr<vdz::ui::Object> &sender);
    void setDefaults(const std::shared_ptr<vdz::ui::Object> &sender);
    void launchAddressBook(const std::shared_ptr<vdz::ui::Object> &sender);

    // Registers the plug-in's classes with the toolkit, once per process.
    static void registerClasses();

    const std::optional<std::vector<std::shared_ptr<PpdFeature>>> &features() const { return ppdFeatures; }
    const std::optional<std::string> &printerAddressValue() const { return printerAddress; }

    // The printer address from the queue's device URI; a DNS-SD resolution answers later
    // through the two delegate calls.
    void resolveTargetDevice();
    // Takes the first IPv4 or IPv6 address in the list, adding the interface name to a link-local
    // IPv6 one, then stops the service.
    void netServiceDidResolveAddress(vdz::dnssd::NetService &sender) override;
    // Logs the failure and leaves printerAddress as it was.
    void netService_didNotResolve(vdz::dnssd::NetService &sender, const std::string &errorDescription) override;

protected:
    void buildFeatureList();

    // Set when the panel's layouts load.
    std::shared_ptr<VuruzoDozPdeView> vuruzoDozView;
    // Null until shouldPrint first loads the fax dialog's layout.
    std::shared_ptr<FaxSettingController> detailedFaxSettingContoller;
    std::shared_ptr<vdz::ui::TextField> senderNameTextField;
    std::shared_ptr<vdz::ui::Button> addressBookButton;

    // Unset before buildFeatureList, then a list that may be empty.
    std::optional<std::vector<std::shared_ptr<PpdFeature>>> ppdFeatures;
    std::shared_ptr<InputStringChecker> senderNameFieldFormatter;
    // Unset while no address is known; empty for a USB queue; otherwise the address text.
    std::optional<std::string> printerAddress;

public:
    const std::shared_ptr<VuruzoDozPdeView> &viewValue() const { return vuruzoDozView; }
    const std::shared_ptr<FaxSettingController> &faxSettingControllerValue() const { return detailedFaxSettingContoller; }
    const std::shared_ptr<vdz::ui::TextField> &senderNameTextFieldValue() const { return senderNameTextField; }
    const std::shared_ptr<vdz::ui::Button> &addressBookButtonValue() const { return addressBookButton; }
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
