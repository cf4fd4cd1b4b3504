// The Vuruzo Doz panel as the print dialog drives it: its view, options, enable rules, sender
// name, defaults, editor launch, help and print check.
#include <unistd.h>
#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "VuruzoDozPDE/Sources/FaxSettingController.h"
#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "VuruzoDozPDE/Sources/VuruzoDozPDEView.h"
#include "platform/dnssd/ScriptedBackend.h"
#include "platform/system/Events.h"
#include "platform/system/HostSystem.h"
#include "platform/system/System.h"
#include "platform/ui/Application.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptedDriver.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;
using vdz::test::TempDir;

namespace {

// The tests use this key both ways: to read what the panel saved and to plant a stored name before
// a refresh.
const std::string kSenderKey = "com.brenlo.dvk.print.printsettings.DFaxCoverSenderName";

// Tests that remove or change a part of the bundle work on a copy, because the other tests open
// this same folder.
fs::path builtBundle() { return vdz::test::buildDir() / "VuruzoDoz.plugin"; }
fs::path samplePPD() { return vdz::test::sourceDir() / "samples" / "VuruzoDozFax.ppd"; }

// The events the system shows while the scope lives.
struct Events {
    std::vector<std::pair<std::string, std::string>> seen;
    int token;
    // The members are initialised in declaration order, so seen exists before the listener can add
    // to it. The listener holds this, so an Events object must stay where it was made.
    Events() : token(vdz::system::addEventListener([this](const std::string &k, const std::string &d) { seen.emplace_back(k, d); })) {}
    ~Events() { vdz::system::removeEventListener(token); }
    // The kind must match exactly, the detail only in part. "X: started" is not found in "X: not
    // started", so the two outcomes of a launch can't be confused.
    bool has(const std::string &kind, const std::string &detailPart) const {
        for (const auto &[k, d] : seen)
            if (k == kind && d.find(detailPart) != std::string::npos) return true;
        return false;
    }
};

// A panel with a host around it: print settings, session, printer and the PPD's marks. The tests
// act on the host side or on the view's controls and then look at the other side. The home and
// data folders are temporary, so settings and desktop entries of the machine play no part.
class Panel : public ::testing::Test {
protected:
    TempDir home;
    vdz::test::ScopedEnv homeEnv{"HOME", home.path().string()};
    vdz::test::ScopedEnv dataEnv{"XDG_DATA_HOME", (home.path() / "data").string()};
    // The folder "none" is not created, so no installed desktop entry can be found unless a test
    // writes one under "data" or sets this variable anew.
    vdz::test::ScopedEnv dataDirsEnv{"XDG_DATA_DIRS", (home.path() / "none").string()};
    vdz::test::ScopedEnv display{"DISPLAY", std::nullopt};
    vdz::test::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    vdz::test::ScopedEnv language{"LANGUAGE", "en"};
    // The starting version for each test. One that needs another sets its own ScopedEnv before it
    // makes the panel.
    vdz::test::ScopedEnv version{"VDZ_SYSTEM_VERSION", "10.6.8"};

    vdz::test::PPDPtr ppd = vdz::test::openPPD(samplePPD());
    vdz::host::HostPrintSettings settings;
    // With a file as the destination a print check passes without the fax dialog. Tests of the
    // dialog set the printer destination first.
    vdz::host::HostPrintSession session{vdz::host::kPMDestinationFile};
    vdz::host::HostPrinter printer{std::string("usb://Brenlo/Tavrin")};
    // The callback is given plain pointers to the members above, so it has to be declared after
    // them. A test that replaces the PPD, session or printer must also make a new callback, or the
    // panel would go on with the former objects.
    std::shared_ptr<vdz::host::HostCallback> callback =
        std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);
    std::shared_ptr<vdz::bundle::Bundle> bundle = openBundle(builtBundle());

    static std::shared_ptr<vdz::bundle::Bundle> openBundle(const fs::path &path) {
        std::string error;
        auto b = vdz::bundle::Bundle::open(path, &error);
        // EXPECT is used because ASSERT can't stand in a function that returns a value. On failure
        // the caller gets the null pointer.
        EXPECT_TRUE(b) << error;
        // Fixes the language, so the titles that the tests compare don't depend on the user's
        // locale.
        if (b) b->setPreferredLanguages({"en"});
        return b;
    }

