/*
 * Checks when a help book's registration is removed from the help viewer's preferences and when
 * the file must stay as it was. The builders assemble a property list from the inside out, each
 * handing its nodes to the next, and serialise() turns the finished tree into bytes and frees it.
 * The fixture points HOME at a temporary folder, writes the bytes there, runs the clean-up and
 * compares inode numbers to tell a replaced file from an untouched one. Captured log lines show
 * whether a case was silent or reported.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "common/UtilityService.h"
#include "platform/plist/Plist.h"
#include "platform/system/System.h"
#include "tests/support/TestSupport.h"

namespace {

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::UtilityService;
using vdz::test::ScopedEnv;
using vdz::test::TempDir;
namespace fs = std::filesystem;

const std::string kId = "com.brenlo.dvk.print.pde.tavrin4710c.vuruzodoz";
const std::string kOther = "com.example.other";

std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The returned node belongs to the caller until it is put into a container, which then owns it. It
// must not be freed separately after that.
plist_t record(const std::string &url) {
    plist_t r = plist_new_dict();
    plist_dict_set_item(r, "url", plist_new_string(url.c_str()));
    plist_dict_set_item(r, "name", plist_new_string("Book"));
    return r;
}

// Takes over the given nodes, so each may be passed once only. An empty vector gives an empty
// array, which the case without records uses.
plist_t records(std::vector<plist_t> items) {
    plist_t a = plist_new_array();
    for (plist_t item : items) plist_array_append_item(a, item);
    return a;
}

plist_t strings(const std::vector<std::string> &items) {
    plist_t a = plist_new_array();
    for (const auto &s : items) plist_array_append_item(a, plist_new_string(s.c_str()));
    return a;
}

// The help viewer's preferences as it keeps them: our registration (given), another book's,
// the order of registration and a setting of its own.
plist_t preferences(plist_t ourRecords, std::vector<std::string> order = {kId, kOther, kId}) {
    // The default order names our identifier twice, around the other book, so that removing one
    // entry can be told apart from removing both.
    plist_t root = plist_new_dict();
    plist_t books = plist_new_dict();
    // A null argument leaves our book out of the registered ones, while the order list still names
    // it. Any other node is stored as given, even one that is not an array.
    if (ourRecords) plist_dict_set_item(books, kId.c_str(), ourRecords);
    plist_dict_set_item(books, kOther.c_str(), records({record("file:///Library/Other.help/")}));
    plist_dict_set_item(root, "RegisteredBooks", books);
    plist_dict_set_item(root, "RegistrationOrder", strings(order));
    plist_dict_set_item(root, "WindowFrame", plist_new_string("10 10 640 480"));
    return root;
}

// Consumes the tree: root is freed here and must not be used afterwards. The string is built with
// an explicit length because the binary form may contain zero bytes.
std::string serialise(plist_t root, bool binary) {
    char *bytes = nullptr;
    uint32_t length = 0;
    if (binary) plist_to_bin(root, &bytes, &length);
    else plist_to_xml(root, &bytes, &length);
    std::string out(bytes, length);
    free(bytes);
    plist_free(root);
    return out;
}

// Holds one preferences file per test, in a home folder of its own. Tests write it with write()
// and judge the outcome with cleanUpReplaced().
class HelpCache : public ::testing::Test {
protected:
    // Creates the folders first, as the temporary home starts without them. The stream is a
    // temporary that closes at the end of its statement, so the bytes are in the file before the
    // clean-up reads it.
    fs::path write(const std::string &bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // Answers 0 when the file cannot be examined, so a file that vanishes also counts as changed.
    ino_t inode() const {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Runs the clean-up and answers whether the file was replaced, checking that an untouched
    // file kept every byte.
    bool cleanUpReplaced(const std::optional<std::string> &identifier = kId) {
        std::string before = fs::exists(file) ? readAll(file) : "";
        // Must be read before the clean-up runs. A new file moved over the old one has another
        // inode, as both exist at the same time. An edit in place keeps the number and is caught
        // by the byte comparison instead.
        ino_t was = inode();
        UtilityService::removeHelpCacheForBundleID(identifier);
        bool replaced = inode() != was;
        if (!replaced && fs::is_regular_file(file)) {
            EXPECT_EQ(readAll(file), before);
        }
        return replaced;
    }

    // The order of these members matters: home and file are initialised from dir, so dir has to be
    // declared first.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    fs::path file = dir.path() / "Library/Preferences/com.apple.help.plist";
    vdz::system::LogCapture log;
};

// The preferences() list in the old text form, as an older help viewer left it.
const std::string kOpenStepPreferences =
    "// written by hand\n"
    "{\n"
    "    RegisteredBooks = {\n"
    "        \"com.brenlo.dvk.print.pde.tavrin4710c.vuruzodoz\" = (\n"
    "            { url = \"file:///x/VuruzoDoz.plugin/Contents/Resources/en.lproj/VuruzoDoz.help/\"; name = Book; },\n"
    "            { url = \"file:///elsewhere/\"; name = Book; }\n"
    "        );\n"
    "        com.example.other = ( { url = \"file:///Library/Other.help/\"; name = Book; } );\n"
    "    };\n"
    "    /* the order of registration */\n"
    "    RegistrationOrder = (com.brenlo.dvk.print.pde.tavrin4710c.vuruzodoz, com.example.other,\n"
    "                         \"com.brenlo.dvk.print.pde.tavrin4710c.vuruzodoz\");\n"
    "    WindowFrame = \"10 10 640 480\";\n"
    "}\n";

