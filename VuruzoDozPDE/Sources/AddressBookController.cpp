#include "VuruzoDozPDE/Sources/AddressBookController.h"

#include <array>
#include <cstring>

#include "VuruzoDozPDE/Sources/AddressBookView.h"
#include "VuruzoDozPDE/Sources/AddressInfo.h"
#include "common/BasicPDEView.h"
#include "common/UtilityFunctions.h"
#include "common/UtilityService.h"
#include "pelmora/Pelmora.h"
#include "platform/system/System.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/SortDescriptor.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TextField.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using namespace vdz::ui;

namespace {

constexpr const char *kSelectedObjectsKey = "selectedObjects";
// A row is a group exactly when its fax number is this text.
constexpr const char *kGroupPhoneNumber = "Group";
constexpr size_t kMaxDestinations = 30;
constexpr int32_t kPasswordRefused = 0x20000003;

constexpr const char *kHelpFolder = "BrenloVuruzoDozHelp";
constexpr const char *kHelpPage = "set_check_fax_transmission.htm";
constexpr int32_t kHelpByFolderVersion = 0x1060;

// Field offsets and sizes of the library's records.
constexpr size_t kNameOffset = 2, kNameSize = 66;
constexpr size_t kFaxOffset = 68, kFaxSize = 102;
constexpr size_t kCompanyOffset = 170, kCompanySize = 130;
constexpr size_t kNoteOffset = 300, kNoteSize = 510;
constexpr size_t kMyFaxGroupCountOffset = 80, kMyFaxGroupIdsOffset = 82;
constexpr size_t kFaxGroupCountOffset = 68, kFaxGroupIdsOffset = 70;

uint16_t u16At(const uint8_t *record, size_t offset) {
    return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

std::optional<std::string> fieldText(const uint8_t *record, size_t offset, size_t size) {
    std::array<uint16_t, kNoteSize / 2> units{};
    std::memcpy(units.data(), record + offset, size);
    return UtilityService::stringFromUnicodeBuf_ofLength(units.data(), static_cast<int32_t>(size));
}

bool isGroupRow(const Value &row) {
    auto object = row.objectValue();
    return object && object->valueForKey("phoneNumber").optionalString() == std::string(kGroupPhoneNumber);
}

// The member ids of a group record: `count` ids from `idsOffset`, never past the record.
Value::List memberIds(const uint8_t *record, size_t recordSize, size_t countOffset, size_t idsOffset) {
    size_t count = u16At(record, countOffset);
    size_t room = (recordSize - idsOffset) / 2;
    if (count > room) count = room;
    Value::List ids;
    for (size_t i = 0; i < count; ++i) ids.emplace_back(static_cast<int64_t>(u16At(record, idsOffset + 2 * i)));
    return ids;
}

// How one kind of address book is read out of a data handle.
struct BookKind {
    int32_t (*personCount)(const PELMData *);
    int32_t (*personAt)(const PELMData *, int32_t, void *);
    size_t personSize;
    int32_t (*groupCount)(const PELMData *);
    int32_t (*groupAt)(const PELMData *, int32_t, void *);
    size_t groupSize, groupCountOffset, groupIdsOffset;
    bool withCompanyAndNote;
    const char *invalidName, *invalidPhoneNumber, *invalidGroupName;
};

const BookKind kPCBook{PELMData_GetCount_MyFax,
                       PELMData_GetAt_MyFax,
                       PELM_MYFAX_ENTRY_SIZE,
                       PELMData_GetCount_MyFaxGroup,
                       PELMData_GetAt_MyFaxGroup,
                       PELM_MYFAX_GROUP_SIZE,
                       kMyFaxGroupCountOffset,
                       kMyFaxGroupIdsOffset,
                       true,
                       "initPCAdressBookTab: Individual - Invalid name",
                       "initPCAdressBookTab: Individual - Invalid Phone Number",
                       "initPCAdressBookTab: Group - Invalid name"};
const BookKind kDeviceBook{PELMData_GetCount_Fax,
                           PELMData_GetAt_Fax,
                           PELM_FAX_ENTRY_SIZE,
                           PELMData_GetCount_FaxGroup,
                           PELMData_GetAt_FaxGroup,
                           PELM_FAX_GROUP_SIZE,
                           kFaxGroupCountOffset,
                           kFaxGroupIdsOffset,
                           false,
                           "initDeviceAddressTab: Individual - Invalid name",
                           "initDeviceAddressTab: Individual - Invalid phone number",
                           "initDeviceAddressTab: Group - Invalid name"};

// Adds the handle's persons, then its groups, to the list. False when an invalid entry ended
// the reading there; the rows before it stay.
bool readRows(const PELMData *handle, const BookKind &kind, ArrayController &list) {
    std::array<uint8_t, PELM_MYFAX_ENTRY_SIZE> record{};
    for (int32_t i = 0; i < kind.personCount(handle); ++i) {
        record.fill(0);
        kind.personAt(handle, i, record.data());
        auto name = fieldText(record.data(), kNameOffset, kNameSize);
        if (!name) {
            vdz::system::log(kind.invalidName);
            return false;
        }
        auto phoneNumber = fieldText(record.data(), kFaxOffset, kFaxSize);
        if (!phoneNumber) {
            vdz::system::log(kind.invalidPhoneNumber);
            return false;
        }
        auto row = Dictionary::dictionaryWithValues({{"Id", Value(static_cast<int64_t>(u16At(record.data(), 0)))},
                                                     {"name", Value(*name)},
                                                     {"phoneNumber", Value(*phoneNumber)}});
        if (kind.withCompanyAndNote) {
            row->setObject_forKey(Value(fieldText(record.data(), kCompanyOffset, kCompanySize).value_or("")), "company");
            row->setObject_forKey(Value(fieldText(record.data(), kNoteOffset, kNoteSize).value_or("")), "note");
        }
        list.addObject(Value(row));
    }
    for (int32_t i = 0; i < kind.groupCount(handle); ++i) {
        record.fill(0);
        kind.groupAt(handle, i, record.data());
        auto name = fieldText(record.data(), kNameOffset, kNameSize);
        if (!name) {
            vdz::system::log(kind.invalidGroupName);
            return false;
        }
        auto row = Dictionary::dictionaryWithValues(
            {{"name", Value(*name)},
             {"phoneNumber", Value(kGroupPhoneNumber)},
             {"userIDList",
              Value(memberIds(record.data(), kind.groupSize, kind.groupCountOffset, kind.groupIdsOffset))}});
        list.addObject(Value(row));
    }
    return true;
}

// Whether `text` occurs in `name`, letters compared without regard to case as the lists sort
// them; a plain substring test over whole characters.
bool containsCaseInsensitive(const std::string &name, const std::string &text) {
    auto starts = [](const std::string &s) {
        std::vector<size_t> out;
        for (size_t i = 0; i < s.size(); ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
        out.push_back(s.size());
        return out;
    };
    auto nameStarts = starts(name);
    size_t length = starts(text).size() - 1;
    for (size_t i = 0; i + length < nameStarts.size(); ++i) {
        std::string part = name.substr(nameStarts[i], nameStarts[i + length] - nameStarts[i]);
        if (SortDescriptor::compareValues(Value(part), Value(text), true) == 0) return true;
    }
    return false;
}

void runModally(const std::shared_ptr<Panel> &panel) {
    try {
        Application::shared().runModalForWindow(panel);
    } catch (...) {
        // A front end that gave up on the run leaves no panel of the picker on screen.
        panel->orderOut();
        throw;
    }
}

Value::List selectedOf(const std::shared_ptr<ArrayController> &list) {
    return list ? list->selectedObjects() : Value::List{};
}

}  // namespace

AddressBookController::AddressBookController() = default;

AddressBookController::~AddressBookController() {
    for (const auto &list : observed_) list->removeObserver_forKeyPath(this, kSelectedObjectsKey);
}

void AddressBookController::setBundle(const std::shared_ptr<vdz::bundle::Bundle> &newBundle) { bundle = newBundle; }
void AddressBookController::setIPAddress(const std::optional<std::string> &address) { printerAddress = address; }
void AddressBookController::setPassword(const std::optional<std::string> &newPassword) { password = newPassword; }
void AddressBookController::setPPD(ppd_file_t *newPPD) { ppd = newPPD; }

void AddressBookController::awakeFromNib() {
    const std::vector<SortDescriptor> byNameThenNumber{
        SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false),
        SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false)};
    for (const auto &list : {pcAddressList, deviceAddressList, groupMemberList})
        if (list) list->setSortDescriptors(byNameThenNumber);
    password.reset();
    if (observed_.empty()) {
        for (const auto &list : {pcAddressList, deviceAddressList, addressArrayController}) {
            if (!list) continue;
            list->addObserver_forKeyPath_options_context(shared_from_this(), kSelectedObjectsKey,
                                                         KeyValueObservingOptionNew, nullptr);
            observed_.push_back(list);
        }
    }
}