    std::shared_ptr<vdzp::VuruzoDozPdeInterface> makePanel() {
        auto panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
        // The panel takes the fixture's callback and bundle as they are at this moment. A test
        // that wants others assigns them before calling makePanel.
        EXPECT_TRUE(panel->initWithCallback_andBundle(callback, bundle));
        return panel;
    }
    std::shared_ptr<vdzp::VuruzoDozPdeView> shownPanelView(const std::shared_ptr<vdzp::VuruzoDozPdeInterface> &panel) {
        auto view = std::dynamic_pointer_cast<vdzp::VuruzoDozPdeView>(panel->panelView());
        EXPECT_TRUE(view);
        // The view is asked for first, then refreshed: willShow is what brings the panel's current
        // values into the controls, as the print dialog does before it shows a panel.
        panel->willShow();
        return view;
    }
    // A script of no steps: an alert that showed would end the script, and the test, with an error.
    static void clickWithNoAlertToAnswer(vdz::ui::Button &button) {
        auto &app = vdz::ui::Application::shared();
        app.setEventSource(vdz::ui::ScriptedDriver::fromText(R"({"steps": []})"));
        button.performClick();
        // The application object is shared by the whole process, so the script is taken away again
        // before the next test step.
        app.setEventSource(nullptr);
    }
    // Selects as the user would, so the panel hears of the change. The ASSERT lines end only this
    // helper: after a failure the calling test goes on.
    static void pick(const std::shared_ptr<vdz::ui::PopUpButton> &popup, const std::string &title) {
        int64_t index = popup->indexOfItemWithTitle(title);
        ASSERT_GE(index, 0) << title;
        ASSERT_TRUE(popup->userSelectItemAtIndex(index)) << title;
    }
    std::string summaryOf(vdzp::VuruzoDozPdeInterface &panel, const std::string &title) {
        auto summary = panel.summaryInfo();
        auto it = summary->find(title);
        // A title that is missing gives an empty text, so a comparison with the expected value
        // fails without an exception.
        return it == summary->end() ? "" : it->second;
    }
    // Types one character at a time, as a keyboard does.
    void typeInto(vdz::ui::TextField &field, const std::string &text) {
        for (size_t i = 0; i < text.size();) {
            // The length of one UTF-8 character. Bytes of the form 10xxxxxx continue the character
            // before them, so the two bytes C3 A9 are typed together and the field does not get
            // half a character.
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
            // The field's text is read back for each character, because the field may have refused
            // or dropped the one before. The next one is added to what is really there.
            field.userEdit(field.stringValue() + text.substr(i, n));
            i += n;
        }
    }
};

}  // namespace

TEST_F(Panel, ViewShowsTheOptionsOfThePPD) {
    auto panel = makePanel();
    EXPECT_EQ(panel->panelName(), "Fax Settings");
    auto view = shownPanelView(panel);
    ASSERT_TRUE(view);
    EXPECT_EQ(panel->panelView(), view);  // loaded once
    EXPECT_EQ(view->imageQualityPopup->itemTitles(), (std::vector<std::string>{"Standard", "Fine", "Super Fine", "Photo"}));
    EXPECT_EQ(view->imageQualityPopup->titleOfSelectedItem(), "Fine");
    // The title is for the user, the represented object is the PPD's own choice keyword: "Super
    // Fine" on screen stands for SuperFine.
    EXPECT_EQ(view->imageQualityPopup->itemAtIndex(2)->representedObject().stringValue(), "SuperFine");
    EXPECT_EQ(view->imageQualityTitle->stringValue(), "Image Quality");
    EXPECT_EQ(view->reportOptionPopup->titleOfSelectedItem(), "On Error");
    EXPECT_EQ(view->senderNameTextEdit, panel->senderNameTextFieldValue());
    // The model table of the sample printer renames the cover page box.
    EXPECT_EQ(view->coverSettingGroup->title(), "Cover Sheet");
    EXPECT_EQ(view->defaultsButton->title(), "Defaults");
}

TEST_F(Panel, EnableRulesFollowCoverAndSenderMode) {
    // The sender mode needs a cover page, and the name needs both a cover page and EnterName. The
    // first row shows that EnterName alone is not enough.
    struct Case {
        const char *cover, *sender;
        bool senderModeEnabled, nameEnabled;
    } cases[] = {
        {"None", "EnterName", false, false},
        {"None", "UserName", false, false},
        {"Standard", "EnterName", true, true},
        {"Detailed", "UserName", true, false},
    };
    auto panel = makePanel();
    auto view = shownPanelView(panel);
    for (const auto &c : cases) {
        // The marks are set directly in the PPD, past the panel. Only the restore below lets the
        // panel see them.
        ppdMarkOption(ppd.get(), "ZVFaxCoverPageMode", c.cover);
        ppdMarkOption(ppd.get(), "ZVFaxSenderMode", c.sender);
        panel->restoreValuesAndReturnError(nullptr);
        EXPECT_EQ(view->senderModePopup->isEnabled(), c.senderModeEnabled) << c.cover << " " << c.sender;
        EXPECT_EQ(view->senderNameTextEdit->isEnabled(), c.nameEnabled) << c.cover << " " << c.sender;
        EXPECT_EQ(view->coverPagePopup->selectedItem()->representedObject().stringValue(), c.cover);
    }
}

