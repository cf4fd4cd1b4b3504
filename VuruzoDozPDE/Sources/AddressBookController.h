#pragma once
// The address book picker: a modal dialog over the fax setting dialog that shows the PC and
// the device address book, adds chosen persons and groups straight into the fax dialog's
// destination list, and on closing keeps or restores that list.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/ppd.h>

#include "VuruzoDozPDE/Sources/AddressListState.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/Object.h"
#include "platform/ui/Panel.h"
#include "platform/ui/TabViewDelegate.h"
#include "platform/ui/TableView.h"
#include "pelmora/Directory.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class DirectorySearch;
class AddressBookRow;

class AddressBookController : public vdz::ui::Object, public vdz::ui::TabViewDelegate {
public:
    AddressBookController();
    ~AddressBookController() override;

    // Handed over by the fax dialog before every opening, in this order.
    void setBundle(const std::shared_ptr<vdz::bundle::Bundle> &bundle);
    void setIPAddress(const std::optional<std::string> &address);
    void setPassword(const std::optional<std::string> &password);
    // Only passed on to help; the fax dialog does not set it.
    void setPPD(ppd_file_t *ppd);
    // Opens on tab 0 (PC) or 1 (device) and returns when the picker closes.
    void createDialogWithTabSelection(int64_t tab);

    // Loading the two address books.
    void initPCAdressBookTab();
    void initDeviceAddressTab();
    // The member person rows of a group row among the rows `list` shows, in its shown order.
    vdz::ui::Value::List getAddressListFrom_ofAddressBook(const vdz::ui::Value &group,
                                                          const std::shared_ptr<vdz::ui::ArrayController> &list);
    void setGroupPropertyInfo_ofAddressBook(const vdz::ui::Value &group,
                                            const std::shared_ptr<vdz::ui::ArrayController> &list);
    void setUserPropertyInfo(const vdz::ui::Value &row);

    // The company directory's tab (item 2, after the PC and device tabs), there only while a
    // directory is set up: each opening of the tab, and each edit of its search field, asks
    // the server; what it found replaces the rows.
    void initDirectoryTab();
    void addSelectedDirectoryAddressData(const std::shared_ptr<vdz::ui::Object> &sender);
    void searchDirectoryAddressData(const std::shared_ptr<vdz::ui::Object> &sender);

    // Adding rows as destinations.
    void addAddressesFromAddressBook(const std::shared_ptr<vdz::ui::ArrayController> &list);
    bool existAddressInDestination(const vdz::ui::Value &row) const;
    bool checkIfAllowDuplication();
    void addDestinationAddress(const vdz::ui::Value &row);

    // Actions of the picker's controls; each takes the control that sent it.
    void addSelectedPCAddressData(const std::shared_ptr<vdz::ui::Object> &sender);
    void addSelectedDeviceAddressData(const std::shared_ptr<vdz::ui::Object> &sender);
    void deleteAddressInfo(const std::shared_ptr<vdz::ui::Object> &sender);
    void showPCAddressProperty(const std::shared_ptr<vdz::ui::Object> &sender);
    void showDevicePCAddressProperty(const std::shared_ptr<vdz::ui::Object> &sender);
    void closeUserProperty(const std::shared_ptr<vdz::ui::Object> &sender);
    void closeGroupProperty(const std::shared_ptr<vdz::ui::Object> &sender);
    void saveAddressSetting(const std::shared_ptr<vdz::ui::Object> &sender);
    void cancelAddressSetting(const std::shared_ptr<vdz::ui::Object> &sender);
    void showHelpBook(const std::shared_ptr<vdz::ui::Object> &sender);
    // The search fields' actions.
    void sortPCAddressData(const std::shared_ptr<vdz::ui::Object> &sender);
    void sortDeviceAddressData(const std::shared_ptr<vdz::ui::Object> &sender);

