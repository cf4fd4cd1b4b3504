/*
 * Launches real programs through desktop entries written to a temporary folder and checks what the
 * child process saw. The Launch fixture points HOME and the XDG data variables into that folder,
 * so only entries made by a test are found there. A recorder script stands in for the application
 * and leaves a marker file, which the tests wait for because a launch returns before its program
 * has run. A listener collects the launch events, so each outcome can be checked both by the
 * answer and by the event. The last test calls spawnDetached directly, without the fixture.
 */
#include <sys/stat.h>

#include <sstream>

#include <gtest/gtest.h>

#include "platform/launch/Spawn.h"
#include "platform/launch/Workspace.h"
#include "platform/system/Events.h"
#include "tests/launch/WaitForFile.h"
#include "tests/support/TestSupport.h"

namespace {

using vdz::test::ScopedEnv;
using vdz::test::TempDir;
using vdz::test::waitForFile;
namespace fs = std::filesystem;

// Records what the program was started with: its folder, where its standard input and output
// lead, then one argument a line. The record is moved into place whole once written.
const char *kRecorder = R"(#!/bin/sh
out="$1"; shift
input=$(readlink /proc/$$/fd/0)
output=$(readlink /proc/$$/fd/1)
{
  pwd
  echo "$input"
  echo "$output"
  for a in "$@"; do printf '%s\n' "$a"; done
} > "$out.part" && mv "$out.part" "$out"
)";

// The newline that ends the text adds no empty last element, while an empty line inside it is
// kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = dir.write("bin/record", kRecorder);
        // The default mode of fs::permissions replaces the bits, so the script ends up with
        // exactly 0750. Without the execute bit it could not be started.
        fs::permissions(recorder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        fs::create_directories(dir.path() / "sys");
        // The listener captures this and fills events, so TearDown has to remove it before the
        // fixture is destroyed.
        token = vdz::system::addEventListener(
            [this](const std::string &kind, const std::string &detail) { events.push_back(kind + " " + detail); });
    }
    void TearDown() override { vdz::system::removeEventListener(token); }

    // "data" is the user's XDG_DATA_HOME and "sys" is the only folder in XDG_DATA_DIRS, so the
    // folder argument decides which entry takes precedence.
    fs::path desktopFile(const std::string &id, const std::string &body, const std::string &folder = "data") {
        return dir.write(folder + "/applications/" + id + ".desktop", "[Desktop Entry]\n" + body);
    }
    // The marker is the recorder's first argument. The args text is joined straight after a
    // closing quote, so it has to begin with a space.
    std::string recordExec(const std::string &marker, const std::string &args = "") {
        return "Exec=\"" + recorder.string() + "\" \"" + (dir.path() / marker).string() + "\"" + args + "\n";
    }

    // Members are built in this order: the variables below take their values from dir.path(), so
    // dir has to come first.
    TempDir dir;
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir.path() / "data").string()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir.path() / "sys").string()};
    fs::path recorder;
    std::vector<std::string> events;
    int token = 0;
};

TEST_F(Launch, StartsTheProgramOfTheEntryWithItsArgumentsAndNoShell) {
    // "$(touch ...)" would create the file if anything on the way were a shell.
    const fs::path pwned = dir.path() / "pwned";
    // The entry holds two backslashes before the dollar sign. Reading the value as a desktop entry
    // string leaves one, and undoing the Exec quoting leaves a plain "$(touch ...)", which has to
    // reach the program as text.
    desktopFile("org.example.AddressBook",
                "Type=Application\nName=Address Book\n" +
                    recordExec("marker", " plain \"two words\" \"\\\\$(touch " + pwned.string() + ")\" %U --icon-less %i"));
    std::string error;
    ASSERT_TRUE(vdz::launch::launchAppWithBundleIdentifier("org.example.AddressBook", &error)) << error;
    auto record = waitForFile(dir.path() / "marker");
    ASSERT_TRUE(record) << "the program never ran";
    auto got = lines(*record);
    // Three lines for the folder, input and output, then four arguments. %U and %i add none, as no
    // files are passed and the entry has no Icon.
    ASSERT_EQ(got.size(), 7u) << *record;
    // The entry has no Path key, so the program keeps the folder of the test process.
    EXPECT_EQ(got[0], fs::current_path().string());
    EXPECT_EQ(got[1], "/dev/null");
    EXPECT_EQ(got[2], "/dev/null");
    EXPECT_EQ(got[3], "plain");
    EXPECT_EQ(got[4], "two words");
    EXPECT_EQ(got[5], "$(touch " + pwned.string() + ")");
    EXPECT_EQ(got[6], "--icon-less");
    EXPECT_FALSE(fs::exists(pwned));
    EXPECT_EQ(events, (std::vector<std::string>{"launch org.example.AddressBook: started"}));
}

TEST_F(Launch, ReturnsWithoutWaitingForTheApplication) {
    // The program waits for a file that is made only after the launch has answered.
    const fs::path release = dir.path() / "release";
    auto waiter = dir.write("bin/waiter", "#!/bin/sh\nwhile [ ! -e \"$1\" ]; do sleep 0.01; done\n: > \"$2\"\n");
    fs::permissions(waiter, fs::perms::owner_all);
    desktopFile("org.example.Slow", "Type=Application\nExec=\"" + waiter.string() + "\" \"" + release.string() +
                                        "\" \"" + (dir.path() / "done").string() + "\"\n");
    ASSERT_TRUE(vdz::launch::launchAppWithBundleIdentifier("org.example.Slow"));
    // The waiter cannot write "done" before "release" exists, so this holds however fast the child
    // is. A launch that waited for its program would hang above.
    EXPECT_FALSE(fs::exists(dir.path() / "done"));
    dir.write("release", "");
    EXPECT_TRUE(waitForFile(dir.path() / "done"));
}