TEST_F(Panel, TheUsersChoiceGoesToTheHostAndIsShownWhenTaken) {
    auto panel = makePanel();
    auto view = shownPanelView(panel);
    pick(view->coverPagePopup, "Standard");
    EXPECT_STREQ(ppdFindMarkedChoice(ppd.get(), "ZVFaxCoverPageMode")->choice, "Standard");
    EXPECT_EQ(summaryOf(*panel, "Cover Page"), "Standard");
    EXPECT_TRUE(view->senderModePopup->isEnabled());
    // A cover page alone leaves the name closed, since the sender mode marked at the start is not
    // the one for entering a name.
    EXPECT_FALSE(view->senderNameTextEdit->isEnabled());
    pick(view->senderModePopup, "Enter Name");
    EXPECT_TRUE(view->senderNameTextEdit->isEnabled());

    // A refused choice leaves the panel's record as it was; the popup shows the pick until the
    // next refresh.
    callback->refuseChanges(true);
    pick(view->imageQualityPopup, "Photo");
    // The summary is built from the panel's record and not from the popup, so it still reads
    // "Fine" while the popup reads "Photo".
    EXPECT_EQ(summaryOf(*panel, "Image Quality"), "Fine");
    EXPECT_EQ(view->imageQualityPopup->titleOfSelectedItem(), "Photo");
    panel->willShow();
    EXPECT_EQ(view->imageQualityPopup->titleOfSelectedItem(), "Fine");

    // Neither the Defaults button nor a null sender belongs to an option, so the host must not be
    // asked for a change. Comparing the count before and after shows it.
    size_t asked = callback->changeRequests().size();
    panel->uiValueDidChange(view->defaultsButton);
    panel->uiValueDidChange(nullptr);
    EXPECT_EQ(callback->changeRequests().size(), asked);
}

TEST_F(Panel, SenderNameIsHeldToThirtyPrintableCharactersAndSaved) {
    auto panel = makePanel();
    auto view = shownPanelView(panel);
    // The name field is enabled only with a cover page and the "Enter Name" mode, so both are
    // picked before typing.
    pick(view->coverPagePopup, "Standard");
    pick(view->senderModePopup, "Enter Name");
    auto field = view->senderNameTextEdit;
    // The tab and the accented letter are dropped, which leaves "AnnExmple " with 10 characters.
    // The first 20 of the 40 x fill the field up to 30 and the rest are refused.
    typeInto(*field, "Ann\tEx\xc3\xa9mple " + std::string(40, 'x'));
    EXPECT_EQ(field->stringValue(), "AnnExmple " + std::string(20, 'x'));
    EXPECT_TRUE(panel->saveValuesAndReturnError(nullptr));
    EXPECT_EQ(settings.values().at(kSenderKey), field->stringValue());
    // An emptied name is stored as an empty text and its key stays: at() would throw if the key
    // were gone.
    field->setStringValue("");
    panel->saveValuesAndReturnError(nullptr);
    EXPECT_EQ(settings.values().at(kSenderKey), "");
}

TEST_F(Panel, DefaultsEmptyTheNameAndTheRefreshBringsBackAStoredOne) {
    auto panel = makePanel();
    auto view = shownPanelView(panel);
    view->senderNameTextEdit->setStringValue("Typed");
    settings.setValue(kSenderKey, "", false);
    panel->willShow();
    EXPECT_EQ(view->senderNameTextEdit->stringValue(), "Typed");  // an empty stored name changes nothing

    pick(view->imageQualityPopup, "Photo");
    settings.setValue(kSenderKey, "Stored Name", false);
    // Defaults empty the field first, then the refresh puts the stored name in. The quality goes
    // back from "Photo" to the PPD's default "Fine".
    view->defaultsButton->performClick();
    EXPECT_EQ(view->senderNameTextEdit->stringValue(), "Stored Name");
    EXPECT_EQ(view->imageQualityPopup->titleOfSelectedItem(), "Fine");
    // Defaults change what the panel shows, not the host's marks.
    EXPECT_STREQ(ppdFindMarkedChoice(ppd.get(), "ZVFaxImageQuality")->choice, "Photo");

    settings.setValue(kSenderKey, "", false);
    view->senderNameTextEdit->setStringValue("Typed");
    // Unlike willShow, a restore takes an empty stored name too, so the typed text is lost here.
    panel->restoreValuesAndReturnError(nullptr);
    EXPECT_EQ(view->senderNameTextEdit->stringValue(), "");
    EXPECT_EQ(view->imageQualityPopup->titleOfSelectedItem(), "Photo");  // restore follows the marks
}

