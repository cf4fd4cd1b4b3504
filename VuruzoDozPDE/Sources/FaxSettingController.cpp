/*
 * Runs the fax dialog: collects recipients, password and delayed sending, then hands them to the
 * print job. Loading the layout calls awakeFromNib; after that come the setters and createDialog,
 * which blocks in the modal run until startSending or stopSending goes through endDialog.
 * isSending then tells which one it was, and setPrintSettings writes the values. Input values are
 * changed with setValue_forKey so that bound controls follow, and the recipients live in
 * addressArrayController. lookupAddressBook and lookupDeviceData open the picker, and
 * addToAddressBook saves the selected recipients to a file.
 */
#include "VuruzoDozPDE/Sources/FaxSettingController.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "VuruzoDozPDE/Sources/AddressInfo.h"
#include "VuruzoDozPDE/Sources/DataHandle.h"
#include "VuruzoDozPDE/Sources/DialogSupport.h"
#include "VuruzoDozPDE/Sources/FaxJobEntries.h"
#include "VuruzoDozPDE/Sources/FaxSettingView.h"
#include "common/UtilityFunctions.h"
#include "common/UtilityService.h"
#include "pelmora/Pelmora.h"
#include "platform/text/TextEncoding.h"
#include "platform/system/System.h"
#include "platform/system/SystemInterface.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/PopUpButton.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using namespace vdz::ui;

namespace {

constexpr const char *kSelectedObjectsKey = "selectedObjects";

constexpr uint64_t kAddressNameMaxLength = 32;
constexpr uint64_t kPhoneNumberMaxLength = 50;
constexpr uint64_t kPasswordMaxLength = 4;

// The sandbox file chooser starts in the folder made of the first four and the last three
// components of the library's folder.
constexpr size_t kChooserHeadComponents = 4, kChooserTailComponents = 3;

// The recipient's text in a record field; false when it does not fit (or is no valid text).
template <size_t N>
bool writeField(uint8_t (&field)[N], const std::optional<std::string> &text) {
    return vdz::text::writeUTF16LEField(text.value_or(""), field, N) == vdz::text::FieldStatus::Ok;
}

// Written byte by byte, lowest first, so the result does not depend on the machine's byte order:
// 0x0102 gives 02 01 and six zero bytes. The unsigned copy keeps the shifts of a negative value
// well defined.
void writeInt64LE(uint8_t *field, int64_t value) {
    auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < 8; ++i) field[i] = static_cast<uint8_t>(bits >> (8 * i));
}

std::shared_ptr<InputStringChecker> makeChecker(uint64_t maxLength, const uint16_t *ranges) {
    auto checker = std::make_shared<InputStringChecker>();
    checker->setMaxLength(maxLength);
    checker->setAcceptableCodeRange(ranges);
    return checker;
}

}  // namespace

FaxSettingController::FaxSettingController() = default;

// Removes the observer only if awakeFromNib added it. The plain this is passed because
// shared_from_this no longer works once destruction has begun.
FaxSettingController::~FaxSettingController() {
    if (observingSelection_ && addressArrayController)
        addressArrayController->removeObserver_forKeyPath(this, kSelectedObjectsKey);
}

void FaxSettingController::setBundle(const std::shared_ptr<vdz::bundle::Bundle> &newBundle) {
    if (newBundle == bundle) return;
    bundle = newBundle;
}

void FaxSettingController::setPPD(ppd_file_t *newPPD) { ppd = newPPD; }

void FaxSettingController::setIPAddress(const std::optional<std::string> &address) { printerAddress = address; }

void FaxSettingController::setDelayedTime(Date time) { delayedTimeValue = time; }

bool FaxSettingController::isSending() const { return sendingStatus; }

bool FaxSettingController::canAddAddress() const { return addressPhoneNumber && !addressPhoneNumber->empty(); }

bool FaxSettingController::isDelayedTime() const { return delayedPrint != 0; }

bool FaxSettingController::canAddToAddressFileRule() const {
    return isAddressFileAvailable && addressArrayController && !addressArrayController->selectedObjects().empty();
}

// Tells the bindings which computed keys to read again when a stored one changes, for example
// canAddAddress after a change of addressPhoneNumber. The selection half of canAddToAddressFile is
// not listed, because observeValueForKeyPath_ofObject_change_context covers it. A new computed key
// needs its line here, or its control may keep showing the old state.
std::vector<std::string> FaxSettingController::keyPathsForValuesAffectingValueForKey(const std::string &key) const {
    auto paths = Object::keyPathsForValuesAffectingValueForKey(key);
    if (key == "delayedTime") paths.emplace_back("delayedPrint");
    else if (key == "canAddAddress") paths.emplace_back("addressPhoneNumber");
    else if (key == "canAddToAddressFile") paths.emplace_back("isAddressFileAvailable");
    // The time control's enabled state follows the check box.
    else if (key == "isDelayedTime") paths.emplace_back("delayedPrint");
    return paths;
}