// The forms in which the list is stored before the clean-up. serialise() writes the first two; the
// third comes from the literal above.
enum class Form { XML, Binary, OpenStep };

class HelpCacheFormats : public HelpCache, public ::testing::WithParamInterface<Form> {};

// The first record's URL contains "en.lproj", which is enough to drop the whole entry, including
// the second record without such a folder. In the order list only the first mention goes: ours,
// other, ours becomes other, ours. The other book and the window setting must survive.
TEST_P(HelpCacheFormats, RemovesALocalizedRegistrationAndItsFirstOrderEntry) {
    if (GetParam() == Form::OpenStep)
        write(kOpenStepPreferences);
    else
        write(serialise(preferences(records({record("file:///x/VuruzoDoz.plugin/Contents/Resources/en.lproj/VuruzoDoz.help/"),
                                             record("file:///elsewhere/")})),
                        GetParam() == Form::Binary));
    // Readable by others, as preferences usually are: the rewritten file stays so.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // An assertion, because the checks that follow describe the rewritten file and mean nothing if
    // it was not replaced.
    ASSERT_TRUE(cleanUpReplaced());
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    std::string text = readAll(file);
    // rfind with position 0 matches only at the very start. The result is XML whichever form was
    // read.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "not written as XML";
    auto document = vdz::plist::Document::parse(text);
    ASSERT_TRUE(document);
    plist_t books = vdz::plist::dictItem(document->root(), "RegisteredBooks");
    EXPECT_EQ(vdz::plist::dictItem(books, kId), nullptr);
    EXPECT_EQ(vdz::plist::stringValue(vdz::plist::dictItem(
                  plist_array_get_item(vdz::plist::dictItem(books, kOther), 0), "url")),
              "file:///Library/Other.help/");
    EXPECT_EQ(vdz::plist::stringArray(vdz::plist::dictItem(document->root(), "RegistrationOrder")),
              (std::vector<std::string>{kOther, kId}));
    EXPECT_EQ(vdz::plist::stringValue(vdz::plist::dictItem(document->root(), "WindowFrame")), "10 10 640 480");
    // Replaced whole: nothing but the file itself is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(log.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryForm, HelpCacheFormats, ::testing::Values(Form::XML, Form::Binary, Form::OpenStep),
                         [](const auto &info) {
                             // The names become part of the test names, so they have to be
                             // distinct and made of letters and digits.
                             return info.param == Form::XML ? "XML" : info.param == Form::Binary ? "Binary" : "OpenStep";
                         });

// A missing order list must neither stop the removal nor be created by it. The URL here is a plain
// path with "de.lproj", so neither a file scheme nor English is required.
TEST_F(HelpCache, WorksWithoutARegistrationOrder) {
    plist_t root = preferences(records({record("/a/de.lproj/b")}));
    plist_dict_remove_item(root, "RegistrationOrder");
    write(serialise(root, false));
    ASSERT_TRUE(cleanUpReplaced());
    auto document = vdz::plist::Document::readFile(file);
    ASSERT_TRUE(document);
    EXPECT_EQ(vdz::plist::dictItem(vdz::plist::dictItem(document->root(), "RegisteredBooks"), kId), nullptr);
    EXPECT_EQ(vdz::plist::dictItem(document->root(), "RegistrationOrder"), nullptr);
}

