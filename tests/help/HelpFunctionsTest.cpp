/*
 * Checks which help book, folder and page the help functions choose from a bundle's information
 * list, its translations and a PPD. The fixture builds bundles in a temporary folder and registers
 * their books, and an event recorder then collects what is opened. Most tests run a table: clear
 * the recorder, make one call, compare the event lines. An empty list of expected events means
 * that the call must stop without opening anything.
 */
#include <gtest/gtest.h>

#include "common/UtilityFunctions.h"
#include "platform/bundle/Bundle.h"
#include "platform/help/HelpViewer.h"
#include "tests/help/HelpFixtures.h"

namespace {

using namespace vdz::test;
namespace fs = std::filesystem;
using vdz::bundle::Bundle;

// Relative to the plugin's own Contents/Resources. The book is itself a folder with
// Contents/Resources and an English localization inside, and the trailing slash lets page names be
// appended directly.
const std::string kBook = "VuruzoDoz.help/Contents/Resources/en.lproj/";

// Every page any case asks for exists, so a case that opens nothing stopped before the viewer.
std::map<std::string, std::string> pages() {
    // The same page name exists at the top and in three folders, so a wrongly chosen folder still
    // leads to a real page and shows up in the event line.
    return {{kBook + "fax.htm", "fax"},
            {kBook + "set_check_fax_transmission.htm", "top"},
            {kBook + "BrenloVuruzoDozHelp/set_check_fax_transmission.htm", "folder"},
            {kBook + "Guide/set_check_fax_transmission.htm", "guide"},
            {kBook + "Ordner/set_check_fax_transmission.htm", "ordner"}};
}

// Adds the entries a registrable book needs to the caller's extra ones. These four keys are
// assigned last and replace any equal keys in more. The folder name has to match the start of
// kBook.
std::map<std::string, std::string> withBook(const std::string &id, const std::string &bookName,
                                            std::map<std::string, std::string> more = {}) {
    more["CFBundleIdentifier"] = xmlString(id);
    more["CFBundleDevelopmentRegion"] = xmlString("en");
    more["CFBundleHelpBookName"] = xmlString(bookName);
    more["CFBundleHelpBookFolder"] = xmlString("VuruzoDoz.help");
    return more;
}

class HelpFunctions : public ::testing::Test {
protected:
    // Builds, opens and registers in one step. A failed opening is recorded and returns null
    // instead of ending the test, since an assertion cannot be used in a function that returns a
    // value.
    std::shared_ptr<Bundle> open(const std::string &name, const std::map<std::string, std::string> &info,
                                 std::map<std::string, std::string> resources = pages()) {
        auto bundle = Bundle::open(makeBundle(dir.path(), name, info, resources));
        EXPECT_TRUE(bundle) << name;
        if (bundle) RegisterHelpBook(bundle);
        return bundle;
    }