void FaxSettingController::awakeFromNib() {
    // The bundle is dropped here, so setBundle has to be called after the layout is loaded; until
    // then alerts show their untranslated keys.
    bundle.reset();
    sendingStatus = false;
    canEditAddress = false;
    canDeleteAddress = false;
    isAddressFileAvailable = false;
    canAddToAddressFile = false;

    addressNameFieldFormatter = makeChecker(kAddressNameMaxLength, kAddressNameAcceptableRange);
    addressPhoneNumberFieldFormatter = makeChecker(kPhoneNumberMaxLength, kPhoneNumberAcceptableRange);
    passwordFieldFormatter = makeChecker(kPasswordMaxLength, kPasswordAcceptableRange);

    if (addressArrayController) {
        // Both descriptors are descending, name first and number for equal names. setPrintSettings
        // walks arrangedObjects, so this order also decides the recipients' numbers in the job.
        addressArrayController->setSortDescriptors(
            {SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false),
             SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false)});
        // The flag keeps a second awakeFromNib from adding the observer twice and lets the
        // destructor pair the removal. shared_from_this needs a controller already held by a
        // shared_ptr, which rules out doing this in the constructor.
        if (!observingSelection_) {
            addressArrayController->addObserver_forKeyPath_options_context(shared_from_this(), kSelectedObjectsKey,
                                                                           KeyValueObservingOptionNew, nullptr);
            observingSelection_ = true;
        }
    }
}

void FaxSettingController::observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *,
                                                                          const KeyValueChange &, void *) {
    if (keyPath != kSelectedObjectsKey || !addressArrayController) return;
    size_t selected = addressArrayController->selectedObjects().size();
    // Editing works on one record, deleting on one or more: with 0, 1 and 3 selected,
    // canEditAddress is false, true, false and canDeleteAddress is false, true, true.
    setValue_forKey(Value(selected == 1), "canEditAddress");
    setValue_forKey(Value(selected >= 1), "canDeleteAddress");
    setValue_forKey(Value(isAddressFileAvailable && selected >= 1), "canAddToAddressFile");
}

void FaxSettingController::createDialog() {
    if (!faxSettingPanel) return;
    if (auto view = std::dynamic_pointer_cast<FaxSettingView>(faxSettingPanel->contentView())) {
        view->setBundle(bundle);
        view->setPPD(ppd);
        view->initializeControls();
    }
    if (addressNameTextField) addressNameTextField->setFormatter(addressNameFieldFormatter);
    if (addressPhoneNumberTextField) addressPhoneNumberTextField->setFormatter(addressPhoneNumberFieldFormatter);
    if (passwordTextField) passwordTextField->setFormatter(passwordFieldFormatter);

    // Each run starts with empty fields and the current time. The recipient list is left alone
    // here; it is stopSending that empties it.
    setValue_forKey(Value(""), "addressName");
    setValue_forKey(Value(""), "addressPhoneNumber");
    setValue_forKey(Value(""), "password");
    setValue_forKey(Value(0), "delayedPrint");
    setValue_forKey(Value(vdz::system::SystemInterface::current().now()), "delayedTime");

    refillAddressFileList();

    DialogSupport::runModally(faxSettingPanel);
}

int64_t FaxSettingController::runAlert(const std::string &message, const std::string &informative, bool withCancel) const {
    return DialogSupport::runAlert(bundle, message, informative, withCancel);
}

void FaxSettingController::addRecipient(const std::optional<std::string> &name,
                                        const std::optional<std::string> &phoneNumber) {
    if (!addressArrayController) return;
    auto record = std::make_shared<AddressInformation>();
    record->setName(name);
    record->setPhoneNumber(phoneNumber);
    addressArrayController->addObject(Value(record));
}

void FaxSettingController::addAddressInfo(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    if (addressArrayController->count() >= kMaxFaxRecipients) {
        runAlert("No More Destination", "", false);
        return;
    }
    for (const auto &entry : addressArrayController->arrangedObjects()) {
        if (!DialogSupport::isSameRecipient(entry, addressName, addressPhoneNumber)) continue;
        // One yes is enough: the break ends the search, so further equal records raise no second
        // question. A no leaves the input fields as typed.
        if (!DialogSupport::askToAllowDuplication(bundle)) return;
        break;
    }
    addRecipient(addressName, addressPhoneNumber);
    setValue_forKey(Value(""), "addressName");
    setValue_forKey(Value(""), "addressPhoneNumber");
}

