/*
 * Checks how a desktop entry becomes an argument list and how its file is found by id. The reading
 * goes in stages, each tested by itself and then together: the general escapes of a value are
 * undone, the Exec text is split by its quoting rules, and the field codes are expanded in the
 * pieces. Two tables of cases drive the splitting and the expansion. The lookup tests point HOME
 * and the XDG variables into a temporary folder, so that installed applications play no part.
 */
#include <gtest/gtest.h>

#include "platform/launch/DesktopEntry.h"
#include "tests/support/TestSupport.h"

namespace {

using vdz::launch::DesktopEntry;
using vdz::test::ScopedEnv;
using vdz::test::TempDir;
namespace fs = std::filesystem;

struct SplitCase {
    // The text as it is after the general escapes, since splitExec undoes only the escapes of the
    // quoting rules.
    const char *exec;
    std::vector<std::string> args;  // empty with `ok` false: malformed
    bool ok;
};

// googletest finds this by its name and uses it to show a case; without it the output would be the
// raw bytes of the struct.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << '[' << c.exec << ']'; }

class SplitExec : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitExec, FollowsTheQuotingRules) {
    const auto &c = GetParam();
    std::string error;
    auto args = vdz::launch::splitExec(c.exec, &error);
    if (!c.ok) {
        EXPECT_FALSE(args.has_value()) << c.exec;
        // A refusal has to come with a reason.
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(args.has_value()) << c.exec << ": " << error;
    std::vector<std::string> texts;
    for (const auto &a : *args) texts.push_back(a.text);
    EXPECT_EQ(texts, c.args) << c.exec;
}

// Quotes must enclose a whole argument, so half"quoted" and "quoted"tail are refused. Inside them
// a backslash may stand before a quote, a backtick, a dollar sign or a backslash, and \q is
// refused. Characters special to a shell, such as ; and |, are plain text inside quotes and an
// error outside; "$" and the backtick need their backslash even inside. An empty text is a valid
// empty list at this stage, and only commandLine refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitExec,
    ::testing::Values(
        SplitCase{"editor", {"editor"}, true},
        SplitCase{"editor --new-window  --geometry=80x24", {"editor", "--new-window", "--geometry=80x24"}, true},
        SplitCase{"editor\t-a \t -b", {"editor", "-a", "-b"}, true},
        SplitCase{"\"/opt/My Editor/bin/editor\" -x", {"/opt/My Editor/bin/editor", "-x"}, true},
        SplitCase{"editor \"say \\\"hi\\\"\"", {"editor", "say \"hi\""}, true},
        SplitCase{"editor \"\\$HOME \\`id\\`\"", {"editor", "$HOME `id`"}, true},
        SplitCase{"editor \"back\\\\slash\"", {"editor", "back\\slash"}, true},
        SplitCase{"editor \"\" last", {"editor", "", "last"}, true},
        SplitCase{"editor \"a;b|c&d>e<f*g?h#i(j)~k'l\"", {"editor", "a;b|c&d>e<f*g?h#i(j)~k'l"}, true},
        SplitCase{"", {}, true},
        SplitCase{"editor \"never closed", {}, false},
        SplitCase{"editor half\"quoted\"", {}, false},
        SplitCase{"editor \"quoted\"tail", {}, false},
        SplitCase{"editor $HOME", {}, false},
        SplitCase{"editor a|b", {}, false},
        SplitCase{"editor ;reboot", {}, false},
        SplitCase{"editor 'single'", {}, false},
        SplitCase{"editor ~/file", {}, false},
        SplitCase{"editor *.txt", {}, false},
        SplitCase{"editor `id`", {}, false},
        SplitCase{"editor $(id)", {}, false},
        SplitCase{"editor a\\ b", {}, false},
        SplitCase{"editor \"$HOME\"", {}, false},
        SplitCase{"editor \"`id`\"", {}, false},
        SplitCase{"editor \"\\q\"", {}, false},
        SplitCase{"editor \"trailing\\\"", {}, false}));

TEST(DesktopEntryValues, GeneralEscapesComeBeforeTheQuotingRules) {
    struct {
        // An escape the first stage does not know keeps its backslash, as in keep\$this, so that
        // the quoting rules can still see it. A lone backslash at the end stays too.
        const char *raw, *value;
    } cases[] = {
        {"a\\sb", "a b"}, {"line\\nnext", "line\nnext"}, {"t\\tr\\r", "t\tr\r"}, {"one\\\\two", "one\\two"},
        {"keep\\$this", "keep\\$this"}, {"end\\", "end\\"}, {"\\\\\\\\", "\\\\"},
    };
    for (const auto &c : cases) EXPECT_EQ(vdz::launch::unescapeValue(c.raw), c.value) << c.raw;

    // Four backslashes in the file are one backslash in a quoted argument.
    auto entry = DesktopEntry::parse("[Desktop Entry]\nExec=editor \"a\\\\\\\\b\" \"\\\\$x\"\n");
    ASSERT_TRUE(entry);
    auto argv = entry->commandLine();
    ASSERT_TRUE(argv);
    // Both stages are at work here. The first turns four backslashes into two and the second turns
    // those into one. In the other argument \\$x becomes \$x and then $x; with the stages swapped,
    // the result would differ.
    EXPECT_EQ(*argv, (std::vector<std::string>{"editor", "a\\b", "$x"}));
}