void AddressBookController::observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *object,
                                                                           const KeyValueChange &, void *) {
    if (keyPath != kSelectedObjectsKey || !object) return;
    if (object == pcAddressList.get()) {
        size_t n = pcAddressList->selectedObjects().size();
        setValue_forKey(Value(n >= 1), "canAddPCAddressData");
        setValue_forKey(Value(n == 1), "canShowPCAddressProperty");
    } else if (object == deviceAddressList.get()) {
        size_t n = deviceAddressList->selectedObjects().size();
        setValue_forKey(Value(n >= 1), "canAddDeviceAddressData");
        setValue_forKey(Value(n == 1), "canShowDeviceAddressProperty");
    } else if (object == addressArrayController.get()) {
        setValue_forKey(Value(!addressArrayController->selectedObjects().empty()), "canRemoveDestinationAddress");
    }
}

std::string AddressBookController::localized(const std::string &key) const {
    if (!bundle) return key;
    return bundle->localizedStringForKey_value_table(key, std::nullopt, std::nullopt);
}

void AddressBookController::showAlert(const std::string &title, const std::string &informative) {
    auto alert = Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
        localized(title), localized("OK"), std::nullopt, std::nullopt,
        informative.empty() ? std::string() : localized(informative));
    alert->runModal();
}

