// Bundles: information list, executable, languages and strings tables, layouts.
#include <gtest/gtest.h>

#include "platform/bundle/Bundle.h"
#include "platform/plist/Plist.h"
#include "tests/support/TestSupport.h"

using vdz::bundle::Bundle;
using vdz::test::TempDir;

namespace {

// English is the development region, the language used when none of the user's languages has a
// folder. The help book name stands here and also in the French InfoPlist table, so a test can
// tell which of the two answered.
const char *kInfo =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>com.example.bundletest</string>"
    "<key>CFBundleExecutable</key><string>Thing</string>"
    "<key>CFBundleDevelopmentRegion</key><string>en</string>"
    "<key>CFBundleHelpBookName</key><string>Thing Help</string>"
    "</dict></plist>";

// The two languages differ on purpose: "Only" exists in English alone, and InfoPlist.strings in
// French alone. The caller has to keep the TempDir while it uses the bundle, because strings
// tables are still read from the folder after opening.
std::shared_ptr<Bundle> makeBundle(const TempDir &dir) {
    dir.write("Thing.plugin/Contents/Info.plist", kInfo);
    dir.write("Thing.plugin/Contents/Resources/en.lproj/Localizable.strings", "\"Hello\" = \"Hello!\";\n\"Only\" = \"English\";\n");
    dir.write("Thing.plugin/Contents/Resources/fr.lproj/Localizable.strings", "\"Hello\" = \"Bonjour\";\n");
    dir.write("Thing.plugin/Contents/Resources/fr.lproj/InfoPlist.strings", "\"CFBundleHelpBookName\" = \"Aide\";\n");
    dir.write("Thing.plugin/Contents/Resources/Layouts/Main.json", "{}");
    std::string error;
    auto bundle = Bundle::open(dir.path() / "Thing.plugin", &error);
    EXPECT_TRUE(bundle) << error;
    return bundle;
}

}  // namespace

TEST(Bundle, InformationListExecutableAndIdentity) {
    TempDir dir;
    auto bundle = makeBundle(dir);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.bundletest");
    // The path is put together from the bundle folder, "Contents/Linux" and the CFBundleExecutable
    // value. makeBundle() writes no such file, so the path is given without the file being there.
    EXPECT_EQ(bundle->executablePath(), dir.path() / "Thing.plugin/Contents/Linux/Thing");
    // The look-up must give back the very object that was opened, not a second one for the same
    // folder, since shared pointers compare by address.
    EXPECT_EQ(Bundle::bundleWithIdentifier("com.example.bundletest"), bundle);
    EXPECT_EQ(Bundle::bundleWithIdentifier("com.example.none"), nullptr);
    EXPECT_EQ(vdz::plist::stringValue(bundle->objectForInfoDictionaryKey("CFBundleHelpBookName")), "Thing Help");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), nullptr);
    EXPECT_EQ(bundle->layoutData("Main"), "{}");
    // A name that climbs out of the Layouts folder and a name without a file both give no value,
    // which differs from a layout that is there but empty.
    EXPECT_EQ(bundle->layoutData("../Info"), std::nullopt);
    EXPECT_EQ(bundle->layoutData("Nothing"), std::nullopt);
}

TEST(Bundle, LanguagesAndTables) {
    TempDir dir;
    auto bundle = makeBundle(dir);
    {
        // There is no fr_CA folder, but the plain language fr has one, so French is chosen. German
        // has no folder in this bundle, and the C locale in LANG adds no language.
        vdz::test::ScopedEnv language("LANGUAGE", "fr_CA:de");
        vdz::test::ScopedEnv lang("LANG", "C.UTF-8");
        EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"fr", "en"}));
        EXPECT_EQ(bundle->localizedStringForKey_value_table("Hello", std::nullopt, std::nullopt), "Bonjour");
        // The user's language has the table, so it alone answers: a key it lacks is not taken
        // from the development region's copy.
        EXPECT_EQ(bundle->localizedStringForKey_value_table("Only", std::nullopt, std::nullopt), "Only");
        EXPECT_EQ(bundle->localizedInfoString("CFBundleHelpBookName"), "Aide");
    }
    bundle->setPreferredLanguages({"en"});
    // English has no InfoPlist table, so the value comes from the information list itself.
    EXPECT_EQ(bundle->localizedInfoString("CFBundleHelpBookName"), "Thing Help");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Missing", std::nullopt, std::nullopt), "Missing");
    // For a missing key the caller's fallback is the answer, and without one the key itself is.
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Missing", "Fallback", std::nullopt), "Fallback");
    // An empty fallback counts as none, so the key comes back and not an empty text.
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Missing", "", std::nullopt), "Missing");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Hello", std::nullopt, "NoSuchTable"), "Hello");
    // This path would lead to the English table, where "Hello" is "Hello!". Getting the bare key
    // back shows that a table name with a path in it is not followed.
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Hello", std::nullopt, "../en.lproj/Localizable"), "Hello");
}