    TempDir dir;
    // Leaves the language unset for tests that do not choose one, so the user's own settings
    // cannot select a translation.
    ScopedLanguage language{std::nullopt};
    EventRecorder recorder;
};

// A null bundle must be tolerated, and a bundle whose folder has gone must not yield a page.
TEST_F(HelpFunctions, RegisterHelpBookNeedsABundleThatStillExists) {
    RegisterHelpBook(nullptr);
    auto bundle = Bundle::open(makeBundle(dir.path(), "Gone", withBook("com.example.gone", "Functions Gone"), pages()));
    ASSERT_TRUE(bundle);
    // Removed after opening, so the object is valid while its files are missing when the
    // registration runs.
    fs::remove_all(bundle->bundlePath());
    RegisterHelpBook(bundle);
    EXPECT_FALSE(vdz::help::pageFile("Functions Gone", "fax.htm"));

    // The counterpart: the same set-up with its folder in place does give a page, which ties the
    // failure above to the missing folder.
    auto kept = open("Kept", withBook("com.example.kept", "Functions Kept"));
    EXPECT_TRUE(vdz::help::pageFile("Functions Kept", "fax.htm"));
}

// The name used is the one for the current language: the same bundle opens "Functions Translated"
// with no language set and "Funktionen Hilfe" under "de".
TEST_F(HelpFunctions, GotoHelpPageOpensThePageOfTheLocalizedBookName) {
    auto plain = open("Plain", withBook("com.example.plain", "Functions Plain"));
    auto files = pages();
    files["de.lproj/InfoPlist.strings"] = "\"CFBundleHelpBookName\" = \"Funktionen Hilfe\";\n";
    auto translated = open("Translated", withBook("com.example.translated", "Functions Translated"), files);
    auto noName = open("NoName", {{"CFBundleIdentifier", xmlString("com.example.noname")},
                                  {"CFBundleHelpBookFolder", xmlString("VuruzoDoz.help")}});
    // The array holds the name of a book that is registered, so code that looked inside it would
    // open a page and fail the case.
    auto notText = open("NotText", {{"CFBundleIdentifier", xmlString("com.example.nottext")},
                                    {"CFBundleHelpBookName", "<array><string>Functions Plain</string></array>"},
                                    {"CFBundleHelpBookFolder", xmlString("VuruzoDoz.help")}});
    struct {
        const char *name;
        std::shared_ptr<Bundle> bundle;
        std::optional<std::string> language, page;
        std::vector<std::string> events;
    } cases[] = {
        {"Opens", plain, std::nullopt, "fax.htm", {"help Functions Plain: fax.htm"}},
        {"NoBundle", nullptr, std::nullopt, "fax.htm", {}},
        {"NoBookName", noName, std::nullopt, "fax.htm", {}},
        {"BookNameNotText", notText, std::nullopt, "fax.htm", {}},
        {"NoPage", plain, std::nullopt, std::nullopt, {}},
        {"Untranslated", translated, std::nullopt, "fax.htm", {"help Functions Translated: fax.htm"}},
        {"Translated", translated, "de", "fax.htm", {"help Funktionen Hilfe: fax.htm"}},
    };
    for (const auto &c : cases) {
        // Set anew for each case and ended with it, so a language does not leak into the next row.
        // It hides the fixture's member of the same name.
        ScopedEnv language("LANGUAGE", c.language);
        // Events accumulate in the recorder; without this, a row would also see the lines of
        // earlier rows.
        recorder.clear();
        GotoHelpPage(c.bundle, c.page, std::nullopt);
        EXPECT_EQ(recorder.events(), c.events) << c.name;
    }
}

// The folder named by the PPD attribute comes first and the folder argument is the fallback. With
// "ZVHelpFolder" the PPD says "Guide", so the event reads "Guide/" and the page, although
// "BrenloVuruzoDozHelp" was passed.
TEST_F(HelpFunctions, GotoHelpPage2_106TakesTheFolderFromThePPDOrTheDefault) {
    auto files = pages();
    files["de.lproj/InfoPlist.strings"] = "\"CFBundleHelpBookName\" = \"Funktionen Ordner\";\n";
    auto bundle = open("Folders", withBook("com.example.folders", "Functions Folders"), files);
    // This bundle has a book name only in its English strings, and it equals the name of the book
    // registered above. If translations counted here, a page would open; the expected result is no
    // event.
    auto localizedOnly = open("LocalizedOnly", {{"CFBundleIdentifier", xmlString("com.example.localizedonly")},
                                                {"CFBundleHelpBookFolder", xmlString("VuruzoDoz.help")}},
                              [] {
                                  auto f = pages();
                                  f["en.lproj/InfoPlist.strings"] = "\"CFBundleHelpBookName\" = \"Functions Folders\";\n";
                                  return f;
                              }());
    auto ppd = openPPDText(dir, ppdWith("*ZVHelpFolder: \"Guide\"\n*ZVEmptyFolder: \"\"\n"));
    ASSERT_TRUE(ppd);
    const std::string page = "set_check_fax_transmission.htm";
    // The row without an attribute name passes "Ordner", which shows that the fallback is the
    // caller's value and not a fixed folder. The row without a folder opens nothing, even though
    // the page also exists at the top of the book.
    struct {
        const char *name;
        ppd_file_t *ppd;
        std::optional<std::string> attribute;
        std::shared_ptr<Bundle> bundle;
        std::optional<std::string> folder, page, language;
        std::vector<std::string> events;
    } cases[] = {
        {"AttributeGivesTheFolder", ppd.get(), "ZVHelpFolder", bundle, "BrenloVuruzoDozHelp", page, std::nullopt,
         {"help Functions Folders: Guide/" + page}},
        {"EmptyAttributeName", ppd.get(), "", bundle, "BrenloVuruzoDozHelp", page, std::nullopt,
         {"help Functions Folders: BrenloVuruzoDozHelp/" + page}},
        {"NoAttributeName", ppd.get(), std::nullopt, bundle, "Ordner", page, std::nullopt,
         {"help Functions Folders: Ordner/" + page}},
        {"AttributeMissing", ppd.get(), "ZVNoSuchAttribute", bundle, "BrenloVuruzoDozHelp", page, std::nullopt,
         {"help Functions Folders: BrenloVuruzoDozHelp/" + page}},
        {"AttributeEmpty", ppd.get(), "ZVEmptyFolder", bundle, "BrenloVuruzoDozHelp", page, std::nullopt,
         {"help Functions Folders: BrenloVuruzoDozHelp/" + page}},
        {"NoPPD", nullptr, "ZVHelpFolder", bundle, "BrenloVuruzoDozHelp", page, std::nullopt,
         {"help Functions Folders: BrenloVuruzoDozHelp/" + page}},
        // The stored book name counts, not its translation.
        {"StoredName", ppd.get(), "", bundle, "BrenloVuruzoDozHelp", page, "de",
         {"help Functions Folders: BrenloVuruzoDozHelp/" + page}},
        {"OnlyATranslatedName", ppd.get(), "", localizedOnly, "BrenloVuruzoDozHelp", page, std::nullopt, {}},
        {"NoFolder", ppd.get(), "", bundle, std::nullopt, page, std::nullopt, {}},
        {"NoPage", ppd.get(), "ZVHelpFolder", bundle, "BrenloVuruzoDozHelp", std::nullopt, std::nullopt, {}},
        {"NoBundle", ppd.get(), "ZVHelpFolder", nullptr, "BrenloVuruzoDozHelp", page, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        ScopedEnv language("LANGUAGE", c.language);
        recorder.clear();
        GotoHelpPage2_106(c.ppd, c.attribute, c.bundle, c.folder, c.page, std::nullopt);
        EXPECT_EQ(recorder.events(), c.events) << c.name;
    }
}

// The attribute's value is a key, not the name itself: "ZVHelpBook" gives "ZVAltBookKey", and the
// information list turns that into "Functions Alt Book". When the attribute or the key is missing,
// the bundle's own book name is used.
TEST_F(HelpFunctions, GotoHelpPage2_105TakesTheBookNameFromThePPDOrTheInformationList) {
    // Books named by the information list values the cases pick.
    open("AltBook", withBook("com.example.alt", "Functions Alt Book"));
    open("IndirectBook", withBook("com.example.indirect", "Functions Indirect Book"));
    // The last key is present and points to a registered book, but it contains a character outside
    // ASCII. The expected event names "Functions Names", so such a key must be passed over in
    // favour of the bundle's own name.
    auto bundle = open("Names", withBook("com.example.names", "Functions Names",
                                         {{"ZVAltBookKey", xmlString("Functions Alt Book")},
                                          {"ZVListKey", "<array/>"},
                                          {"Z\xC3\xA9KeyAlt", xmlString("Functions Alt Book")}}));
    // The bundle's book name is looked up as a key as well: "Functions Indirect Key" leads to
    // "Functions Indirect Book". When no such key exists, as with "Functions Names", the name is
    // used as it stands.
    auto indirect = open("Indirect", withBook("com.example.indirectkey", "Functions Indirect Key",
                                              {{"Functions Indirect Key", xmlString("Functions Indirect Book")}}));
    // Finding a key with a value of the wrong type differs from not finding it: nothing opens, and
    // there is no return to the name itself. "ZVListBook" below checks the same for a key from the
    // PPD.
    auto indirectNotText = open("IndirectNotText", withBook("com.example.indirectnottext", "Functions Plain Key",
                                                            {{"Functions Plain Key", "<integer>7</integer>"}}));
    auto noName = open("NoName2105", {{"CFBundleIdentifier", xmlString("com.example.noname2105")}});
    // Each attribute leads to one outcome: a usable key, a key absent from the list, a key holding
    // an array, and a key outside ASCII.
    auto ppd = openPPDText(dir, ppdWith("*ZVHelpBook: \"ZVAltBookKey\"\n*ZVUnknownKey: \"ZVNotInList\"\n"
                                        "*ZVListBook: \"ZVListKey\"\n*ZVWideBook: \"Z\xC3\xA9KeyAlt\"\n"));
    ASSERT_TRUE(ppd);
    struct {
        const char *name;
        ppd_file_t *ppd;
        std::optional<std::string> attribute;
        std::shared_ptr<Bundle> bundle;
        std::vector<std::string> events;
    } cases[] = {
        {"AttributeNamesTheKey", ppd.get(), "ZVHelpBook", bundle, {"help Functions Alt Book: fax.htm"}},
        {"KeyNotInTheList", ppd.get(), "ZVUnknownKey", bundle, {"help Functions Names: fax.htm"}},
        {"ValueNotText", ppd.get(), "ZVListBook", bundle, {}},
        {"NotASCII", ppd.get(), "ZVWideBook", bundle, {"help Functions Names: fax.htm"}},
        {"NoAttribute", ppd.get(), "ZVMissing", bundle, {"help Functions Names: fax.htm"}},
        {"NoPPD", nullptr, "ZVHelpBook", bundle, {"help Functions Names: fax.htm"}},
        {"BookNameIsAKey", nullptr, std::nullopt, indirect, {"help Functions Indirect Book: fax.htm"}},
        {"BookNameKeyNotText", nullptr, std::nullopt, indirectNotText, {}},
        {"NoBookName", nullptr, std::nullopt, noName, {}},
        {"NoBundle", ppd.get(), "ZVHelpBook", nullptr, {}},
    };
    // The rows do not vary the language, so the fixture's unset one applies to each of them.
    for (const auto &c : cases) {
        recorder.clear();
        GotoHelpPage2_105(c.ppd, c.attribute, c.bundle, std::string("fax.htm"), std::nullopt);
        EXPECT_EQ(recorder.events(), c.events) << c.name;
    }
}

}  // namespace
