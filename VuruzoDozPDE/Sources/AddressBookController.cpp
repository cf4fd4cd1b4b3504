/*
 * Runs a modal picker that fills one shared destination list from a PC book, a device book and,
 * when settings for one exist, a directory server. createDialogWithTabSelection takes a snapshot
 * of the destinations, loads the first tab and then blocks; each later tab change goes through
 * loadTab, which reads that book afresh. Chosen rows are expanded from groups to persons and pass
 * through addCandidates, which changes the destinations at once, so closing only drops state while
 * cancelling puts the snapshot back. The PC and device searches start from copies that are taken
 * only after a load that met no invalid entry, whereas the directory tab asks the server for each
 * search. Selection changes in the lists arrive through an observer that switches the buttons'
 * enabled flags.
 */
#include "VuruzoDozPDE/Sources/AddressBookController.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <utility>

#include "VuruzoDozPDE/Sources/AddressBookRow.h"
#include "VuruzoDozPDE/Sources/AddressBookView.h"
#include "VuruzoDozPDE/Sources/DataHandle.h"
#include "VuruzoDozPDE/Sources/DialogSupport.h"
#include "VuruzoDozPDE/Sources/DirectorySearch.h"
#include "VuruzoDozPDE/Sources/PCBookLoad.h"
#include "VuruzoDozPDE/Sources/AddressInfo.h"
#include "common/BasicPDEView.h"
#include "pelmora/Pelmora.h"
#include "platform/system/System.h"
#include "platform/text/CaseFolding.h"
#include "platform/text/TextEncoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TextField.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using namespace vdz::ui;

namespace {

constexpr const char *kSelectedObjectsKey = "selectedObjects";
// The limit is for the destination list as a whole: addCandidates counts the entries already there
// together with the new ones.
constexpr size_t kMaxDestinations = 30;

// The low byte comes first whatever the host's own byte order: {0x2C, 0x01} gives 0x2C + 0x01 *
// 256 = 300.
uint16_t u16Of(const uint8_t (&bytes)[2]) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// The text of a record's field straight from the record's bytes; false for an empty field or
// one without valid text, which leaves `text` empty (as UtilityService reads fields).
template <size_t N>
bool fieldText(const uint8_t (&field)[N], std::string &text) {
    // Fails the build for a field with an odd number of bytes, whose last byte could belong to no
    // UTF-16 unit.
    static_assert(N % 2 == 0, "a text field holds whole UTF-16 units");
    return vdz::text::readUTF16LEField(field, N, text) == vdz::text::FieldStatus::Ok && !text.empty();
}

// The first `count` member ids of a group record, never more than the record holds.
template <size_t N>
std::vector<uint16_t> memberIds(const uint8_t (&count)[2], const uint8_t (&ids)[N]) {
    // The count comes from the record itself and may claim more than the array has room for. With
    // 200 bytes of ids, a count of 500 is cut to 100, which keeps the loop below inside the array.
    size_t n = std::min<size_t>(u16Of(count), N / 2);
    std::vector<uint16_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint16_t>(ids[2 * i] | (ids[2 * i + 1] << 8)));
    return out;
}

// From how many rows a search is split across threads, and into at most how many parts.

bool isGroupRow(const Value &row) {
    // A value that is no address book row gives null here and so counts as not being a group.
    const AddressBookRow *r = addressBookRowOf(row);
    return r && r->isGroup();
}

// The log lines of one kind of address book.
struct LoadMessages {
    const char *invalidName, *invalidPhoneNumber, *invalidGroupName;
};
// The texts are bound by position, so their order must follow the struct: name, phone number,
// group name.
constexpr LoadMessages kPCMessages{"initPCAdressBookTab: Individual - Invalid name",
                                   "initPCAdressBookTab: Individual - Invalid Phone Number",
                                   "initPCAdressBookTab: Group - Invalid name"};
constexpr LoadMessages kDeviceMessages{"initDeviceAddressTab: Individual - Invalid name",
                                       "initDeviceAddressTab: Individual - Invalid phone number",
                                       "initDeviceAddressTab: Group - Invalid name"};

// The texts of one person as a book gives them; an empty name or number is one the entry
// does not have, or has not as valid text.
struct PersonTexts {
    uint16_t id = 0;
    std::string_view name, phoneNumber;
    std::optional<std::string_view> company, note;
};