    // Every tab change re-reads the address book of the tab about to be shown.
    bool tabView_shouldSelectTabViewItem(const std::shared_ptr<vdz::ui::TabView> &tabView,
                                         const std::shared_ptr<vdz::ui::TabViewItem> &item) override;
    void tabView_willSelectTabViewItem(const std::shared_ptr<vdz::ui::TabView> &tabView,
                                       const std::shared_ptr<vdz::ui::TabViewItem> &item) override;

    void awakeFromNib() override;
    void observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, vdz::ui::Object *object,
                                                        const vdz::ui::KeyValueChange &change, void *context) override;

    // Fields, in the order of the picker's data model; the layout sets the outlets.
    std::shared_ptr<vdz::ui::Panel> addressBookSettingPanel;
    std::shared_ptr<vdz::ui::ArrayController> addressArrayController;
    std::shared_ptr<vdz::ui::ArrayController> addressFileList;
    std::shared_ptr<vdz::ui::ArrayController> pcAddressList;
    std::shared_ptr<vdz::ui::TableView> pcAddressTableView;
    std::shared_ptr<vdz::ui::ArrayController> deviceAddressList;
    std::shared_ptr<vdz::ui::TableView> deviceAddressTableView;
    std::shared_ptr<vdz::ui::Panel> userPropertyPanel;
    std::shared_ptr<vdz::ui::Panel> groupPropertyPanel;
    std::shared_ptr<vdz::ui::Dictionary> userPropertyDictionary;
    std::shared_ptr<vdz::ui::Dictionary> groupPropertyDictionary;
    std::shared_ptr<vdz::ui::ArrayController> groupMemberList;
    std::shared_ptr<vdz::bundle::Bundle> bundle;
    ppd_file_t *ppd = nullptr;  // borrowed
    std::optional<std::string> printerAddress;
    vdz::ui::Value::List oldAddresses;
    // The unfiltered rows a search starts from, as a list value: after a load it shares the
    // load's arrangement, which a search then recognises without looking at every row.
    vdz::ui::Value originalPCAddressList{vdz::ui::Value::List{}};
    vdz::ui::Value originalDeviceAddressList{vdz::ui::Value::List{}};
    std::optional<std::string> pcAddressSearchField;
    std::optional<std::string> deviceAddressSearchField;
    bool canAddPCAddressData = false;
    bool canShowPCAddressProperty = false;
    bool canAddDeviceAddressData = false;
    bool canShowDeviceAddressProperty = false;
    bool canRemoveDestinationAddress = false;
    std::optional<std::string> password;
    // The directory tab's list, table, search text, the line under the list (how much was
    // found, or what went wrong) and its add button's state.
    std::shared_ptr<vdz::ui::ArrayController> directoryAddressList;
    std::shared_ptr<vdz::ui::TableView> directoryAddressTableView;
    std::optional<std::string> directoryAddressSearchField;
    std::optional<std::string> directoryStatus;
    bool canAddDirectoryAddressData = false;

private:
    // Shows the directory tab when a directory is set up and takes it away when not.
    void arrangeDirectoryTab();
    void showDirectoryOutcome(const pelmora::Status &status, const pelmora::directory::Result &result);
    void showDirectoryFailure(const pelmora::Status &status);
    // Steps 2 and 3 of an add: the limit of destinations, then each candidate with one
    // question at the first duplicate.
    void addCandidates(const vdz::ui::Value::List &candidates);
    std::unique_ptr<DirectorySearch> directorySearch_;
    std::shared_ptr<vdz::ui::TabViewItem> directoryTab_;
    // The directory entries behind the rows shown, for reading a group's members.
    std::vector<std::pair<const AddressBookRow *, pelmora::directory::Entry>> directoryGroups_;


    void showDeviceAlert(int32_t outcome);
    void search(const std::shared_ptr<vdz::ui::Object> &sender, AddressListState::Book book);
    void showProperty(const std::shared_ptr<vdz::ui::ArrayController> &list);
    void loadTab(int64_t tab);
    void closePanel(const std::shared_ptr<vdz::ui::Panel> &panel);


    std::vector<std::shared_ptr<vdz::ui::ArrayController>> observed_;
    AddressListState lists_;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