TEST_F(Panel, RestoreBeforeTheViewLoadsIsShownByTheFirstRefresh) {
    // Marked before the panel exists, so the value reaches the popup only through the panel's
    // record: restore fills the record while there is no view, and the first refresh shows it.
    ppdMarkOption(ppd.get(), "ZVFaxTransmissionReport", "Never");
    auto panel = makePanel();
    EXPECT_TRUE(panel->restoreValuesAndReturnError(nullptr));
    EXPECT_EQ(summaryOf(*panel, "Transmission Report"), "Never");
    auto view = shownPanelView(panel);
    EXPECT_EQ(view->reportOptionPopup->titleOfSelectedItem(), "Never");
}

TEST_F(Panel, AMissingLayoutGivesNoViewAndIsTriedAgain) {
    TempDir copy;
    fs::copy(builtBundle(), copy.path() / "VuruzoDoz.plugin", fs::copy_options::recursive);
    fs::path layout = copy.path() / "VuruzoDoz.plugin/Contents/Resources/Layouts/MainPanel.json";
    // The layout is moved aside and not deleted, so that it can be put back for the second try.
    fs::rename(layout, copy.path() / "MainPanel.json");
    bundle = openBundle(copy.path() / "VuruzoDoz.plugin");
    auto panel = makePanel();
    // The capture starts after the panel is made, so the single line counted below comes from
    // loading the view.
    vdz::system::LogCapture log;
    EXPECT_EQ(panel->panelView(), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("MainPanel"), std::string::npos) << log.lines()[0];
    fs::rename(copy.path() / "MainPanel.json", layout);
    // The failed load was not remembered: the same panel loads the view once the layout is back.
    EXPECT_NE(panel->panelView(), nullptr);
}