void AddressBookController::showDeviceAlert(int32_t outcome) {
    showAlert("Device Access Failure", outcome == kPasswordRefused ? "Invalid Password" : "Failed to retrieve data");
}

void AddressBookController::createDialogWithTabSelection(int64_t tab) {
    if (!addressBookSettingPanel) return;
    oldAddresses = addressArrayController ? addressArrayController->arrangedObjects() : Value::List{};
    originalPCAddressList.clear();
    originalDeviceAddressList.clear();

    auto view = std::dynamic_pointer_cast<AddressBookView>(addressBookSettingPanel->contentView());
    if (view) {
        view->setBundle(bundle);
        view->initializeControls();
        // Selecting the tab already shown announces nothing, so that tab is loaded here.
        if (view->selectedTabIndex() == tab) loadTab(tab);
        view->selectTab(tab);
    }
    auto self = std::static_pointer_cast<AddressBookController>(shared_from_this());
    if (pcAddressTableView) {
        pcAddressTableView->setTarget(self);
        pcAddressTableView->setDoubleAction("addSelectedPCAddressData:");
    }
    if (deviceAddressTableView) {
        deviceAddressTableView->setTarget(self);
        deviceAddressTableView->setDoubleAction("addSelectedDeviceAddressData:");
    }

    runModally(addressBookSettingPanel);
}

void AddressBookController::loadTab(int64_t tab) {
    if (tab == 0) initPCAdressBookTab();
    else initDeviceAddressTab();
}

bool AddressBookController::tabView_shouldSelectTabViewItem(const std::shared_ptr<TabView> &,
                                                            const std::shared_ptr<TabViewItem> &) {
    return true;
}

void AddressBookController::tabView_willSelectTabViewItem(const std::shared_ptr<TabView> &tabView,
                                                          const std::shared_ptr<TabViewItem> &item) {
    loadTab(tabView ? tabView->indexOfTabViewItem(item) : 0);
}

void AddressBookController::initPCAdressBookTab() {
    if (!pcAddressList) return;
    pcAddressList->removeAllObjects();
    setValue_forKey(Value(""), "pcAddressSearchField");
    if (!addressFileList || addressFileList->count() == 0) {
        showAlert("Address Book file is none", "");
        return;
    }
    auto selected = addressFileList->selectedObjects();
    if (selected.empty() || !selected.front().objectValue()) return;
    auto path = selected.front().objectValue()->valueForKey("path").optionalString();
    if (!path) return;
    PELMData *handle = PELMData_Create();
    if (!handle) return;
    bool complete = true;
    if (PelmGADFile_Read(path->c_str(), handle, 0) == PELM_OK) complete = readRows(handle, kPCBook, *pcAddressList);
    PELMData_Delete(handle);
    // A load that ended at an invalid entry leaves the copy as it was, so that a search
    // never offers rows that the load did not vouch for.
    if (complete) originalPCAddressList = pcAddressList->arrangedObjects();
}