// The persons of the device book, decoded from their records; the texts of one stay only
// until the next is read.
class DevicePersons {
public:
    // The handle is borrowed and must outlive this reader, as each call to at() goes back to it.
    explicit DevicePersons(const PELMData *handle) : handle_(handle) {}
    int32_t count() const { return PELMData_GetCount_Fax(handle_); }
    // A record the library does not hand over reads as empty.
    PersonTexts at(int32_t i) {
        // Resetting the record keeps the data of the person before from being taken for this one.
        // The empty name then makes faultOf end the load at this entry.
        if (PELMData_GetAt_Fax(handle_, i, &record_) != PELM_OK) record_ = PELMFaxRecord{};
        fieldText(record_.name, name_);
        fieldText(record_.faxNumber, phoneNumber_);
        // The name and number are views into name_ and phoneNumber_, which the next call
        // overwrites, so a caller has to build its row before it moves on. This book supplies
        // neither company nor note.
        return {u16Of(record_.entryId), name_, phoneNumber_, std::nullopt, std::nullopt};
    }

private:
    const PELMData *handle_;
    PELMFaxRecord record_;
    std::string name_, phoneNumber_;
};

// The log line of a person that ends a load, or null for one that is sound.
const char *faultOf(const PersonTexts &person, const LoadMessages &messages) {
    // The name is tested first, so an entry that lacks both name and number is logged as an
    // invalid name.
    if (person.name.empty()) return messages.invalidName;
    if (person.phoneNumber.empty()) return messages.invalidPhoneNumber;
    return nullptr;
}

// The groups of a handle as rows, appended to `rows`; false when an invalid one ended the
// reading there, which keeps the rows before it.
template <class GroupRecord>
bool readGroupRows(const PELMData *handle, int32_t (*groupCount)(const PELMData *),
                   int32_t (*groupAt)(const PELMData *, int32_t, void *), const LoadMessages &messages,
                   Value::List &rows) {
    // The compiler cannot check that GroupRecord is the record groupAt fills, because it is passed
    // as void *. The caller has to name a matching pair, as a wrong one would write past the
    // record or misread it.
    const int32_t groups = groupCount(handle);
    // A negative count is raised to 0 first; cast directly to size_t it would become a huge size.
    // The loop below does not run for such a count, and the result is then true with no rows
    // added.
    AddressBookRow::Batch batch(static_cast<size_t>(std::max(groups, 0)));
    GroupRecord group;
    std::string name;
    for (int32_t i = 0; i < groups; ++i) {
        // A failed read must not leave the group before in place, or it would be added twice. The
        // blank record has no name and so ends the reading as invalid.
        if (groupAt(handle, i, &group) != PELM_OK) group = GroupRecord{};
        if (!fieldText(group.name, name)) {
            vdz::system::log(messages.invalidGroupName);
            return false;
        }
        rows.emplace_back(batch.group(name, memberIds(group.memberCount, group.memberIds)));
    }
    return true;
}

// The persons and groups of the device's book as rows. `complete` turns false when an invalid
// entry ended the reading there; the rows before it are kept.
Value::List readDeviceRows(const PELMData *handle, bool &complete) {
    Value::List rows;
    // Set before any reading, so that the early return at an invalid person already reports an
    // incomplete book. Only the group reading at the end can turn it true.
    complete = false;
    DevicePersons persons(handle);
    const int32_t personTotal = persons.count(), groups = PELMData_GetCount_FaxGroup(handle);
    // Both counts are checked before the casts, since a negative one would turn into an enormous
    // reservation. This only saves reallocations; the rows read are the same without it.
    if (personTotal > 0 && groups >= 0)
        rows.reserve(static_cast<size_t>(personTotal) + static_cast<size_t>(groups));
    AddressBookRow::Batch batch(static_cast<size_t>(std::max(personTotal, 0)));
    for (int32_t i = 0; i < personTotal; ++i) {
        PersonTexts person = persons.at(i);
        // One faulty person ends the whole reading, groups included. With a fault at the third of
        // ten persons, the result is the first two persons and no group.
        if (const char *fault = faultOf(person, kDeviceMessages)) {
            vdz::system::log(fault);
            return rows;
        }
        rows.emplace_back(batch.person(person.id, person.name, person.phoneNumber, person.company, person.note));
    }
    // Groups go in after all persons, and their own result decides whether the book counts as
    // complete.
    complete = readGroupRows<PELMFaxGroupRecord>(handle, PELMData_GetCount_FaxGroup, PELMData_GetAt_FaxGroup,
                                                 kDeviceMessages, rows);
    return rows;
}

Value::List selectedOf(const std::shared_ptr<ArrayController> &list) {
    return list ? list->selectedObjects() : Value::List{};
}

}  // namespace

AddressBookController::AddressBookController() = default;

AddressBookController::~AddressBookController() {
    // Goes by observed_ and not by the outlets, so each registration made in awakeFromNib is
    // undone on the same list even if an outlet has been set anew since.
    for (const auto &list : observed_) list->removeObserver_forKeyPath(this, kSelectedObjectsKey);
}