TEST_F(Panel, EditorLaunchOrItsAlert) {
    auto panel = makePanel();
    auto view = shownPanelView(panel);
    auto &app = vdz::ui::Application::shared();
    {
        Events events;
        // The step waits for an alert with this text and presses its OK button. The script has to
        // be installed before the click, as the alert is answered while performClick is still
        // running.
        auto driver = vdz::ui::ScriptedDriver::fromText(
            R"({"steps": [{"answer": "Address Book Editor not found.", "button": "OK"}]})");
        app.setEventSource(driver);
        view->addressBookButton->performClick();
        app.setEventSource(nullptr);
        // A finished script proves that the alert appeared. Without one its only step would be
        // left over.
        EXPECT_TRUE(driver->finished());
        EXPECT_TRUE(events.has("launch", "com.brenlo.dvk.VuruzoDozAddressBook: not started"));
    }
    // With the editor's desktop entry installed the launch starts and no alert shows.
    fs::path marker = home.path() / "launched";
    home.write("bin/editor", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(home.path() / "bin/editor", fs::perms::owner_all);
    home.write("data/applications/com.brenlo.dvk.VuruzoDozAddressBook.desktop",
               "[Desktop Entry]\nType=Application\nName=Address Book Editor\nExec=" +
                   (home.path() / "bin/editor").string() + "\n");
    // A fresh record: the "not started" event of the first click went with the inner scope.
    Events events;
    clickWithNoAlertToAnswer(*view->addressBookButton);
    EXPECT_TRUE(events.has("launch", "com.brenlo.dvk.VuruzoDozAddressBook: started"));
    // The launch doesn't wait for the program, so the marker is polled for up to 200 times 10 ms,
    // about two seconds.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) usleep(10000);
    EXPECT_TRUE(fs::exists(marker));
}

// The desktop entry that the build makes for the editor is the one the button finds through
// the XDG data folders, and it starts the editor of this build.
TEST_F(Panel, TheButtonStartsTheEditorThatTheBuildMade) {
    const fs::path build = VDZ_TEST_BUILD_DIR;
    ASSERT_TRUE(fs::exists(build / "share/applications/com.brenlo.dvk.VuruzoDozAddressBook.desktop"));
    // The editor makes its address book folder when it starts; no other program makes this one.
    const fs::path folder = home.path() / "books-of-the-editor";
    // Takes the place of the fixture's folder for this test. The temporary data home has no entry,
    // so the one found is the one from the build.
    vdz::test::ScopedEnv dirs{"XDG_DATA_DIRS", (build / "share").string()};
    // The started editor inherits this variable. It tells the editor where its folder goes and
    // also marks the process for the search in /proc below.
    vdz::test::ScopedEnv books{"PELMORA_ADDRESS_BOOK_DIR", folder.string()};
    // Qt's offscreen platform lets the editor run without a display, which the fixture doesn't
    // offer.
    vdz::test::ScopedEnv headless{"QT_QPA_PLATFORM", "offscreen"};
    auto panel = makePanel();
    auto view = shownPanelView(panel);
    Events events;
    clickWithNoAlertToAnswer(*view->addressBookButton);
    EXPECT_TRUE(events.has("launch", "com.brenlo.dvk.VuruzoDozAddressBook: started"));
    for (int i = 0; i < 1000 && !fs::exists(folder); ++i) usleep(10000);
    EXPECT_TRUE(fs::is_directory(folder)) << "the editor never ran";
    // The editor runs until its window closes; this test ends the one it started.
    const std::string marker = "PELMORA_ADDRESS_BOOK_DIR=" + folder.string();
    // The exe links in /proc show resolved paths, so a build folder reached through a symbolic
    // link would not match without canonical.
    const fs::path editor = fs::canonical(build / "bin/vuruzodoz-addressbook");
    int stopped = 0;
    // The editor may need time to appear, so the scan is repeated up to 200 times with 10 ms
    // between. A round is carried to its end even after a hit, so a second editor would be counted
    // too.
    for (int round = 0; round < 200 && stopped == 0; ++round, usleep(10000)) {
        for (const auto &proc : fs::directory_iterator("/proc")) {
            std::error_code ec;
            // Entries that are no process, and processes of other users, give an error here and
            // not an exception. They are passed over.
            if (fs::read_symlink(proc.path() / "exe", ec) != editor || ec) continue;
            std::ifstream envFile(proc.path() / "environ", std::ios::binary);
            std::string env((std::istreambuf_iterator<char>(envFile)), {});
            // The variables in environ are separated by zero bytes. Asking for the zero after the
            // value demands the whole value, so a folder whose name only begins like this one is
            // not taken. An editor that the user runs from the same build is left alone.
            if (env.find(marker + std::string(1, '\0')) == std::string::npos) continue;
            // An entry gets here only if its exe link leads to the editor. "self" leads to the
            // test program, so the name is a process number.
            pid_t pid = static_cast<pid_t>(std::stol(proc.path().filename().string()));
            // A process counts only when the signal was delivered, so one that ended in the
            // meantime is not included.
            if (kill(pid, SIGTERM) == 0) ++stopped;
        }
    }
    EXPECT_EQ(stopped, 1) << "exactly one editor of this build was started";
}

TEST_F(Panel, HelpOpensTheFaxPageAndAnswersFalse) {
    auto panel = makePanel();
    Events events;
    // The answer is false even when the page opens, so only the event shows that the help was
    // found.
    EXPECT_FALSE(panel->shouldShowHelp());
    EXPECT_TRUE(events.has("help", "fax.htm"));
}

// Only the 10.6 series removes the help viewer's stale registration of the bundle.
TEST_F(Panel, HelpCacheIsRemovedOnTheTenSixSeriesOnly) {
    const std::string prefs =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>RegisteredBooks</key><dict><key>com.brenlo.dvk.print.pde.tavrin4710c.vuruzodoz</key>"
        "<array><dict><key>url</key><string>file:///x/en.lproj/VuruzoDoz.help</string></dict></array></dict>"
        "<key>RegistrationOrder</key><array><string>com.brenlo.dvk.print.pde.tavrin4710c.vuruzodoz</string></array>"
        "</dict></plist>\n";
    // The neighbours on both sides, 10.5.8 and 10.7, and a text that is no version at all must
    // leave the registration in place.
    struct Case {
        const char *version;
        bool removed;
    } cases[] = {{"10.6.8", true}, {"10.5.8", false}, {"10.7", false}, {"none", false}};
    for (const auto &c : cases) {
        // Written anew for each case, because the 10.6.8 round takes the entry out of the file.
        fs::path file = home.write("Library/Preferences/com.apple.help.plist", prefs);
        vdz::test::ScopedEnv v("VDZ_SYSTEM_VERSION", c.version);
        // Making the panel is the step that cleans the file: it is read back right afterwards,
        // before the help is asked for. The version therefore has to be set first.
        auto panel = makePanel();
        std::ifstream in(file);
        std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Compares "the entry is gone" with the expected answer, so one line checks both the
        // removal and the cases that keep it.
        EXPECT_EQ(after.find("VuruzoDoz.help") == std::string::npos, c.removed) << c.version;
        // The book is registered in every case: its page opens.
        Events events;
        panel->shouldShowHelp();
        EXPECT_TRUE(events.has("help", "fax.htm")) << c.version;
    }
}

TEST_F(Panel, OtherDestinationsPassWithoutTheDialog) {
    for (uint16_t destination : {vdz::host::kPMDestinationFile, vdz::host::kPMDestinationPreview}) {
        session.setDestination(destination);
        auto panel = makePanel();
        vdz::system::LogCapture log;
        EXPECT_TRUE(panel->shouldPrint());
        // The dialog's controller isn't even made for these destinations. It stays null after the
        // check.
        EXPECT_EQ(panel->faxSettingControllerValue(), nullptr);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(Panel, WithoutTheFaxDialogLayoutAPrinterPrintIsStopped) {
    TempDir copy;
    fs::copy(builtBundle(), copy.path() / "VuruzoDoz.plugin", fs::copy_options::recursive);
    fs::remove(copy.path() / "VuruzoDoz.plugin/Contents/Resources/Layouts/FaxSetting.json");
    bundle = openBundle(copy.path() / "VuruzoDoz.plugin");
    // A session that gives no destination is treated like a printer: the print is stopped in both
    // cases, not let through without a dialog.
    for (std::optional<uint16_t> destination : {std::optional<uint16_t>(vdz::host::kPMDestinationPrinter), std::optional<uint16_t>()}) {
        session.setDestination(destination);
        settings.setValue("kept", "yes", false);
        // Planting the setting is itself a write, so the log is cleared. What it holds afterwards
        // was written by the panel.
        settings.clearWriteLog();
        auto panel = makePanel();
        vdz::system::LogCapture log;
        EXPECT_FALSE(panel->shouldPrint());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("FaxSetting"), std::string::npos);
        EXPECT_TRUE(settings.writeLog().empty());
    }
}

TEST_F(Panel, TheAddressOfAUSBPrinterIsEmpty) {
    auto panel = makePanel();
    // An empty text means that there is no network address for this printer. It differs from no
    // value, which stands for an address not yet looked up.
    EXPECT_EQ(panel->printerAddressValue(), "");
}

namespace {

// Runs the panel's print check with the script as the user's side of the fax dialog.
bool printCheckWithScript(vdzp::VuruzoDozPdeInterface &panel, const std::string &script) {
    // The dialog runs inside shouldPrint, so the driver must be in place before the call. Steps
    // left over mean that the dialog closed early or never opened, and the script is printed then.
    auto driver = vdz::ui::ScriptedDriver::fromText(script);
    auto &app = vdz::ui::Application::shared();
    app.setEventSource(driver);
    bool printing = panel.shouldPrint();
    app.setEventSource(nullptr);
    EXPECT_TRUE(driver->finished()) << script;
    return printing;
}

}  // namespace

TEST_F(Panel, StopInTheFaxDialogStopsThePrintAndLeavesTheSettings) {
    session.setDestination(vdz::host::kPMDestinationPrinter);
    settings.setValue("com.brenlo.dvk.print.printsettings.DFaxDelayedPrint", "1", false);
    // After this the log is empty, so one write during the dialog is enough to fail the test.
    settings.clearWriteLog();
    auto panel = makePanel();
    EXPECT_FALSE(printCheckWithScript(*panel, R"({"steps": [
        {"set": "addressPhoneNumberTextField", "text": "0123"}, {"click": "addAddressButton"},
        {"click": "stopButton"}]})"));
    // An address was added before Stop. It must stay in the dialog and not reach the print
    // settings.
    EXPECT_TRUE(settings.writeLog().empty());
    EXPECT_EQ(settings.values().at("com.brenlo.dvk.print.printsettings.DFaxDelayedPrint"), "1");
    ASSERT_TRUE(panel->faxSettingControllerValue());
    // The controller is kept after the dialog closes, so its state can still be asked for.
    EXPECT_FALSE(panel->faxSettingControllerValue()->isSending());
}

TEST_F(Panel, ASecondPrintCheckReusesTheDialogWithTheAddressOfThatMoment) {
    // The backend belongs to the whole process. It is kept here and put back at the end, so that
    // later tests don't talk to the scripted one.
    auto saved = vdz::dnssd::currentBackend();
    auto backend = std::make_shared<vdz::dnssd::ScriptedBackend>();
    vdz::dnssd::setBackend(backend);
    // Work for the main thread goes into the run loop and waits there, so the test decides with
    // runDue when a result arrives.
    vdz::dnssd::setMainThreadPoster([](std::function<void()> work) { vdz::ui::RunLoop::main().post(std::move(work)); });

    vdz::host::HostPrinter bonjour(std::string("dnssd://Fax%20Room._ipp._tcp.local./?uuid=1"));
    vdz::host::HostPrintSession printerSession(vdz::host::kPMDestinationPrinter);
    callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &printerSession, &settings, &bonjour);
    auto panel = makePanel();
    // Making the panel already starts the lookup of the printer. The service name comes from the
    // URI with %20 decoded, so "Fax%20Room" is asked for as "Fax Room".
    ASSERT_TRUE(backend->lastService());
    EXPECT_EQ(backend->lastService()->name(), "Fax Room");

    EXPECT_TRUE(printCheckWithScript(*panel, R"({"steps": [
        {"set": "addressNameTextField", "text": "Ann"}, {"set": "addressPhoneNumberTextField", "text": "0123"},
        {"click": "addAddressButton"}, {"click": "startButton"}]})"));
    auto dialog = panel->faxSettingControllerValue();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->printerAddress, std::nullopt);  // the resolution was still under way
    // The recipient typed in the dialog reaches the settings only because of Start. The 1 at the
    // end of the key is the first recipient.
    EXPECT_EQ(settings.values().at("com.brenlo.dvk.print.printsettings.DFaxDestinationName1"), "Ann");

    backend->lastService()->answerAddresses({vdz::dnssd::scriptedAddress("192.0.2.7")});
    // Handles what the answer posted to the run loop, so that the panel has the address before it
    // is compared.
    vdz::ui::RunLoop::main().runDue();
    EXPECT_EQ(panel->printerAddressValue(), "192.0.2.7");

    // After Start the next run shows the same recipients, so Start alone sends again.
    EXPECT_TRUE(printCheckWithScript(*panel, R"({"steps": [{"click": "startButton"}]})"));
    EXPECT_EQ(panel->faxSettingControllerValue(), dialog);
    // The dialog is the same object as before, but each print check hands it the panel's present
    // address, so the earlier empty value is replaced.
    EXPECT_EQ(dialog->printerAddress, "192.0.2.7");
    // Still one recipient: the second run shows the first one again and doesn't add it twice.
    EXPECT_EQ(settings.values().at("com.brenlo.dvk.print.printsettings.DFaxDestinationNumber"), "1");

    vdz::dnssd::setMainThreadPoster({});
    vdz::dnssd::setBackend(saved);
}

