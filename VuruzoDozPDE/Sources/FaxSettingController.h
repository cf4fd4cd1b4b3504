#pragma once
// The controller of the fax setting dialog, run modally at print time: recipients, device
// password, delayed sending; Start or Stop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/ppd.h>

#include "VuruzoDozPDE/Sources/AddressBookController.h"
#include "common/InputStringChecker.h"
#include "platform/bundle/Bundle.h"
#include "platform/host/PrintSystem.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Object.h"
#include "platform/ui/Panel.h"
#include "platform/ui/TextField.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

// The destination list holds at most this many recipients.
constexpr size_t kMaxFaxRecipients = 30;

class FaxSettingController : public vdz::ui::Object {
public:
    FaxSettingController();
    ~FaxSettingController() override;

    // Handed over by the panel's print check before every run, in this order.
    void setBundle(const std::shared_ptr<vdz::bundle::Bundle> &bundle);
    void setPPD(ppd_file_t *ppd);
    void setIPAddress(const std::optional<std::string> &address);
    // Prepares the dialog and runs it modally; returns when the user started or stopped.
    void createDialog();
    bool isSending() const;
    // Writes the fax job entries; only after a run that ended with Start.
    void setPrintSettings(vdz::host::PMPrintSettings printSettings);

    // Explicit accessors of the time control's value.
    vdz::ui::Date delayedTime() const { return delayedTimeValue; }
    void setDelayedTime(vdz::ui::Date time);

    // The rules the controls' enabled states follow.
    bool canAddAddress() const;
    bool isDelayedTime() const;
    bool canAddToAddressFileRule() const;

    // Actions of the dialog's controls; each takes the control that sent it.
    void addAddressInfo(const std::shared_ptr<vdz::ui::Object> &sender);
    void editAddressInfo(const std::shared_ptr<vdz::ui::Object> &sender);
    void deleteAddressInfo(const std::shared_ptr<vdz::ui::Object> &sender);
    void startSending(const std::shared_ptr<vdz::ui::Object> &sender);
    void stopSending(const std::shared_ptr<vdz::ui::Object> &sender);
    // The address-book actions and help.
    void selectAddressBook(const std::shared_ptr<vdz::ui::Object> &sender);
    void lookupAddressBook(const std::shared_ptr<vdz::ui::Object> &sender);
    void lookupDeviceData(const std::shared_ptr<vdz::ui::Object> &sender);
    void addToAddressBook(const std::shared_ptr<vdz::ui::Object> &sender);
    void showHelpBook(const std::shared_ptr<vdz::ui::Object> &sender);

    void awakeFromNib() override;
    void observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, vdz::ui::Object *object,
                                                        const vdz::ui::KeyValueChange &change, void *context) override;
    std::vector<std::string> keyPathsForValuesAffectingValueForKey(const std::string &key) const override;

    // Fields, in the order of the dialog's data model. The layout sets the outlets; the
    // controls reach the values through the property path.
    std::shared_ptr<vdz::ui::Panel> faxSettingPanel;
    std::shared_ptr<vdz::ui::ArrayController> addressArrayController;
    std::shared_ptr<vdz::ui::ArrayController> addressFileList;
    // The address book picker; absent when the layout has none.
    std::shared_ptr<AddressBookController> addressBookController;
    std::shared_ptr<vdz::bundle::Bundle> bundle;
    ppd_file_t *ppd = nullptr;  // borrowed from the host
    std::optional<std::string> printerAddress;
    bool sendingStatus = false;
    std::optional<std::string> addressName;
    std::optional<std::string> addressPhoneNumber;
    std::optional<std::string> password;
    int64_t delayedPrint = 0;
    vdz::ui::Date delayedTimeValue{};
    bool canEditAddress = false;
    bool canDeleteAddress = false;
    bool isAddressFileAvailable = false;
    bool canAddToAddressFile = false;
    std::shared_ptr<vdz::ui::TextField> addressNameTextField;
    std::shared_ptr<vdz::ui::TextField> addressPhoneNumberTextField;
    std::shared_ptr<vdz::ui::TextField> passwordTextField;
    std::shared_ptr<InputStringChecker> addressNameFieldFormatter;
    std::shared_ptr<InputStringChecker> addressPhoneNumberFieldFormatter;
    std::shared_ptr<InputStringChecker> passwordFieldFormatter;

private:
    // An alert of the dialog: texts and button titles from the bundle's default table.
    int64_t runAlert(const std::string &message, const std::string &informative, bool withCancel) const;
    void addRecipient(const std::optional<std::string> &name, const std::optional<std::string> &phoneNumber);
    void endDialog(bool sending);
    void refillAddressFileList();
    void addAddressFile(const std::string &name, const std::string &path);
    // Lets the user choose address book files when the library's folder is out of reach;
    // false when the user chose none.
    bool chooseAddressFiles();
    void openPicker(int64_t tab);
    int32_t storeSelectedRecipients(const std::string &path);

    bool observingSelection_ = false;
};

// Registers the dialog's classes with the toolkit's class registry; once, before any layout
// loads, after the base panel's classes.
void registerFaxSettingClasses();

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