void AddressBookController::initDeviceAddressTab() {
    if (!deviceAddressList) return;
    deviceAddressList->removeAllObjects();
    setValue_forKey(Value(""), "deviceAddressSearchField");
    int32_t outcome = Pelm_Initialize(nullptr);
    if (outcome == PELM_OK) {
        int32_t status = PelmDevice_GetStatus(nullptr, nullptr);
        if (status != PELM_STATUS_READABLE) outcome = status;
    }
    if (outcome == PELM_OK) {
        PELMData *handle = PELMData_Create();
        if (!handle) {
            showDeviceAlert(-1);
            return;
        }
        outcome = password ? PelmDevice_ReadData(nullptr, handle, PELM_DEVICE_READ_ADDRESS_BOOK, password->c_str())
                           : kPasswordRefused;
        if (outcome == PELM_OK && readRows(handle, kDeviceBook, *deviceAddressList))
            originalDeviceAddressList = deviceAddressList->arrangedObjects();
        PELMData_Delete(handle);
    }
    if (outcome != PELM_OK) showDeviceAlert(outcome);
}

Value::List AddressBookController::getAddressListFrom_ofAddressBook(const Value &group,
                                                                     const std::shared_ptr<ArrayController> &list) {
    Value::List result;
    auto groupRow = group.objectValue();
    if (!groupRow || !list) return result;
    Value::List ids = groupRow->valueForKey("userIDList").listValue();
    for (const auto &row : list->arrangedObjects()) {
        if (isGroupRow(row) || !row.objectValue()) continue;
        int64_t id = row.objectValue()->valueForKey("Id").integerValue();
        for (auto it = ids.begin(); it != ids.end(); ++it) {
            if (it->integerValue() != id) continue;
            result.push_back(row);
            ids.erase(it);
            break;
        }
    }
    if (!ids.empty()) vdz::system::log("Error. Some addresses not found in the address book.");
    return result;
}

void AddressBookController::setGroupPropertyInfo_ofAddressBook(const Value &group,
                                                               const std::shared_ptr<ArrayController> &list) {
    auto groupRow = group.objectValue();
    if (!groupRow) return;
    if (groupPropertyDictionary) groupPropertyDictionary->setObject_forKey(groupRow->valueForKey("name"), "name");
    auto members = getAddressListFrom_ofAddressBook(group, list);
    if (!groupMemberList) return;
    groupMemberList->removeAllObjects();
    for (const auto &member : members) {
        auto row = member.objectValue();
        groupMemberList->addObject(Value(Dictionary::dictionaryWithValues(
            {{"name", row->valueForKey("name")}, {"phoneNumber", row->valueForKey("phoneNumber")}})));
    }
}

void AddressBookController::setUserPropertyInfo(const Value &row) {
    auto person = row.objectValue();
    if (!person || !userPropertyDictionary) return;
    userPropertyDictionary->setObject_forKey(person->valueForKey("name"), "name");
    userPropertyDictionary->setObject_forKey(person->valueForKey("phoneNumber"), "phoneNumber");
    for (const char *key : {"company", "note"}) {
        Value value = person->valueForKey(key);
        userPropertyDictionary->setObject_forKey(value.isNull() ? Value("") : value, key);
    }
}

bool AddressBookController::existAddressInDestination(const Value &row) const {
    auto candidate = row.objectValue();
    if (!candidate || !addressArrayController) return false;
    auto name = candidate->valueForKey("name").optionalString();
    auto phoneNumber = candidate->valueForKey("phoneNumber").optionalString();
    for (const auto &entry : addressArrayController->arrangedObjects()) {
        auto record = entry.objectValue();
        if (record && record->valueForKey("name").optionalString() == name &&
            record->valueForKey("phoneNumber").optionalString() == phoneNumber)
            return true;
    }
    return false;
}

bool AddressBookController::checkIfAllowDuplication() {
    auto alert = Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
        localized("Duplicated Address Found"), localized("OK"), localized("Cancel"), std::nullopt,
        localized("Add the same address to destinations?"));
    return alert->runModal() == AlertDefaultReturn;
}

void AddressBookController::addDestinationAddress(const Value &row) {
    auto source = row.objectValue();
    if (!source || !addressArrayController) return;
    auto record = std::make_shared<AddressInformation>();
    record->setName(source->valueForKey("name").optionalString());
    record->setPhoneNumber(source->valueForKey("phoneNumber").optionalString());
    addressArrayController->addObject(Value(record));
}

void AddressBookController::addAddressesFromAddressBook(const std::shared_ptr<ArrayController> &list) {
    if (!list || !addressArrayController) return;
    Value::List candidates;
    for (const auto &row : list->selectedObjects()) {
        if (isGroupRow(row)) {
            auto members = getAddressListFrom_ofAddressBook(row, list);
            candidates.insert(candidates.end(), members.begin(), members.end());
        } else {
            candidates.push_back(row);
        }
    }
    if (addressArrayController->count() + candidates.size() > kMaxDestinations) {
        showAlert("No More Destination", "");
        return;
    }
    std::optional<bool> allowDuplicates;  // asked at the first duplicate of this add
    for (const auto &candidate : candidates) {
        if (existAddressInDestination(candidate)) {
            if (!allowDuplicates) allowDuplicates = checkIfAllowDuplication();
            if (!*allowDuplicates) continue;
        }
        addDestinationAddress(candidate);
    }
}