// A sandboxed panel resolves the address only when its view is first asked for.
TEST_F(Panel, SandboxedThePrinterAddressWaitsForTheView) {
    // A home folder inside Library/Containers is what makes the panel count as sandboxed here. It
    // is set before the HostSystem is built.
    vdz::test::ScopedEnv sandboxed("HOME", (home.path() / "Library/Containers/x/Data").string());
    vdz::system::HostSystem system;
    // Puts the new system object in use until the end of the scope. It is declared after system,
    // so it is undone before that object goes.
    vdz::system::SystemInterface::Replacement use(system);
    auto panel = makePanel();
    // No value yet, since the lookup was put off. The USB printer of the fixture gives an empty
    // text as soon as the view is asked for.
    EXPECT_FALSE(panel->printerAddressValue().has_value());
    panel->panelView();
    EXPECT_EQ(panel->printerAddressValue(), std::string());
}

// The minor version is asked once per process; pdehost is one.
TEST(PanelHost, TheAddressBookButtonHidesFromSystemSevenOn) {
    // Each version gets its own pdehost process, because a second version in this process would
    // still see the first answer.
    struct Case {
        const char *version;
        bool hidden;
    } cases[] = {{"10.6.8", false}, {"10.7", true}, {"10.9.5", true}};
    TempDir home;
    // One script step presses Print, so pdehost ends by itself and writes out the tree of
    // controls.
    fs::path pressPrint = home.write("press-print.json", R"({"steps": [{"print": true}]})");
    for (const auto &c : cases) {
        auto r = vdz::test::run({(vdz::test::buildDir() / "bin/pdehost").string(), "--bundle", builtBundle().string(),
                                 "--ppd", samplePPD().string(), "--destination", "file", "--script", pressPrint.string(),
                                 "--tree"},
                                {{"HOME", home.path().string()}, {"VDZ_SYSTEM_VERSION", c.version}, {"DISPLAY", ""}});
        ASSERT_EQ(r.status, 0) << r.err;
        auto line = r.out.find("Button #addressBookButton");
        ASSERT_NE(line, std::string::npos) << r.out;
        // Cuts out the button's own line of the tree. Without this the word " hidden" of another
        // control would be found as well.
        std::string text = r.out.substr(line, r.out.find('\n', line) - line);
        EXPECT_EQ(text.find(" hidden") != std::string::npos, c.hidden) << c.version << ": " << text;
    }
}