void FaxSettingController::editAddressInfo(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    auto selected = addressArrayController->selectedObjects();
    if (selected.empty()) return;
    // Editing moves the record back into the input fields, replacing what was typed there, and
    // takes it off the list; addAddressInfo puts the changed version in again. The values are read
    // out before the record is removed.
    Value record = selected.front();
    auto object = record.objectValue();
    if (!object) return;
    setValue_forKey(object->valueForKey("name"), "addressName");
    setValue_forKey(object->valueForKey("phoneNumber"), "addressPhoneNumber");
    addressArrayController->removeObject(record);
}

void FaxSettingController::deleteAddressInfo(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    addressArrayController->removeObjects(addressArrayController->selectedObjects());
}

void FaxSettingController::endDialog(bool sending) {
    if (faxSettingPanel) faxSettingPanel->orderOut();
    Application::shared().stopModal();
    sendingStatus = sending;
}

void FaxSettingController::startSending(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    if (addressArrayController->count() == 0) {
        // With an empty list, a number still in the input field can become the only recipient,
        // without a name, if the user agrees. The count is then taken again, so a refusal, an
        // empty number and an absent one all end in the second alert with the dialog still open.
        if (addressPhoneNumber && !addressPhoneNumber->empty() &&
            runAlert("Characters added to Fax Number", "Current number is automatically added", true) == AlertDefaultReturn)
            addRecipient(std::string(), addressPhoneNumber);
        if (addressArrayController->count() == 0) {
            runAlert("No Sender Specified", "", false);
            return;
        }
    }
    endDialog(true);
}

void FaxSettingController::stopSending(const std::shared_ptr<Object> &) {
    if (addressArrayController) addressArrayController->removeAllObjects();
    endDialog(false);
}

void FaxSettingController::setPrintSettings(vdz::host::PMPrintSettings printSettings) {
    FaxJobValues values;
    values.password = password;
    values.delayedPrint = static_cast<long>(delayedPrint);
    values.delayedTime = delayedTimeValue;
    values.ppd = ppd;
    if (addressArrayController) {
        for (const auto &entry : addressArrayController->arrangedObjects()) {
            auto record = entry.objectValue();
            if (!record) continue;
            values.recipients.push_back(
                {record->valueForKey("name").stringValue(), record->valueForKey("phoneNumber").stringValue()});
        }
    }
    WriteFaxJobEntries(printSettings, values);
}

void FaxSettingController::addAddressFile(const std::string &name, const std::string &path) {
    addressFileList->addObject(
        Value(vdz::ui::Dictionary::dictionaryWithValues({{"name", Value(name)}, {"path", Value(path)}})));
}

void FaxSettingController::refillAddressFileList() {
    if (!addressFileList) return;
    addressFileList->removeAllObjects();
    const char *folder = PelmGADFile_GetFileDirectory();
    if (!folder) return;
    const std::string directory = folder;
    const char *names = PelmGADFile_GetFileList();
    const int32_t length = PelmGADFile_GetFileListLength();
    bool available = false;
    if (UtilityService::isSandboxed()) {
        // The folder is out of reach; the user chooses files when the picker is opened.
        available = true;
    } else {
        if (!names || length < 0) return;
        const std::string list(names, static_cast<size_t>(length));
        size_t begin = 0;
        // The names lie one after another, each ended by a zero byte. The five bytes A, 0, B, C, 0
        // give A from 0 to 1 and BC from 2 to 4, then begin is 5 and the loop ends. Empty names
        // are skipped, and a last name without its zero byte runs to the end of the list.
        while (begin < list.size()) {
            size_t end = list.find('\0', begin);
            if (end == std::string::npos) end = list.size();
            if (end > begin) {
                std::string name = list.substr(begin, end - begin);
                addAddressFile(name, directory + "/" + name);
            }
            begin = end + 1;
        }
        if (addressFileList->count() > 0) {
            addressFileList->setSelectionIndex(0);
            available = true;
        }
    }
    setValue_forKey(Value(available), "isAddressFileAvailable");
}

void FaxSettingController::selectAddressBook(const std::shared_ptr<Object> &sender) {
    auto popup = std::dynamic_pointer_cast<PopUpButton>(sender);
    if (!popup || !addressFileList) return;
    addressFileList->setSelectionIndex(popup->indexOfSelectedItem());
}