void AddressBookController::addSelectedPCAddressData(const std::shared_ptr<Object> &sender) {
    if (auto table = std::dynamic_pointer_cast<TableView>(sender); table && table->clickedRow() < 0) return;
    addAddressesFromAddressBook(pcAddressList);
}

void AddressBookController::addSelectedDeviceAddressData(const std::shared_ptr<Object> &sender) {
    if (auto table = std::dynamic_pointer_cast<TableView>(sender); table && table->clickedRow() < 0) return;
    addAddressesFromAddressBook(deviceAddressList);
}

void AddressBookController::deleteAddressInfo(const std::shared_ptr<Object> &) {
    if (addressArrayController) addressArrayController->removeObjects(addressArrayController->selectedObjects());
}

void AddressBookController::showProperty(const std::shared_ptr<ArrayController> &list) {
    auto selected = selectedOf(list);
    if (selected.empty()) return;
    const Value &row = selected.front();
    bool group = isGroupRow(row);
    auto panel = group ? groupPropertyPanel : userPropertyPanel;
    if (!panel) return;
    if (auto view = std::dynamic_pointer_cast<BasicPdeView>(panel->contentView())) {
        view->setBundle(bundle);
        view->localizeAllControls();
    }
    if (group) setGroupPropertyInfo_ofAddressBook(row, list);
    else setUserPropertyInfo(row);
    runModally(panel);
}

void AddressBookController::showPCAddressProperty(const std::shared_ptr<Object> &) { showProperty(pcAddressList); }
void AddressBookController::showDevicePCAddressProperty(const std::shared_ptr<Object> &) {
    showProperty(deviceAddressList);
}

void AddressBookController::closePanel(const std::shared_ptr<Panel> &panel) {
    if (panel) panel->orderOut();
    Application::shared().stopModal();
}

void AddressBookController::closeUserProperty(const std::shared_ptr<Object> &) { closePanel(userPropertyPanel); }
void AddressBookController::closeGroupProperty(const std::shared_ptr<Object> &) { closePanel(groupPropertyPanel); }

void AddressBookController::saveAddressSetting(const std::shared_ptr<Object> &) {
    oldAddresses.clear();
    originalPCAddressList.clear();
    originalDeviceAddressList.clear();
    closePanel(addressBookSettingPanel);
}

void AddressBookController::cancelAddressSetting(const std::shared_ptr<Object> &sender) {
    if (addressArrayController) {
        addressArrayController->removeAllObjects();
        addressArrayController->addObjects(oldAddresses);
    }
    saveAddressSetting(sender);
}

void AddressBookController::showHelpBook(const std::shared_ptr<Object> &) {
    int32_t version = 0;
    if (vdz::system::Gestalt(vdz::system::gestaltSystemVersion, &version) != vdz::system::noErr) version = 0;
    if (version >= kHelpByFolderVersion)
        GotoHelpPage2_106(ppd, std::string(), bundle, std::string(kHelpFolder), std::string(kHelpPage), std::nullopt);
    else
        GotoHelpPage(bundle, std::string(kHelpPage), std::nullopt);
}

void AddressBookController::search(const std::shared_ptr<Object> &sender, const std::shared_ptr<ArrayController> &list,
                                   const Value::List &original) {
    if (!list) return;
    std::optional<std::string> text;
    if (auto field = std::dynamic_pointer_cast<TextField>(sender)) text = field->stringValue();
    list->removeAllObjects();
    if (!text || text->empty()) {
        list->addObjects(original);
        return;
    }
    Value::List found;
    for (const auto &row : original) {
        auto object = row.objectValue();
        if (!object) continue;
        auto name = object->valueForKey("name").optionalString();
        if (name && containsCaseInsensitive(*name, *text)) found.push_back(row);
    }
    list->addObjects(found);
}

void AddressBookController::sortPCAddressData(const std::shared_ptr<Object> &sender) {
    search(sender, pcAddressList, originalPCAddressList);
}

void AddressBookController::sortDeviceAddressData(const std::shared_ptr<Object> &sender) {
    search(sender, deviceAddressList, originalDeviceAddressList);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