TEST(DesktopEntryFile, ReadsOnlyTheDesktopEntryGroup) {
    // The sample mixes what real files contain: a byte order mark, both kinds of line ending,
    // spaces around the equals sign, comments, a line that is no entry, and repeated keys and
    // groups.
    auto entry = DesktopEntry::parse("\xEF\xBB\xBF# comment\r\n"
                                     "[Desktop Entry]\r\n"
                                     "Type = Application\r\n"
                                     "Name=Editor\n"
                                     "Name[de]=Bearbeiter\n"
                                     "  # indented comment\n"
                                     "Exec=first\n"
                                     "Exec=second\n"
                                     "not a key value line\n"
                                     "Hidden=True\n"
                                     "NoDisplay=true\n"
                                     "[Desktop Action New]\n"
                                     "Exec=action\n"
                                     "Icon=action-icon\n"
                                     "[Desktop Entry]\n"
                                     "Icon=duplicate-group\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->stringValue("Type"), "Application");
    EXPECT_EQ(entry->stringValue("Name"), "Editor");
    // A translated key is asked for by its full name; the plain key does not pick a language.
    EXPECT_EQ(entry->stringValue("Name[de]"), "Bearbeiter");
    // Of a repeated key the first one counts.
    EXPECT_EQ(entry->stringValue("Exec"), "first");
    // Icon stands only in the action group and in the second group named Desktop Entry, and
    // neither may be read.
    EXPECT_EQ(entry->stringValue("Icon"), std::nullopt);
    EXPECT_FALSE(entry->booleanValue("Hidden"));  // only "true" is true
    EXPECT_TRUE(entry->booleanValue("NoDisplay"));
    EXPECT_FALSE(entry->booleanValue("Terminal"));

    std::string error;
    // A file without the main group is refused, even if another group has an Exec line.
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Action New]\nExec=x\n", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(DesktopEntry::parse(""));
}

struct CommandCase {
    const char *extra;  // lines after [Desktop Entry]
    std::vector<std::string> argv;
    bool ok;
};

void PrintTo(const CommandCase &c, std::ostream *os) { *os << '[' << c.extra << ']'; }

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, ExpandsFieldCodesForALaunchWithoutFiles) {
    const auto &c = GetParam();
    TempDir dir;
    auto file = dir.write("e.desktop", std::string("[Desktop Entry]\nType=Application\n") + c.extra);
    // Read from disk and not parsed from text, because %k expands to the path of the file.
    auto entry = DesktopEntry::readFile(file);
    ASSERT_TRUE(entry);
    std::string error;
    auto argv = entry->commandLine(&error);
    if (!c.ok) {
        EXPECT_FALSE(argv) << c.extra;
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(argv) << c.extra << ": " << error;
    std::vector<std::string> expected;
    for (const auto &a : c.argv) expected.push_back(a == "<file>" ? file.string() : a);
    EXPECT_EQ(*argv, expected) << c.extra;
}

// A code for files or addresses that stands alone vanishes with its argument, while --open=%u
// leaves "--open=". %i becomes two arguments if there is an icon and none otherwise. The name for
// %c stays one argument despite its space, because splitting comes before expansion. An unknown
// code, a single % at the end and a command without a program name are errors; Exec=%f is one of
// the last kind, as nothing is left of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandCase{"Exec=editor %f\n", {"editor"}, true},
        CommandCase{"Exec=editor %U --new\n", {"editor", "--new"}, true},
        CommandCase{"Exec=editor %F %u %d %D %n %N %v %m\n", {"editor"}, true},
        CommandCase{"Exec=editor --open=%u\n", {"editor", "--open="}, true},
        CommandCase{"Icon=book\nExec=editor %i\n", {"editor", "--icon", "book"}, true},
        CommandCase{"Exec=editor %i\n", {"editor"}, true},
        CommandCase{"Name=Address Book\nExec=editor --title %c\n", {"editor", "--title", "Address Book"}, true},
        CommandCase{"Exec=editor --entry %k\n", {"editor", "--entry", "<file>"}, true},
        CommandCase{"Exec=editor 100%%\n", {"editor", "100%"}, true},
        CommandCase{"Exec=\"/opt/Address Book/editor\" \"%%done\"\n", {"/opt/Address Book/editor", "%done"}, true},
        CommandCase{"Exec=editor %z\n", {}, false},
        CommandCase{"Exec=editor 50%\n", {}, false},
        CommandCase{"Exec=%f\n", {}, false},
        CommandCase{"Exec=\"\" arg\n", {}, false},
        CommandCase{"Exec=\n", {}, false},
        CommandCase{"Name=No command\n", {}, false},
        CommandCase{"Exec=editor \"unclosed\n", {}, false}));