void AddressBookController::setBundle(const std::shared_ptr<vdz::bundle::Bundle> &newBundle) {
    bundle = newBundle;
    // The text is set on the row class and not on a single row, so it has to be in place before
    // the books are shown, and a later bundle changes it for the class as a whole.
    AddressBookRow::setShownGroupText(DialogSupport::localized(bundle, PELM_GROUP_FAX_NUMBER));
}
void AddressBookController::setIPAddress(const std::optional<std::string> &address) { printerAddress = address; }
void AddressBookController::setPassword(const std::optional<std::string> &newPassword) { password = newPassword; }
void AddressBookController::setPPD(ppd_file_t *newPPD) { ppd = newPPD; }

void AddressBookController::awakeFromNib() {
    // The number only decides between rows whose names compare equal.
    const std::vector<SortDescriptor> byNameThenNumber{
        SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false),
        SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false)};
    for (const auto &list : {pcAddressList, deviceAddressList, groupMemberList, directoryAddressList})
        if (list) list->setSortDescriptors(byNameThenNumber);
    // Drops any password set so far, so setPassword has to be called after this for the device
    // book to be readable.
    password.reset();
    // Without a directory set up the picker is made with the PC and device tabs only.
    arrangeDirectoryTab();
    // Guards against registering twice when this runs again: a second registration would announce
    // each selection change twice.
    if (observed_.empty()) {
        for (const auto &list : {pcAddressList, deviceAddressList, addressArrayController, directoryAddressList}) {
            if (!list) continue;
            list->addObserver_forKeyPath_options_context(shared_from_this(), kSelectedObjectsKey,
                                                         KeyValueObservingOptionNew, nullptr);
            // Keeps the list alive as well as remembering it, so the destructor can still
            // unregister from it.
            observed_.push_back(list);
        }
    }
}

void AddressBookController::observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *object,
                                                                           const KeyValueChange &, void *) {
    // The lists share this one callback and are told apart by address below.
    if (keyPath != kSelectedObjectsKey || !object) return;
    if (object == pcAddressList.get()) {
        size_t n = pcAddressList->selectedObjects().size();
        // Adding works on one or more rows, but the property panel shows a single entry. With two
        // rows selected, adding is enabled and the property button is not; with none, both are
        // off.
        setValue_forKey(Value(n >= 1), "canAddPCAddressData");
        setValue_forKey(Value(n == 1), "canShowPCAddressProperty");
    } else if (object == deviceAddressList.get()) {
        size_t n = deviceAddressList->selectedObjects().size();
        setValue_forKey(Value(n >= 1), "canAddDeviceAddressData");
        setValue_forKey(Value(n == 1), "canShowDeviceAddressProperty");
    } else if (object == directoryAddressList.get()) {
        setValue_forKey(Value(!directoryAddressList->selectedObjects().empty()), "canAddDirectoryAddressData");
    } else if (object == addressArrayController.get()) {
        setValue_forKey(Value(!addressArrayController->selectedObjects().empty()), "canRemoveDestinationAddress");
    }
}

void AddressBookController::showDeviceAlert(int32_t outcome) {
    // With no device known there is nothing to retry: the alert says how to name one.
    if (outcome == PELM_ERR_NO_DEVICE) {
        DialogSupport::runAlert(bundle, "Device Access Failure", "No fax device is set up", false,
                                vdz::ui::AlertStyle::Warning, "No Device Next Step");
        return;
    }
    // This local flag hides the member of the same name for the rest of the method. It picks both
    // the message and the advice, so the two have to be chosen by the same test.
    const bool password = outcome == PELM_ERR_PASSWORD;
    DialogSupport::runAlert(bundle, "Device Access Failure", password ? "Invalid Password" : "Failed to retrieve data",
                            false, vdz::ui::AlertStyle::Warning,
                            password ? "Device Password Next Step" : "Device Access Next Step");
}

