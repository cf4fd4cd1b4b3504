/*
 * Checks how a help book gets from a bundle's Info.plist to a page on the user's screen. Each test
 * builds plug-in bundles in a temporary folder and registers them, then asks for pages by book
 * name, through pageFile for the path alone or gotoPage for opening. The lookups take no bundle,
 * only a name, so registration has to come first and every test uses book names of its own.
 * Environment variables steer both the language choice and whether an opener is started. Shell
 * scripts put first on the PATH take the place of the desktop's opener and leave files behind as
 * proof of the call.
 */
#include <gtest/gtest.h>

#include "platform/help/HelpViewer.h"
#include "platform/system/System.h"
#include "tests/help/HelpFixtures.h"

namespace {

using namespace vdz::test;
namespace fs = std::filesystem;
namespace help = vdz::help;

// Ends in a slash because bookFiles() appends file names by plain string concatenation.
const std::string kBook = "VuruzoDoz.help/Contents/Resources/";

// One book in both of its forms: a help bundle with English and German pages, and a page of
// a localized folder outside it.
std::map<std::string, std::string> bookFiles() {
    return {{kBook + "en.lproj/fax.htm", "en fax"},
            {kBook + "de.lproj/fax.htm", "de fax"},
            {kBook + "en.lproj/Guide/page.htm", "en guide"},
            {kBook + "shared.css", "css"},
            {"fr.lproj/VuruzoDoz.help/fax.htm", "fr fax"},
            {"VuruzoDoz.help/readme.htm", "unlocalized"}};
}

// The values are ready XML elements, not bare text, so a case can also put an element of another
// type in place of a string. The folder is the one bookFiles() fills, which leaves only the name
// and the region to vary.
std::map<std::string, std::string> info(const std::string &bookName, const std::string &region = "en") {
    return {{"CFBundleIdentifier", xmlString("com.example.help." + bookName)},
            {"CFBundleDevelopmentRegion", xmlString(region)},
            {"CFBundleHelpBookName", xmlString(bookName)},
            {"CFBundleHelpBookFolder", xmlString("VuruzoDoz.help")}};
}

class HelpViewer : public ::testing::Test {
protected:
    TempDir dir;
    // Keeps the language settings of the machine that runs the tests from choosing between the
    // English and German pages.
    ScopedLanguage language{std::nullopt};
};

TEST_F(HelpViewer, RegistersOnlyABundleThatNamesItsBookAndFolder) {
    // The name doubles as the bundle's file name, so the cases lie side by side in one folder.
    // NameNotText has the key but an array as its value, which must count the same as having no
    // name. The last two rows have a usable name and a folder that points outside the bundle, once
    // by climbing and once by an absolute path.
    struct {
        const char *name;
        std::map<std::string, std::string> info;
        bool registers;
    } cases[] = {
        {"Complete", info("Viewer Complete"), true},
        {"NoName", {{"CFBundleHelpBookFolder", xmlString("VuruzoDoz.help")}}, false},
        {"EmptyName", {{"CFBundleHelpBookName", xmlString("")}, {"CFBundleHelpBookFolder", xmlString("VuruzoDoz.help")}}, false},
        {"NameNotText", {{"CFBundleHelpBookName", "<array/>"}, {"CFBundleHelpBookFolder", xmlString("VuruzoDoz.help")}}, false},
        {"NoFolder", {{"CFBundleHelpBookName", xmlString("Viewer NoFolder")}}, false},
        {"FolderClimbsOut", {{"CFBundleHelpBookName", xmlString("Viewer Climb")}, {"CFBundleHelpBookFolder", xmlString("../..")}}, false},
        {"FolderAbsolute", {{"CFBundleHelpBookName", xmlString("Viewer Absolute")}, {"CFBundleHelpBookFolder", xmlString("/usr/share")}}, false},
    };
    for (const auto &c : cases) {
        auto bundle = makeBundle(dir.path(), c.name, c.info, bookFiles());
        EXPECT_EQ(help::registerHelpBook(bundle), c.registers) << c.name;
    }
    // A bundle that does not exist and one whose property list cannot be read are both answered
    // with false.
    EXPECT_FALSE(help::registerHelpBook(dir.path() / "Missing.plugin"));
    fs::create_directories(dir.path() / "Broken.plugin/Contents");
    dir.write("Broken.plugin/Contents/Info.plist", "not a property list");
    EXPECT_FALSE(help::registerHelpBook(dir.path() / "Broken.plugin"));
    // A refused bundle must leave nothing behind: its book name, taken from the property list,
    // stays unknown to the lookup.
    EXPECT_FALSE(help::pageFile("Viewer Climb", "fax.htm"));
    EXPECT_FALSE(help::pageFile("Viewer NoFolder", "fax.htm"));
}

TEST_F(HelpViewer, FindsThePageForTheUsersLanguage) {
    // Both bundles hold the same files and differ in their development region. A language neither
    // has, such as "it", therefore ends at the English page in the first and at the German page in
    // the second.
    auto english = makeBundle(dir.path(), "English", info("Viewer Languages"), bookFiles());
    auto german = makeBundle(dir.path(), "German", info("Viewer German Region", "de"), bookFiles());
    ASSERT_TRUE(help::registerHelpBook(english));
    ASSERT_TRUE(help::registerHelpBook(german));
    // These are named after the bundles, not after the language of a page: en / "de.lproj/fax.htm"
    // is the German page of the English bundle.
    const fs::path en = english / "Contents/Resources" / kBook, de = german / "Contents/Resources" / kBook;
    // LANGUAGE may be a list, and a regional entry falls back to its plain language: "de_AT:en"
    // finds no de_AT folder, takes de.lproj and never gets to en. A LANG of "de_DE.UTF-8" leads to
    // the same page.
    struct {
        std::optional<std::string> language, lang;
        const char *book, *page;
        // Empty where no page may be found. Extra slashes and "." parts are tolerated, but ".." is
        // refused even when it would stay inside the book, as in "Guide/../fax.htm". A folder such
        // as "Guide" is no page either.
        std::optional<fs::path> file;
    } cases[] = {
        {std::nullopt, std::nullopt, "Viewer Languages", "fax.htm", en / "en.lproj/fax.htm"},
        {"de", std::nullopt, "Viewer Languages", "fax.htm", en / "de.lproj/fax.htm"},
        {"de_AT:en", std::nullopt, "Viewer Languages", "fax.htm", en / "de.lproj/fax.htm"},
        {std::nullopt, "de_DE.UTF-8", "Viewer Languages", "fax.htm", en / "de.lproj/fax.htm"},
        {"it", std::nullopt, "Viewer Languages", "fax.htm", en / "en.lproj/fax.htm"},
        {"it", std::nullopt, "Viewer German Region", "fax.htm", de / "de.lproj/fax.htm"},
        // A page only one language has, a page of the localized-folder form, untranslated pages.
        {"de", std::nullopt, "Viewer Languages", "Guide/page.htm", en / "en.lproj/Guide/page.htm"},
        {"fr", std::nullopt, "Viewer Languages", "fax.htm", english / "Contents/Resources/fr.lproj/VuruzoDoz.help/fax.htm"},
        {"de", std::nullopt, "Viewer Languages", "shared.css", en / "shared.css"},
        {std::nullopt, std::nullopt, "Viewer Languages", "readme.htm", english / "Contents/Resources/VuruzoDoz.help/readme.htm"},
        {std::nullopt, std::nullopt, "Viewer Languages", "/Guide//./page.htm", en / "en.lproj/Guide/page.htm"},
        {std::nullopt, std::nullopt, "Viewer Languages", "missing.htm", std::nullopt},
        {std::nullopt, std::nullopt, "Viewer Languages", "", std::nullopt},
        {std::nullopt, std::nullopt, "Viewer Languages", "Guide", std::nullopt},
        {std::nullopt, std::nullopt, "Viewer Languages", "../../../Info.plist", std::nullopt},
        {std::nullopt, std::nullopt, "Viewer Languages", "Guide/../fax.htm", std::nullopt},
        {std::nullopt, std::nullopt, "No Such Book", "fax.htm", std::nullopt},
    };
    for (const auto &c : cases) {
        // Both variables are set anew for each row and restored at its end, so no row sees the
        // language of the one before. An empty optional leaves the variable unset.
        ScopedEnv language("LANGUAGE", c.language), lang("LANG", c.lang);
        EXPECT_EQ(help::pageFile(c.book, c.page), c.file) << c.book << " " << c.page << " " << c.language.value_or("-");
    }
}

// One book can be asked for by the name in Info.plist and by each translated name in the
// InfoPlist.strings of a language folder, whatever language is in use.
TEST_F(HelpViewer, RegistersTheTranslatedNamesOfTheBook) {
    auto files = bookFiles();
    files["de.lproj/InfoPlist.strings"] = "\"CFBundleHelpBookName\" = \"Viewer Hilfe\";\n";
    // A strings file without the book name key must add no name, least of all the text of another
    // key.
    files["ja.lproj/InfoPlist.strings"] = "\"CFBundleName\" = \"other key only\";\n";
    auto bundle = makeBundle(dir.path(), "Translated", info("Viewer Translated"), files);
    ASSERT_TRUE(help::registerHelpBook(bundle));
    EXPECT_TRUE(help::pageFile("Viewer Translated", "fax.htm"));
    EXPECT_TRUE(help::pageFile("Viewer Hilfe", "fax.htm"));
    EXPECT_FALSE(help::pageFile("other key only", "fax.htm"));
}

TEST_F(HelpViewer, RecordsTheOpenedPageAndOpensNothingWithoutADisplay) {
    auto bundle = makeBundle(dir.path(), "Events", info("Viewer Events"), bookFiles());
    ASSERT_TRUE(help::registerHelpBook(bundle));
    EventRecorder recorder;
    // The anchor shows up in the recorded event behind a "#", giving "Guide/page.htm#step2".
    auto shown = help::gotoPage("Viewer Events", "Guide/page.htm", "step2");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->file, bundle / "Contents/Resources" / kBook / "en.lproj/Guide/page.htm");
    // Without a display the page is still found and recorded, so the result is there and only this
    // flag tells that no opener was started.
    EXPECT_FALSE(shown->handedToOpener);
    // No anchor and an empty anchor are the same thing: neither leaves a "#" in the event.
    EXPECT_TRUE(help::gotoPage("Viewer Events", "fax.htm", std::nullopt));
    EXPECT_TRUE(help::gotoPage("Viewer Events", "fax.htm", ""));
    // A missing page, no page name, no book name and an unknown book each give no result and
    // record no event, so the seven calls leave three events.
    EXPECT_FALSE(help::gotoPage("Viewer Events", "missing.htm", std::nullopt));
    EXPECT_FALSE(help::gotoPage("Viewer Events", std::nullopt, std::nullopt));
    EXPECT_FALSE(help::gotoPage(std::nullopt, "fax.htm", std::nullopt));
    EXPECT_FALSE(help::gotoPage("No Such Book", "fax.htm", std::nullopt));
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"help Viewer Events: Guide/page.htm#step2",
                                                           "help Viewer Events: fax.htm", "help Viewer Events: fax.htm"}));
}