TEST_F(Panel, APPDWithoutTheFaxOptionsShowsEmptyPopups) {
    TempDir dir;
    ppd = vdz::test::openPPDText(dir, vdz::test::ppdWith(""));
    // The old callback still points to the former PPD, so a new one is made before the panel takes
    // it.
    callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);
    auto panel = makePanel();
    // Only the PPD differs from the other tests, where the name is "Fax Settings", so the name
    // depends on the options it offers.
    EXPECT_EQ(panel->panelName(), std::nullopt);
    auto view = shownPanelView(panel);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->imageQualityPopup->numberOfItems(), 0);
    EXPECT_EQ(panel->summaryInfo(), (std::map<std::string, std::string>{}));
    // No cover mode and no sender mode: the sender name cannot be typed.
    EXPECT_FALSE(view->senderNameTextEdit->isEnabled());
    // Nothing to restore counts as a success.
    EXPECT_TRUE(panel->restoreValuesAndReturnError(nullptr));
}

TEST_F(Panel, ABundleWithoutItsInformationKeys) {
    TempDir copy;
    fs::copy(builtBundle(), copy.path() / "VuruzoDoz.plugin", fs::copy_options::recursive);
    // Leaves only the identifier in the property list. It is written before the bundle is opened,
    // so the panel meets a bundle without these keys from the start.
    copy.write("VuruzoDoz.plugin/Contents/Info.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
               "<string>com.example.bare.vuruzodoz</string></dict></plist>");
    bundle = openBundle(copy.path() / "VuruzoDoz.plugin");
    auto panel = makePanel();
    // Missing keys give an empty list. The panel then knows no options and behaves as with a PPD
    // that has none.
    EXPECT_EQ(panel->supportedPPDOptionKeys(), std::vector<std::string>{});
    auto view = shownPanelView(panel);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->senderNameTextEdit->isEnabled());
    // No editor named: the button does nothing, no launch and no alert (no event source is
    // installed, so an alert would have nobody to answer it).
    Events events;
    view->addressBookButton->performClick();
    EXPECT_TRUE(events.seen.empty());
    // No help book named: no page opens.
    EXPECT_FALSE(panel->shouldShowHelp());
    EXPECT_TRUE(events.seen.empty());
}