TEST_F(Launch, RunsInTheFolderNamedByPathAndTakesAnIdEndingInDesktop) {
    fs::create_directories(dir.path() / "work folder");
    // The Path value is written without quotes although it has a space, since quoting belongs to
    // Exec.
    desktopFile("org.example.Folder", "Type=Application\nPath=" + (dir.path() / "work folder").string() + "\n" +
                                          recordExec("marker"));
    ASSERT_TRUE(vdz::launch::launchAppWithBundleIdentifier("org.example.Folder.desktop"));
    auto record = waitForFile(dir.path() / "marker");
    ASSERT_TRUE(record);
    EXPECT_EQ(lines(*record).at(0), (dir.path() / "work folder").string());
}

TEST_F(Launch, AHiddenEntryHidesTheSameIdInLaterFolders) {
    // This entry alone would start the recorder. The one in "data" is found first and its
    // Hidden=true ends the search.
    desktopFile("org.example.Masked", "Type=Application\n" + recordExec("marker"), "sys");
    desktopFile("org.example.Masked", "Type=Application\nHidden=true\n" + recordExec("marker"));
    EXPECT_FALSE(vdz::launch::launchAppWithBundleIdentifier("org.example.Masked"));
    EXPECT_EQ(events, (std::vector<std::string>{"launch org.example.Masked: not started"}));
}

struct RefusalCase {
    const char *name;
    const char *identifier;
    const char *entry;  // nullptr: no entry; "@" stands for the recorder's Exec line
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class LaunchRefusal : public Launch, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LaunchRefusal, AnswersFalseAndStartsNothing) {
    const auto &c = GetParam();
    if (c.entry) {
        std::string body = c.entry;
        // Only the first "@" is replaced. Such an entry would run the recorder if it were
        // accepted, so the marker file would betray a wrong start.
        if (auto at = body.find('@'); at != std::string::npos) body.replace(at, 1, recordExec("marker"));
        desktopFile("org.example.Refused", body);
    }
    std::string error;
    EXPECT_FALSE(vdz::launch::launchAppWithBundleIdentifier(c.identifier, &error));
    EXPECT_FALSE(error.empty());
    // The event carries the identifier as it was passed, so the empty one gives "launch : not
    // started".
    EXPECT_EQ(events, (std::vector<std::string>{std::string("launch ") + c.identifier + ": not started"}));
    // A launch that answered false started nothing; had it, the program would have run by the
    // time a second, good launch's program has.
    desktopFile("org.example.Good", "Type=Application\n" + recordExec("good"));
    ASSERT_TRUE(vdz::launch::launchAppWithBundleIdentifier("org.example.Good"));
    ASSERT_TRUE(waitForFile(dir.path() / "good"));
    EXPECT_FALSE(fs::exists(dir.path() / "marker"));
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchRefusal,
    ::testing::Values(RefusalCase{"NoEntry", "org.example.Refused", nullptr},
                      RefusalCase{"EmptyId", "", nullptr},
                      RefusalCase{"PathInId", "../data/applications/org.example.Refused", "Type=Application\n@"},
                      RefusalCase{"NotAnApplication", "org.example.Refused", "Type=Link\nURL=file:///\n@"},
                      RefusalCase{"NoType", "org.example.Refused", "@"},
                      RefusalCase{"TryExecMissing", "org.example.Refused", "Type=Application\nTryExec=/nonexistent/editor\n@"},
                      RefusalCase{"TryExecNotInPath", "org.example.Refused", "Type=Application\nTryExec=vdz-no-such-editor\n@"},
                      RefusalCase{"MalformedExec", "org.example.Refused", "Type=Application\nExec=editor $HOME\n"},
                      RefusalCase{"ProgramMissing", "org.example.Refused", "Type=Application\nExec=/nonexistent/editor\n"},
                      RefusalCase{"ProgramNotInPath", "org.example.Refused", "Type=Application\nExec=vdz-no-such-editor\n"},
                      RefusalCase{"PathFolderMissing", "org.example.Refused", "Type=Application\nPath=/nonexistent\n@"},
                      RefusalCase{"NoExec", "org.example.Refused", "Type=Application\nName=Editor\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Spawn, ReportsAProgramThatCannotBeStarted) {
    TempDir dir;
    auto notExecutable = dir.write("plain.txt", "text\n");
    // The first case is an empty argument list, the second a list with one empty string. The
    // fourth is a file that exists but lacks the execute permission.
    struct {
        std::vector<std::string> argv;
    } cases[] = {{{}}, {{""}}, {{"/nonexistent/program"}}, {{notExecutable.string()}}, {{"vdz-no-such-program"}}};
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(vdz::launch::spawnDetached(c.argv, std::nullopt, &error)) << (c.argv.empty() ? "" : c.argv[0]);
        EXPECT_FALSE(error.empty());
    }
    // A bare name is looked up in PATH. The default arguments leave the folder and the error text
    // out.
    auto pid = vdz::launch::spawnDetached({"true"});
    ASSERT_TRUE(pid);
    EXPECT_GT(*pid, 0);
}

}  // namespace