// Nearly every case is one step away from a list that would be changed, so each shows a single
// condition that stops the clean-up. Input that cannot be parsed is treated the same way: no
// change and no log line.
TEST_F(HelpCache, LeavesTheFileUntouchedUnlessTheRegistrationIsLocalized) {
    // Starts from a list that does qualify, applies one edit and returns XML. With an edit that
    // does nothing, the case depends on the identifier or on the later truncation alone.
    auto withRoot = [](auto edit) {
        plist_t root = preferences(records({record("/a/en.lproj/b")}));
        edit(root);
        return serialise(root, false);
    };
    // Only the first record counts: the cases with an unsuitable first URL still carry
    // "/a/en.lproj/" in the second one, and the file must stay.
    struct {
        const char *name;
        std::string bytes;
        std::optional<std::string> identifier;
    } cases[] = {
        {"UrlWithoutLproj", serialise(preferences(records({record("file:///x/VuruzoDoz.help/"), record("/a/en.lproj/")})), true), kId},
        {"UrlNotText", withRoot([](plist_t root) {
             plist_t first = plist_array_get_item(vdz::plist::dictItem(vdz::plist::dictItem(root, "RegisteredBooks"), kId), 0);
             plist_dict_set_item(first, "url", plist_new_uint(7));
         }), kId},
        {"FirstRecordWithoutUrl", serialise(preferences(records({plist_new_dict(), record("/a/en.lproj/")})), false), kId},
        {"NoRecords", serialise(preferences(records({})), false), kId},
        {"RecordsNotAList", serialise(preferences(record("/a/en.lproj/b")), false), kId},
        {"IdentifierNotRegistered", serialise(preferences(nullptr), false), kId},
        {"OtherIdentifier", withRoot([](plist_t) {}), std::string("com.example.unknown")},
        {"NoIdentifier", withRoot([](plist_t) {}), std::nullopt},
        {"NoRegisteredBooks", withRoot([](plist_t root) { plist_dict_remove_item(root, "RegisteredBooks"); }), kId},
        {"RegisteredBooksNotADictionary", withRoot([](plist_t root) {
             plist_dict_set_item(root, "RegisteredBooks", strings({kId}));
         }), kId},
        {"TopLevelList", serialise(strings({kId}), false), kId},
        {"NotAPropertyList", "RegisteredBooks = { en.lproj }", kId},
        {"TruncatedXML", withRoot([](plist_t) {}).substr(0, 200), kId},
        {"TruncatedBinary", serialise(preferences(records({record("/a/en.lproj/b")})), true).substr(0, 40), kId},
        {"Empty", "", kId},
    };
    for (const auto &c : cases) {
        // Each case overwrites the same path, so nothing carries over from the case before.
        write(c.bytes);
        EXPECT_FALSE(cleanUpReplaced(c.identifier)) << c.name;
    }
    EXPECT_TRUE(log.lines().empty());
}

// With no file the clean-up must not even create the Library folder. Then a folder is made under
// the file's own name, and it must remain, empty.
TEST_F(HelpCache, NoFileOrAFolderInItsPlaceChangesNothing) {
    UtilityService::removeHelpCacheForBundleID(kId);
    EXPECT_FALSE(fs::exists(dir.path() / "Library"));
    fs::create_directories(file);
    UtilityService::removeHelpCacheForBundleID(kId);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(file));
}

// The registration qualifies for removal, so the clean-up gets as far as producing the new XML and
// fails there. The old file has to stay whole, with one log line as the only trace.
TEST_F(HelpCache, ReportsAListWithoutAnXMLFormAndKeepsTheFile) {
    // A keyed-archive reference has no XML form; the binary form holds it.
    plist_t root = preferences(records({record("/a/en.lproj/b")}));
    plist_dict_set_item(root, "Archive", plist_new_uid(3));
    // Has to be written in binary, since the XML writer could not express the added reference here
    // either.
    write(serialise(root, true));
    EXPECT_FALSE(cleanUpReplaced());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Illegal Property List."}));
}

}  // namespace