TEST_F(HelpViewer, HandsThePageToTheDesktopsOpenerAsOneArgument) {
    // The bundle lies in a folder whose name a shell would run a command from.
    const fs::path odd = dir.path() / "a b $(touch pwned) 100%";
    fs::create_directories(odd);
    auto bundle = makeBundle(odd, "Opener", info("Viewer Opener"), bookFiles());
    ASSERT_TRUE(help::registerHelpBook(bundle));
    // A stand-in for xdg-open that writes down how it was called.
    auto opener = dir.write("bin/xdg-open", "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > \"" +
                                                 (dir.path() / "opened.part").string() + "\" && mv \"" +
                                                 (dir.path() / "opened.part").string() + "\" \"" +
                                                 (dir.path() / "opened").string() + "\"\n");
    // The script must be executable, or it could not be started by its name through the PATH.
    fs::permissions(opener, fs::perms::owner_all);
    ScopedEnv path("PATH", (dir.path() / "bin").string() + ":" + std::getenv("PATH"));
    ScopedEnv display("DISPLAY", ":97");

    auto shown = help::gotoPage("Viewer Opener", "Guide/page.htm", "part two");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->handedToOpener);
    auto record = waitForFile(dir.path() / "opened");
    ASSERT_TRUE(record) << "the opener never ran";
    const std::string url = help::pageURL(shown->file, "part two");
    // The script writes the argument count first and then each argument on its own line. The
    // leading 1 proves that the spaces in the folder name and in the anchor did not split the
    // address.
    EXPECT_EQ(*record, "1\n" + url + "\n");
    // Searching backwards from position 0 is a test for a prefix. In the address a space becomes
    // %20, "$" %24, the parentheses %28 and %29, and "%" itself %25.
    EXPECT_EQ(url.rfind("file://" + dir.path().string() + "/a%20b%20%24%28touch%20pwned%29%20100%25/Opener.plugin/", 0), 0u)
        << url;
    EXPECT_TRUE(url.ends_with("/en.lproj/Guide/page.htm#part%20two")) << url;
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists(odd / "pwned"));
}