class DesktopFileLookup : public ::testing::Test {
protected:
    // Must stay the first member: the variables below are built from its path, and they are
    // restored before the folder is removed.
    TempDir dir;
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir.path() / "data").string()};
    // The relative folder in the middle is there to be skipped.
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir.path() / "sys1").string() + ":relative/share:" + (dir.path() / "sys2").string()};
    fs::path entry(const std::string &relative) { return dir.write(relative, "[Desktop Entry]\nType=Application\nExec=x\n"); }
};

TEST_F(DesktopFileLookup, SearchesTheFoldersInOrderOfImportance) {
    auto folders = vdz::launch::applicationFolders();
    // The folders are listed before the test has put a file in any of them. The user's own folder
    // comes first, then the system folders in the order of the variable.
    EXPECT_EQ(folders, (std::vector<fs::path>{dir.path() / "data/applications", dir.path() / "sys1/applications",
                                              dir.path() / "sys2/applications"}));

    // The files are added from the least to the most important folder, so each lookup has to
    // change its answer. In the opposite order the first file would win every time and the later
    // checks would show nothing.
    auto low = entry("sys2/applications/org.example.Editor.desktop");
    EXPECT_EQ(vdz::launch::findDesktopFile("org.example.Editor.desktop"), low);
    auto middle = entry("sys1/applications/org.example.Editor.desktop");
    EXPECT_EQ(vdz::launch::findDesktopFile("org.example.Editor.desktop"), middle);
    auto top = entry("data/applications/org.example.Editor.desktop");
    EXPECT_EQ(vdz::launch::findDesktopFile("org.example.Editor.desktop"), top);
}

TEST_F(DesktopFileLookup, DefaultsWhenTheVariablesAreUnsetOrRelative) {
    {
        // Replaces the fixture's value until the block ends.
        ScopedEnv unsetHome("XDG_DATA_HOME", std::nullopt);
        ScopedEnv unsetDirs("XDG_DATA_DIRS", std::nullopt);
        EXPECT_EQ(vdz::launch::applicationFolders(),
                  (std::vector<fs::path>{dir.path() / "home/.local/share/applications", "/usr/local/share/applications",
                                         "/usr/share/applications"}));
    }
    // A relative path is treated like an unset variable, so the folder under HOME is used again.
    ScopedEnv relativeHome("XDG_DATA_HOME", "data");
    EXPECT_EQ(vdz::launch::applicationFolders().front(), dir.path() / "home/.local/share/applications");
}

TEST_F(DesktopFileLookup, DashesOfTheIdMayBeSubFolders) {
    // Only some of the dashes stand for folders: the first two become slashes and the one in
    // address-book stays.
    auto nested = entry("sys1/applications/vendor/office/address-book.desktop");
    EXPECT_EQ(vdz::launch::findDesktopFile("vendor-office-address-book.desktop"), nested);
    // The id as one file name wins over the sub-folder reading in the same folder.
    auto flat = entry("sys1/applications/vendor-office-address-book.desktop");
    EXPECT_EQ(vdz::launch::findDesktopFile("vendor-office-address-book.desktop"), flat);
}

TEST_F(DesktopFileLookup, RefusesIdsThatAreNotPlainNames) {
    entry("data/applications/org.example.Editor.desktop");
    // This file lies exactly where "../org.example.Editor.desktop" leads from the applications
    // folder, so that id is refused for its form and not because nothing is there.
    entry("data/org.example.Editor.desktop");
    for (const char *id : {"", ".desktop", "org.example.Editor", "../org.example.Editor.desktop",
                           "applications/org.example.Editor.desktop", "/etc/org.example.Editor.desktop",
                           "org.example.Missing.desktop"})
        EXPECT_EQ(vdz::launch::findDesktopFile(id), std::nullopt) << id;
    // The plain id still works, which shows that the refusals above do not come from a wrong
    // setup.
    EXPECT_TRUE(vdz::launch::findDesktopFile("org.example.Editor.desktop"));
}

}  // namespace