// True means that the picker may open, also when no start folder can be made and the chooser is
// not shown; false means that the user cancelled or chose nothing.
bool FaxSettingController::chooseAddressFiles() {
    const char *folder = PelmGADFile_GetFileDirectory();
    if (!folder || !*folder) return true;
    std::vector<std::string> components;
    // The root counts as a component: /a/b/c/d/e/f/g/h splits into nine, the first four make
    // /a/b/c and the last three f/g/h, so the chooser starts in /a/b/c/f/g/h. With fewer than
    // seven the two ends would overlap.
    for (const auto &part : std::filesystem::path(folder))
        if (!part.empty()) components.push_back(part.string());
    if (components.size() < kChooserHeadComponents + kChooserTailComponents) return true;

    auto chooser = OpenPanel::openPanel();
    chooser->setCanChooseFiles(true);
    chooser->setCanChooseDirectories(false);
    chooser->setAllowsMultipleSelection(true);
    std::filesystem::path start;
    for (size_t i = 0; i < kChooserHeadComponents; ++i) start /= components[i];
    for (size_t i = components.size() - kChooserTailComponents; i < components.size(); ++i) start /= components[i];
    chooser->setDirectoryURL(start.string());
    if (chooser->runModal() != ModalResponseOK || chooser->URLs().empty()) return false;
    for (const auto &path : chooser->URLs()) addAddressFile(std::filesystem::path(path).filename().string(), path);
    addressFileList->setSelectionIndex(0);
    return true;
}

// The values are handed over anew at each opening, so the picker gets the password as it stands in
// the dialog now. Both callers have tested addressBookController.
void FaxSettingController::openPicker(int64_t tab) {
    addressBookController->setBundle(bundle);
    addressBookController->setIPAddress(printerAddress);
    addressBookController->setPassword(password);
    addressBookController->createDialogWithTabSelection(tab);
}

void FaxSettingController::lookupAddressBook(const std::shared_ptr<Object> &) {
    if (!addressBookController) return;
    // The chooser comes up only for an empty list; files chosen once stay until createDialog
    // refills the list. Giving up on the chooser also gives up on the picker.
    if (UtilityService::isSandboxed() && addressFileList && addressFileList->count() == 0 && !chooseAddressFiles())
        return;
    openPicker(0);
}

void FaxSettingController::lookupDeviceData(const std::shared_ptr<Object> &) {
    if (!addressBookController) return;
    openPicker(1);
}

// Works in two stages: each selected recipient is turned into a record first, and only a complete
// set goes to the handle and from there to the file. One recipient without a name or with too long
// a text therefore leaves the file untouched. addToAddressBook turns the result into a message.
int32_t FaxSettingController::storeSelectedRecipients(const std::string &path) {
    DataHandle handle;
    if (!handle) return -1;
    Value::List recipients = addressArrayController ? addressArrayController->selectedObjects() : Value::List{};
    const size_t n = recipients.size();
    std::vector<PELMMyFaxRecord> entries;
    try {
        entries.resize(n);  // zero-filled: entry id, company, note and the reserved bytes stay 0
    } catch (const std::bad_alloc &) {
        return -1;
    }
    for (size_t k = 0; k < n; ++k) {
        PELMMyFaxRecord &entry = entries[k];
        auto record = recipients[k].objectValue();
        auto name = record ? record->valueForKey("name").optionalString() : std::nullopt;
        // A value that is no object has no name either and returns here, so record is not null
        // from the next line on.
        if (!name || name->empty()) return PELM_ERR_NO_NAME;
        if (!writeField(entry.name, name) || !writeField(entry.faxNumber, record->valueForKey("phoneNumber").optionalString()))
            return PELM_ERR_TEXT_TOO_LONG;
        writeInt64LE(entry.timeWritten, static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                                 vdz::system::SystemInterface::current().now().time_since_epoch())
                                                                 .count()));
    }
    int32_t result = PELMData_Add_MyFax(handle.get(), static_cast<int32_t>(n), entries.data());
    if (result == PELM_OK) result = PelmGADFile_Add(path.c_str(), handle.get(), 0);
    return result;
}

void FaxSettingController::addToAddressBook(const std::shared_ptr<Object> &) {
    std::optional<std::string> path;
    if (addressFileList) {
        auto selected = addressFileList->selectedObjects();
        if (!selected.empty() && selected.front().objectValue())
            path = selected.front().objectValue()->valueForKey("path").optionalString();
    }
    int32_t result = path ? storeSelectedRecipients(*path) : -1;
    // A missing path and results without a case of their own below, such as
    // PELM_ERR_TEXT_TOO_LONG, keep this general message.
    const char *message = "Cannot add to the file.";
    if (result == PELM_OK) message = "Added to Address Book.";
    else if (result == PELM_ERR_EXISTS) message = "Address already exists.";
    else if (result == PELM_ERR_NO_NAME) message = "No name specified.";
    DialogSupport::runAlert(bundle, message, "", false,
                            result == PELM_OK ? vdz::ui::AlertStyle::Informational : vdz::ui::AlertStyle::Warning);
}

void FaxSettingController::showHelpBook(const std::shared_ptr<Object> &) { DialogSupport::showHelpPage(bundle, ppd); }

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