TEST_F(HelpViewer, AWaylandSessionCountsAsADisplay) {
    auto bundle = makeBundle(dir.path(), "Wayland", info("Viewer Wayland"), bookFiles());
    ASSERT_TRUE(help::registerHelpBook(bundle));
    // An empty file is enough here, since the test asks only whether the opener ran and not how it
    // was called.
    auto opener = dir.write("bin/xdg-open", "#!/bin/sh\n: > \"" + (dir.path() / "opened").string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    ScopedEnv path("PATH", (dir.path() / "bin").string() + ":" + std::getenv("PATH"));
    {
        // A DISPLAY that is set but empty counts as no display.
        ScopedEnv emptyDisplay("DISPLAY", "");
        auto shown = help::gotoPage("Viewer Wayland", "fax.htm", std::nullopt);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->handedToOpener);
    }
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    auto shown = help::gotoPage("Viewer Wayland", "fax.htm", std::nullopt);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->handedToOpener);
    EXPECT_TRUE(waitForFile(dir.path() / "opened"));
}

// The log lines once `count` have come; fewer only if a minute passed, which only an opener
// that never ended explains.
std::vector<std::string> waitForLogLines(const vdz::system::LogCapture &log, size_t count) {
    for (int i = 0; i < 6000 && log.lines().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return log.lines();
}

// A desktop without a browser: the opener complains at length and fails. The host's output
// gets none of it; the log gets one line naming the page.
TEST_F(HelpViewer, APageThatDoesNotOpenIsOneLogLineAndNothingElse) {
    auto bundle = makeBundle(dir.path(), "Failing", info("Viewer Failing"), bookFiles());
    ASSERT_TRUE(help::registerHelpBook(bundle));
    // With a display set, gotoPage goes on to the opener instead of stopping after the lookup.
    ScopedEnv display("DISPLAY", ":97");
    const fs::path page = bundle / "Contents/Resources" / kBook / "en.lproj/fax.htm";
    // The expected line tells the three ways to fail apart: an exit status, a signal (the script
    // kills its own process, $$) and a program that could not be started. The first script writes
    // 16 lines to each output stream, none of which may come through.
    struct Case {
        const char *name;
        std::optional<std::string> opener;  // none: no xdg-open on the PATH at all
        std::string line;
    } cases[] = {
        {"FailingOpener",
         "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do echo \"xdg-open: no method available $i\" >&2; "
         "echo \"also on standard output $i\"; done\nexit 3\n",
         "Help page " + page.string() + " did not open: xdg-open exited with status 3"},
        {"KilledOpener", "#!/bin/sh\necho dying >&2\nkill -9 $$\n",
         "Help page " + page.string() + " did not open: xdg-open ended by signal 9"},
        {"NoOpener", std::nullopt,
         "Help page " + page.string() + " did not open: cannot start xdg-open: No such file or directory"},
    };
    for (const auto &c : cases) {
        // A folder for each case keeps the script of an earlier case out of reach.
        const fs::path bin = dir.path() / c.name;
        fs::create_directories(bin);
        if (c.opener) fs::permissions(dir.write(std::string(c.name) + "/xdg-open", *c.opener), fs::perms::owner_all);
        // The PATH is this folder alone, so NoOpener cannot find an installed xdg-open. The
        // scripts still run because they name /bin/sh in full and use only commands built into the
        // shell.
        ScopedEnv path("PATH", bin.string());
        vdz::system::LogCapture log;
        std::vector<std::string> lines;
        // The wait for the log line happens inside the capture, so that what the opener writes
        // after gotoPage has returned is caught too.
        std::string err = captureStderr([&] {
            auto shown = help::gotoPage("Viewer Failing", "fax.htm", std::nullopt);
            // In a lambda this leaves only the lambda. The checks below still run, and then see no
            // lines.
            ASSERT_TRUE(shown) << c.name;
            // A program that cannot be started is known at once, so the page is reported as not
            // handed over. One that starts and fails later was handed over.
            EXPECT_EQ(shown->handedToOpener, c.opener.has_value()) << c.name;
            lines = waitForLogLines(log, 1);
        });
        EXPECT_EQ(err, "") << c.name;
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.name;
    }
}

}  // namespace
