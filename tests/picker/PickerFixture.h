#pragma once
// The fax setting dialog with its address book picker, over real address book files in the
// test's own library folder and, for the device tab, a real device emulator on loopback.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VuruzoDozPDE/Sources/AddressBookController.h"
#include "platform/ui/TableView.h"
#include "tests/faxdialog/FaxDialogFixture.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace vdz::pickertest {

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;
using faxdialogtest::Recipients;

// The library's private folders (home, address books, settings) for one test.
using Library = pelmora::test::PrivateFolders;

// A person of a book, and a group of positions (from 1) among the book's persons.
pelmora::Person person(const std::string &name, const std::string &fax, const std::string &company = "",
                       const std::string &note = "");
pelmora::Group group(const std::string &name, std::vector<uint16_t> positions);

// One MyFax entry of a file as the library reads it back.
struct StoredEntry {
    std::string name, fax, company, note;
    int64_t written = 0;
    bool restZero = false;  // the reserved bytes: all zero
};
std::vector<StoredEntry> readBook(const std::string &path);

class Picker : public faxdialogtest::FaxDialog {
protected:
    Library library;
    // Run by the script step {"probe": NAME} in the middle of a run.
    std::map<std::string, std::function<void()>> checks;

    void SetUp() override;
    // One run of the fax dialog; the steps play the user in the dialog and in the picker.
    void runSteps(const std::string &steps);
    std::shared_ptr<vdzp::AddressBookController> picker() const { return controller->addressBookController; }
    // What a table of the layout shows: name and fax number of each row, in shown order.
    Recipients shown(const std::string &tableId) const;
    std::shared_ptr<vdz::ui::View> pickerView(const std::string &id) const;
    bool enabled(const std::string &buttonId) const;
    // A book in the library folder (".pab" added).
    std::string book(const std::string &name, const pelmora::AddressBook &content = {});
};

// Alert lines of the transcript without the "alert " kind.
std::string alert(const std::string &message, const std::string &informative = "", bool withCancel = false);
// The device alerts' informative text as the transcript writes it: the reason, then what to do next.
std::string deviceAlert(bool password);
// The device alert when no device is known at all.
std::string noDeviceAlert();

}  // namespace vdz::pickertest