// One localization is chosen, the first of the user's languages that the bundle has (else the
// development region), and only its tables answer; other languages are never mixed in.
TEST(Bundle, EachTableComesFromTheFirstLocalizationThatHasIt) {
    TempDir dir;
    auto bundle = makeBundle(dir);
    // These files, and the whole German folder, are added after the bundle was opened. The cases
    // below still find them, so folders and tables must not be fixed at opening time.
    dir.write("Thing.plugin/Contents/Resources/en.lproj/Model7.strings",
              "\"Cover\" = \"Cover Sheet\";\n\"Title\" = \"Thing 7\";\n");
    dir.write("Thing.plugin/Contents/Resources/fr.lproj/Model7.strings", "\"Title\" = \"Chose 7\";\n");
    dir.write("Thing.plugin/Contents/Resources/en.lproj/Model8.strings", "\"Title\" = \"Thing 8\";\n");
    dir.write("Thing.plugin/Contents/Resources/de.lproj/Localizable.strings", "\"Hello\" = \"Hallo\";\n");
    struct Case {
        std::vector<std::string> languages;
        std::string key, table, expected;
    } cases[] = {
        {{"fr"}, "Title", "Model7", "Chose 7"},
        {{"fr"}, "Cover", "Model7", "Cover"},       // French has the table but not the key
        {{"fr"}, "Title", "Model8", "Title"},       // French lacks the table: not the English one
        {{"de", "fr"}, "Title", "Model7", "Title"},    // German is chosen and lacks the table
        {{"de", "fr"}, "Hello", "Localizable", "Hallo"},
        {{"it", "fr"}, "Title", "Model7", "Chose 7"},  // no folder for Italian: French is chosen
        {{"de", "fr"}, "Only", "Localizable", "Only"},
        {{"ja"}, "Cover", "Model7", "Cover Sheet"},  // no folder for the user's language
    };
    // All cases share one bundle, so a table or language kept from an earlier case would show up
    // here as a wrong text.
    for (const auto &c : cases) {
        bundle->setPreferredLanguages(c.languages);
        EXPECT_EQ(bundle->localizedStringForKey_value_table(c.key, std::nullopt, c.table), c.expected)
            << c.languages.front() << " " << c.table << " " << c.key;
    }
    // The German folder holds only Localizable, so the information list answers. The French "Aide"
    // must not be taken in its place.
    bundle->setPreferredLanguages({"de"});
    EXPECT_EQ(bundle->localizedInfoString("CFBundleHelpBookName"), "Thing Help") << "no InfoPlist table in German";
}

// Opening fails with a null pointer and a text in error for a folder that is missing or a list
// that is cut off. A list that parses but has an array at the top, not a dictionary, is refused
// too.
TEST(Bundle, FoldersThatAreNoBundles) {
    TempDir dir;
    std::string error;
    EXPECT_EQ(Bundle::open(dir.path() / "none", &error), nullptr);
    EXPECT_EQ(error, "not a bundle folder");
    dir.write("Bad.plugin/Contents/Info.plist", "<plist><dict><key>a</key>");
    EXPECT_EQ(Bundle::open(dir.path() / "Bad.plugin", &error), nullptr);
    // Only the start of the message is fixed, which leaves room for details after it.
    EXPECT_EQ(error.rfind("information list does not parse", 0), 0u) << error;
    dir.write("Array.plugin/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    EXPECT_EQ(Bundle::open(dir.path() / "Array.plugin", &error), nullptr);
}

// The one language choice of the plug-in, the host and its printer description: the LANGUAGE
// list, then the first of LC_ALL, LC_MESSAGES and LANG that is set; the C locale names none.
TEST(Bundle, TheUsersLanguagesFollowTheDesktopRule) {
    using Env = std::optional<std::string>;
    // An empty optional stands for a variable that is not set, and "" for one that is set but
    // empty; both are passed over. Each name is cut down and followed by its plain language, so
    // "de_DE.UTF-8@euro" gives de_DE and then de. In "xx:de::" the empty entries are dropped.
    // LC_ALL=C hides a German LANG, but it does not switch off a LANGUAGE list.
    struct Case {
        Env language, all, messages, lang;
        std::vector<std::string> expected;
    } cases[] = {
        {"de:en", {}, {}, {}, {"de", "en"}},
        {"", {}, {}, "de_DE.UTF-8", {"de_DE", "de"}},
        {{}, {}, {}, "de_DE.UTF-8@euro", {"de_DE", "de"}},
        {"fr_CA:de", {}, {}, "en_US.UTF-8", {"fr_CA", "fr", "de", "en_US", "en"}},
        {"xx:de::", {}, {}, {}, {"xx", "de"}},
        {{}, "C", {}, "de_DE.UTF-8", {}},
        {{}, "C.UTF-8", "de_DE", "de_DE", {}},
        {{}, "POSIX", {}, {}, {}},
        {{}, {}, "de_AT.UTF-8", "en_US.UTF-8", {"de_AT", "de"}},
        {{}, "", "", "de_CH", {"de_CH", "de"}},
        {"de", "C", {}, {}, {"de"}},
        {{}, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        // All four variables are controlled in every case, so nothing from the machine's own
        // environment can change the result.
        vdz::test::ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages),
            lang("LANG", c.lang);
        EXPECT_EQ(Bundle::userPreferredLanguages(), c.expected)
            << c.language.value_or("-") << " " << c.all.value_or("-") << " " << c.messages.value_or("-") << " "
            << c.lang.value_or("-");
    }
}