void AddressBookController::createDialogWithTabSelection(int64_t tab) {
    if (!addressBookSettingPanel) return;
    // Adds and deletions change the destination list directly, so this snapshot is what
    // cancelAddressSetting restores. It has to be taken before the dialog runs.
    oldAddresses = addressArrayController ? addressArrayController->arrangedObjects() : Value::List{};
    // Search copies from an earlier opening are dropped here, so a load that fails this time
    // cannot leave the search offering rows of that earlier opening.
    originalPCAddressList = Value(Value::List{});
    originalDeviceAddressList = Value(Value::List{});
    lists_.forgetCopies();

    auto view = std::dynamic_pointer_cast<AddressBookView>(addressBookSettingPanel->contentView());
    // Repeated for each opening, because a directory may have been set up or removed since the
    // last one. It comes before the tab is selected, so that the choice is made among the tabs
    // that will be shown.
    arrangeDirectoryTab();
    if (view) {
        view->setBundle(bundle);
        view->initializeControls();
        // Selecting the tab already shown announces nothing, so that tab is loaded here.
        if (view->selectedTabIndex() == tab) loadTab(tab);
        // Has to follow the check above. Selecting another tab calls
        // tabView_willSelectTabViewItem, which loads it; were the index compared afterwards, it
        // would match in that case too and the book would be read twice.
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
    if (directoryAddressTableView) {
        directoryAddressTableView->setTarget(self);
        directoryAddressTableView->setDoubleAction("addSelectedDirectoryAddressData:");
    }

    // Blocks until closePanel stops the modal run, so the outlets, targets and first tab must be
    // ready before this.
    DialogSupport::runModally(addressBookSettingPanel);
}

void AddressBookController::loadTab(int64_t tab) {
    // Whatever is neither the PC tab nor a present directory tab falls to the device book. That
    // includes index 2 while directoryTab_ is null.
    if (tab == 0) initPCAdressBookTab();
    else if (tab == 2 && directoryTab_) initDirectoryTab();
    else initDeviceAddressTab();
}

bool AddressBookController::tabView_shouldSelectTabViewItem(const std::shared_ptr<TabView> &,
                                                            const std::shared_ptr<TabViewItem> &) {
    return true;
}

void AddressBookController::tabView_willSelectTabViewItem(const std::shared_ptr<TabView> &tabView,
                                                          const std::shared_ptr<TabViewItem> &item) {
    // Without a tab view the index is taken as 0, which loads the PC book.
    loadTab(tabView ? tabView->indexOfTabViewItem(item) : 0);
}

void AddressBookController::initPCAdressBookTab() {
    if (!pcAddressList) return;
    bool noFiles = false, copy = false;
    // Emptying the list and filling it again is one change of the list: one sort, one
    // announcement. The alert waits until the list shows empty.
    // The lists of the load before stay held here until the new one is shown.
    AddressListState::Replaced replaced = AddressListState::replacing(*pcAddressList);
    pcAddressList->performBatchUpdates([&] {
        pcAddressList->removeAllObjects();
        setValue_forKey(Value(""), "pcAddressSearchField");
        if (!addressFileList || addressFileList->count() == 0) {
            noFiles = true;
            return;
        }
        auto selected = addressFileList->selectedObjects();
        // Leaving from here keeps copy false: the list shows empty, but the search copy is not
        // replaced.
        if (selected.empty() || !selected.front().objectValue()) return;
        auto path = selected.front().objectValue()->valueForKey("path").optionalString();
        if (!path) return;
        DataHandle handle;
        if (!handle) return;
        // Starts true, so a file that cannot be read leaves it true and the emptied list itself is
        // kept as the copy. A later search then starts from no rows and not from the rows of the
        // file chosen before.
        bool complete = true;
        // The load stops its threads before the handle, whose texts they read, goes.
        PCBookLoad load(pcAddressList->sortDescriptors(), kPCMessages.invalidName, kPCMessages.invalidPhoneNumber);
        // Persons are handed to the load through the callback while the file is still being read;
        // the groups are read from the handle only after this returns, and only if no person was
        // at fault. The load is passed by address and so must stay in place until the read is
        // over.
        if (PelmGADFile_ReadStreaming(path->c_str(), handle.get(), 0, PCBookLoad::take, &load) == PELM_OK) {
            complete = false;
            Value::List groups;
            if (const char *fault = load.fault())
                vdz::system::log(fault);
            else
                complete = readGroupRows<PELMMyFaxGroupRecord>(handle.get(), PELMData_GetCount_MyFaxGroup,
                                                               PELMData_GetAt_MyFaxGroup, kPCMessages, groups);
            // Persons and groups are handed to the list in one go. After a fault the group list is
            // empty, but the content is still set from what the load has.
            pcAddressList->setContent(load.finish(std::move(groups)));
        }
        // A load that ended at an invalid entry leaves the copy as it was, so that a search
        // never offers rows that the load did not vouch for.
        copy = complete;
    });
    // Has to run before the release below, which takes the replaced lists by move and would leave
    // nothing useful to pass here.
    if (copy) lists_.keepCopy(AddressListState::Book::PC, *pcAddressList, originalPCAddressList, &replaced);
    lists_.release(std::move(replaced));
    if (noFiles) DialogSupport::runAlert(bundle, "Address Book file is none", "", false);
}

void AddressBookController::initDeviceAddressTab() {
    if (!deviceAddressList) return;
    int32_t outcome = PELM_OK;
    bool complete = false;
    deviceAddressList->performBatchUpdates([&] {
        deviceAddressList->removeAllObjects();
        setValue_forKey(Value(""), "deviceAddressSearchField");
        outcome = Pelm_Initialize(nullptr);
        if (outcome == PELM_OK) {
            int32_t status = PelmDevice_GetStatus(nullptr, nullptr);
            if (status != PELM_STATUS_READABLE) outcome = status;
        }
        if (outcome != PELM_OK) return;
        DataHandle handle;
        // Running out of memory is reported through the same outcome as a device failure, so the
        // user gets the general retrieval alert.
        if (!handle) {
            outcome = PELM_ERR_NO_MEMORY;
            return;
        }
        // With no password set the device is not asked for data at all; the outcome is set
        // directly to the password error, which leads to the alert on an invalid password.
        outcome = password ? PelmDevice_ReadData(nullptr, handle.get(), PELM_DEVICE_READ_ADDRESS_BOOK, password->c_str())
                           : PELM_ERR_PASSWORD;
        if (outcome == PELM_OK)
            deviceAddressList->addObjects(readDeviceRows(handle.get(), complete));
    });
    // A read that stopped at an invalid entry shows its rows but keeps them out of the search
    // copy. No alert follows either, as the read itself succeeded; the fault is only in the log.
    if (outcome == PELM_OK && complete)
        lists_.keepCopy(AddressListState::Book::Device, *deviceAddressList, originalDeviceAddressList, nullptr);
    // Waits until the batch has closed, so that the list already shows empty while the alert is
    // up.
    if (outcome != PELM_OK) showDeviceAlert(outcome);
}

Value::List AddressBookController::getAddressListFrom_ofAddressBook(const Value &group,
                                                                     const std::shared_ptr<ArrayController> &list) {
    Value::List result;
    const AddressBookRow *groupRow = addressBookRowOf(group);
    if (!groupRow || !list) return result;
    // Each member id stands for one row, the first shown with that id: an id named k times
    // takes the first k rows shown with it.
    std::vector<uint16_t> ids = groupRow->memberIds();
    // Sorting brings repeated ids together, so each run can be counted and looked up once: {5, 3,
    // 5} becomes {3, 5, 5}, handled as one 3 and two 5s.
    std::sort(ids.begin(), ids.end());
    // The index refers to positions among the rows shown now. Members hidden by a search are
    // therefore not found, and the list must not change until the positions have been used.
    const AddressListState::EntryIdIndex &index = lists_.entryIdIndexOf(*list);
    std::vector<uint32_t> found;
    found.reserve(ids.size());
    for (size_t i = 0; i < ids.size();) {
        size_t times = 1;
        while (i + times < ids.size() && ids[i + times] == ids[i]) ++times;
        // The rows with one id lie between two neighbouring start values. For id 5 with start[5] =
        // 8 and start[6] = 11, they are index.rows[8] to index.rows[10]; equal values mean no row
        // has the id. Id 65535 reads start[65536], so the table needs 65537 entries.
        uint32_t first = index.start[ids[i]], end = index.start[size_t{ids[i]} + 1];
        // Takes at most as many rows as the id was named. With three rows for an id named twice,
        // the third is left out; with one row, only that one is taken and the shortfall is logged
        // at the end.
        for (uint32_t at = first; at < end && at - first < times; ++at) found.push_back(index.rows[at]);
        i += times;
    }
    // The positions were gathered by id. Sorting them gives the result the order of the list on
    // screen: positions 7 and 2 come out as 2, 7.
    std::sort(found.begin(), found.end());
    const Value::List &shown = list->arrangedObjects();
    result.reserve(found.size());
    for (uint32_t at : found) result.push_back(shown[at]);
    // Missing members are only logged. The caller receives the ones found and cannot tell from the
    // result that it is partial.
    if (found.size() < ids.size()) vdz::system::log("Error. Some addresses not found in the address book.");
    return result;
}

void AddressBookController::setGroupPropertyInfo_ofAddressBook(const Value &group,
                                                               const std::shared_ptr<ArrayController> &list) {
    const AddressBookRow *groupRow = addressBookRowOf(group);
    if (!groupRow) return;
    if (groupPropertyDictionary) groupPropertyDictionary->setObject_forKey(Value(groupRow->name()), "name");
    auto members = getAddressListFrom_ofAddressBook(group, list);
    if (!groupMemberList) return;
    Value::List rows;
    rows.reserve(members.size());
    for (const auto &member : members) {
        const AddressBookRow *row = addressBookRowOf(member);
        // The panel gets fresh rows with name and number only, so filling or clearing its list
        // does not touch the rows of the book.
        rows.emplace_back(AddressBookRow::person(std::nullopt, row->name(), row->phoneNumber()));
    }
    groupMemberList->performBatchUpdates([&] {
        groupMemberList->removeAllObjects();
        groupMemberList->addObjects(rows);
    });
}

void AddressBookController::setUserPropertyInfo(const Value &row) {
    const AddressBookRow *person = addressBookRowOf(row);
    if (!person || !userPropertyDictionary) return;
    userPropertyDictionary->setObject_forKey(Value(person->name()), "name");
    userPropertyDictionary->setObject_forKey(Value(person->phoneNumber()), "phoneNumber");
    // A missing company or note is written as empty text, because the dictionary is reused and
    // would otherwise go on showing that of the person viewed before.
    userPropertyDictionary->setObject_forKey(Value(person->company().value_or("")), "company");
    userPropertyDictionary->setObject_forKey(Value(person->note().value_or("")), "note");
}

bool AddressBookController::existAddressInDestination(const Value &row) const {
    const AddressBookRow *candidate = addressBookRowOf(row);
    if (!candidate || !addressArrayController) return false;
    // The content, not the shown rows: inside a batch of adds it already holds the earlier
    // adds of the same call, which make a later repeat a duplicate.
    for (const auto &entry : addressArrayController->content())
        if (DialogSupport::isSameRecipient(entry, std::string(candidate->name()), std::string(candidate->phoneNumber())))
            return true;
    return false;
}

bool AddressBookController::checkIfAllowDuplication() { return DialogSupport::askToAllowDuplication(bundle); }

void AddressBookController::addDestinationAddress(const Value &row) {
    const AddressBookRow *source = addressBookRowOf(row);
    if (!source || !addressArrayController) return;
    // The destination is a new record with only the name and number, so it does not depend on the
    // book's row, which goes when a tab is loaded again.
    auto record = std::make_shared<AddressInformation>();
    record->setName(std::string(source->name()));
    record->setPhoneNumber(std::string(source->phoneNumber()));
    addressArrayController->addObject(Value(record));
}

void AddressBookController::addAddressesFromAddressBook(const std::shared_ptr<ArrayController> &list) {
    if (!list || !addressArrayController) return;
    Value::List candidates;
    for (const auto &row : list->selectedObjects()) {
        if (isGroupRow(row)) {
            // Members are looked up in the same list, since ids have meaning only within one book.
            // Selecting a group together with one of its members gives that person twice;
            // addCandidates then treats the second as a duplicate.
            auto members = getAddressListFrom_ofAddressBook(row, list);
            candidates.insert(candidates.end(), members.begin(), members.end());
        } else {
            candidates.push_back(row);
        }
    }
    addCandidates(candidates);
}

void AddressBookController::addCandidates(const Value::List &candidates) {
    if (!addressArrayController) return;
    // All or nothing, and tested before duplicates are sorted out, so candidates that would be
    // skipped still count. With 28 destinations, two more make 30 and are accepted; three make 31,
    // and none of them is added.
    if (addressArrayController->count() + candidates.size() > kMaxDestinations) {
        DialogSupport::runAlert(bundle, "No More Destination", "", false);
        return;
    }
    // The whole add is one change of the destination list; a question on the way comes
    // before the list shows it.
    std::optional<bool> allowDuplicates;  // asked at the first duplicate of this add
    addressArrayController->performBatchUpdates([&] {
        for (const auto &candidate : candidates) {
            if (existAddressInDestination(candidate)) {
                // The answer holds for the rest of this add, so the user is asked at most once.
                // Refusing skips only the duplicates, and new recipients after them are still
                // added.
                if (!allowDuplicates) allowDuplicates = checkIfAllowDuplication();
                if (!*allowDuplicates) continue;
            }
            addDestinationAddress(candidate);
        }
    });
}

void AddressBookController::addSelectedPCAddressData(const std::shared_ptr<Object> &sender) {
    // On a double click the sender is the table, and a negative row means that no row was hit;
    // without this test such a click would add the current selection. Other senders skip the test.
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
    // Refers into the local copy of the selection, which has to live until the panel has been
    // filled. Only the first selected row is shown.
    const Value &row = selected.front();
    bool group = isGroupRow(row);
    auto panel = group ? groupPropertyPanel : userPropertyPanel;
    if (!panel) return;
    if (auto view = std::dynamic_pointer_cast<BasicPdeView>(panel->contentView())) {
        view->setBundle(bundle);
        view->localizeAllControls();
    }
    // The panel's data must be set before the modal run below, which does not return until the
    // panel is closed.
    if (group) setGroupPropertyInfo_ofAddressBook(row, list);
    else setUserPropertyInfo(row);
    DialogSupport::runModally(panel);
}

void AddressBookController::showPCAddressProperty(const std::shared_ptr<Object> &) { showProperty(pcAddressList); }
void AddressBookController::showDevicePCAddressProperty(const std::shared_ptr<Object> &) {
    showProperty(deviceAddressList);
}

void AddressBookController::closePanel(const std::shared_ptr<Panel> &panel) {
    // The property panels run modally on top of the picker and close by this same route. Stopping
    // the modal run is not tied to the panel, so it happens even when the panel is null.
    if (panel) panel->orderOut();
    Application::shared().stopModal();
}

void AddressBookController::closeUserProperty(const std::shared_ptr<Object> &) { closePanel(userPropertyPanel); }
void AddressBookController::closeGroupProperty(const std::shared_ptr<Object> &) { closePanel(groupPropertyPanel); }

void AddressBookController::saveAddressSetting(const std::shared_ptr<Object> &) {
    // Nothing is written to the destinations here, as they already hold each change made in the
    // picker. Only what belonged to this opening is dropped.
    oldAddresses.clear();
    // The connection to the directory is the opening's: the next one reads the settings again.
    directorySearch_.reset();
    directoryGroups_.clear();
    originalPCAddressList = Value(Value::List{});
    originalDeviceAddressList = Value(Value::List{});
    lists_.forgetAll();
    closePanel(addressBookSettingPanel);
}

void AddressBookController::cancelAddressSetting(const std::shared_ptr<Object> &sender) {
    if (addressArrayController)
        addressArrayController->performBatchUpdates([&] {
            addressArrayController->removeAllObjects();
            addressArrayController->addObjects(oldAddresses);
        });
    // Has to come last: it shares the clean-up and closing, and it empties oldAddresses, from
    // which the list has just been restored.
    saveAddressSetting(sender);
}

void AddressBookController::showHelpBook(const std::shared_ptr<Object> &) { DialogSupport::showHelpPage(bundle, ppd); }

void AddressBookController::search(const std::shared_ptr<Object> &sender, AddressListState::Book book) {
    const bool pc = book == AddressListState::Book::PC;
    // Stays unset when the sender is no text field, so the search can tell "no text given" from a
    // field left blank.
    std::optional<std::string> text;
    if (auto field = std::dynamic_pointer_cast<TextField>(sender)) text = field->stringValue();
    lists_.search(book, pc ? pcAddressList : deviceAddressList, pc ? originalPCAddressList : originalDeviceAddressList,
                  text);
}

void AddressBookController::sortPCAddressData(const std::shared_ptr<Object> &sender) {
    search(sender, AddressListState::Book::PC);
}

void AddressBookController::sortDeviceAddressData(const std::shared_ptr<Object> &sender) {
    search(sender, AddressListState::Book::Device);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

namespace dir = pelmora::directory;

namespace {

// Must agree with the literal 2 in loadTab, or the tab would be put at an index that loads another
// book.
constexpr int64_t kDirectoryTab = 2;

// The line the tab shows for a failure: the kind of fault in the user's language; the
// library's own words (which name the server, never a password) go to the log.
const char *failureKey(int32_t code) {
    switch (code) {
    case dir::kUnreachable: return "Directory Unreachable";
    case dir::kTimedOut: return "Directory Timed Out";
    case dir::kTls: return "Directory TLS Failure";
    case dir::kBindRefused: return "Directory Bind Refused";
    case dir::kNoBase: return "Directory Base Not Found";
    case dir::kBadSettings: return "Directory Settings Invalid";
    default: return "Directory Search Failed";
    }
}

std::shared_ptr<AddressBookRow> rowOf(const dir::Entry &e) {
    // Directory persons carry no entry id, so they cannot be found through the member ids of a
    // group as book rows are.
    return AddressBookRow::person(std::nullopt, e.name, e.fax, e.company, e.note);
}

}  // namespace

void AddressBookController::arrangeDirectoryTab() {
    auto view = addressBookSettingPanel ? std::dynamic_pointer_cast<AddressBookView>(addressBookSettingPanel->contentView())
                                        : nullptr;
    auto tabs = view ? view->addressSourceTabView : nullptr;
    if (!tabs) return;
    // The item is picked up from the layout once and then held here, which keeps it alive while it
    // is out of the tab view and lets the same item be put back later.
    if (!directoryTab_ && tabs->numberOfTabViewItems() > kDirectoryTab) directoryTab_ = tabs->tabViewItemAtIndex(kDirectoryTab);
    if (!directoryTab_) return;
    dir::Settings settings;
    // Any result other than "not set up" counts as set up. Faulty settings therefore still show
    // the tab, where initDirectoryTab can tell the user what is wrong.
    const bool setUp = dir::Settings::load(settings).code != dir::kNotSetUp;
    const bool shown = tabs->indexOfTabViewItem(directoryTab_) >= 0;
    if (setUp && !shown) tabs->insertTabViewItem_atIndex(directoryTab_, kDirectoryTab);
    if (!setUp && shown) tabs->removeTabViewItem(directoryTab_);
}

void AddressBookController::initDirectoryTab() {
    if (directoryAddressList) directoryAddressList->removeAllObjects();
    directoryGroups_.clear();
    setValue_forKey(Value(std::string()), "directoryAddressSearchField");
    setValue_forKey(Value(std::string()), "directoryStatus");
    // The search object is kept while the picker stays open, so going back to this tab does not
    // read the settings again. saveAddressSetting drops it.
    if (!directorySearch_) {
        dir::Settings settings;
        if (pelmora::Status s = dir::Settings::load(settings); !s.ok()) {
            showDirectoryFailure(s);
            return;
        }
        directorySearch_ = std::make_unique<DirectorySearch>(settings);
    }
    // With no sender the text stays empty, so opening the tab starts a search with no words, in
    // line with the search field cleared above.
    searchDirectoryAddressData(nullptr);
}

void AddressBookController::searchDirectoryAddressData(const std::shared_ptr<Object> &sender) {
    if (!directorySearch_) return;
    std::string text;
    if (auto field = std::dynamic_pointer_cast<TextField>(sender)) text = field->stringValue();
    // The callback holds no ownership, so a search under way does not keep the controller alive.
    // If the controller has gone by the time the answer comes, lock() gives null and the answer is
    // dropped.
    std::weak_ptr<Object> weak = weak_from_this();
    directorySearch_->search(text, [weak](const DirectorySearch::Outcome &outcome) {
        if (auto self = std::static_pointer_cast<AddressBookController>(weak.lock()))
            self->showDirectoryOutcome(outcome.status, outcome.result);
    });
}

void AddressBookController::showDirectoryFailure(const pelmora::Status &status) {
    vdz::system::log("Directory: " + status.message);
    if (directoryAddressList) directoryAddressList->removeAllObjects();
    // Cleared along with the rows, since its keys are the addresses of those rows.
    directoryGroups_.clear();
    setValue_forKey(Value(DialogSupport::localized(bundle, failureKey(status.code))), "directoryStatus");
}

void AddressBookController::showDirectoryOutcome(const pelmora::Status &status, const dir::Result &result) {
    if (!status.ok()) {
        showDirectoryFailure(status);
        return;
    }
    Value::List rows;
    rows.reserve(result.entries.size());
    // The pairs are matched by row address alone. One left over from an earlier answer could match
    // a new row placed at the same address and fetch the members of the wrong group.
    directoryGroups_.clear();
    for (const auto &e : result.entries) {
        if (e.group) {
            // The row gets no member ids, as the members are read from the server only when the
            // group is added. The entry stored with its address is what that request needs.
            auto row = AddressBookRow::group(e.name, {});
            directoryGroups_.emplace_back(row.get(), e);
            rows.emplace_back(std::static_pointer_cast<Object>(row));
        } else {
            rows.emplace_back(std::static_pointer_cast<Object>(rowOf(e)));
        }
    }
    if (directoryAddressList)
        directoryAddressList->performBatchUpdates([&] {
            directoryAddressList->removeAllObjects();
            directoryAddressList->addObjects(rows);
        });
    // Stays empty when the answer is complete, which also wipes an earlier failure or "more"
    // message from the status line.
    std::string line;
    if (result.more) {
        // The table holds "%d" where the count goes.
        line = DialogSupport::localized(bundle, "Directory More Found");
        // Only the two characters "%d" are replaced: with 200 entries they become "200". A
        // translation without them is shown unchanged.
        if (auto at = line.find("%d"); at != std::string::npos) line.replace(at, 2, std::to_string(result.entries.size()));
    }
    setValue_forKey(Value(line), "directoryStatus");
}

void AddressBookController::addSelectedDirectoryAddressData(const std::shared_ptr<Object> &sender) {
    if (auto table = std::dynamic_pointer_cast<TableView>(sender); table && table->clickedRow() < 0) return;
    if (!directoryAddressList || !directorySearch_) return;
    Value::List candidates;
    for (const auto &value : directoryAddressList->selectedObjects()) {
        const AddressBookRow *row = addressBookRowOf(value);
        // Persons, and values that are no address book row, are passed on as they are;
        // addDestinationAddress later ignores the latter.
        if (!row || !row->isGroup()) {
            candidates.push_back(value);
            continue;
        }
        auto group = std::find_if(directoryGroups_.begin(), directoryGroups_.end(),
                                  [&](const auto &g) { return g.first == row; });
        // A group whose entry is no longer held cannot be asked for its members and is left out
        // without a message.
        if (group == directoryGroups_.end()) continue;
        std::vector<dir::Entry> members;
        if (pelmora::Status s = directorySearch_->members(group->second, members); !s.ok()) {
            // Half a group is no recipient list the user chose: nothing is added.
            showDirectoryFailure(s);
            return;
        }
        for (const auto &m : members) candidates.emplace_back(std::static_pointer_cast<Object>(rowOf(m)));
    }
    // Reached only once every selected group that has an entry has been read, so the limit is
    // tested against the full number of persons.
    addCandidates(candidates);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