// The German user gets German texts: a model table only in English is not the German one, so
// the default table in German answers every key.
TEST_F(Panel, WithoutAModelTableInTheUsersLanguageTheDefaultTableOfThatLanguageAnswers) {
    TempDir copy;
    fs::copy(builtBundle(), copy.path() / "VuruzoDoz.plugin", fs::copy_options::recursive);
    // The order matters: both rounds share one copy, and the second takes the German model table
    // out for good.
    struct Case {
        bool germanModelTable;
        std::string cover, title;
    } cases[] = {{true, "Faxdeckblatt", "Tavrin-4710c-Fax"}, {false, "Deckblatt", "Fax"}};
    for (const auto &c : cases) {
        if (!c.germanModelTable) fs::remove(copy.path() / "VuruzoDoz.plugin/Contents/Resources/de.lproj/Localizable4710.strings");
        // Opened again in each round, so the bundle is read after the table was removed and holds
        // nothing from the round before.
        bundle = openBundle(copy.path() / "VuruzoDoz.plugin");
        // Replaces the English that openBundle sets. It has to come before the panel is made,
        // which takes its texts from this bundle.
        bundle->setPreferredLanguages({"de"});
        auto panel = makePanel();
        // The qualified name calls the base class's own panelName and passes over an override, so
        // the title is the one from the text tables.
        EXPECT_EQ(panel->BasicPdeInterface::panelName(), c.title);
        auto view = shownPanelView(panel);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->coverSettingGroup->title(), c.cover);
        // Reads the same in both rounds, as only some texts differ between the model table and the
        // default one.
        EXPECT_EQ(view->defaultsButton->title(), "Standard");
    }
}
