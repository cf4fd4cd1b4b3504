// vuruzodoz-setup against a private scheduler and a real pelmora-device: the queue it makes
// prints to the device, and the print dialog's picker reads the device's own book through
// the queue with no set-up of the address book; its refusals are one line with the next step.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <cups/cups.h>

#include <nlohmann/json.hpp>

#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"
#include "tests/support/TestSupport.h"

namespace vdz::test {
namespace {
namespace fs = std::filesystem;

// Takes the file as raw bytes, so two files can be compared exactly. A file that cannot be opened
// gives an empty string rather than an error, so a caller that depends on the content has to check
// it.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// True only when the first newline is also the last character: "a\n" passes, while "", "a" and
// "a\nb\n" do not. A lone "\n" passes too, so the tests also look for the words they expect.
bool oneLine(const std::string &text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// Brings together the private scheduler, a device and the programs under test, which run as child
// processes with an environment made here. gtest builds a new fixture for each test, so every test
// starts its own scheduler and sets up its own queues.
class Setup : public pelmora::test::PrivateHome {
protected:
    // The outbox has to exist before storedJob() looks into it, because a directory_iterator
    // throws on a folder that is missing.
    Setup() : scheduler_(scratch()) { fs::create_directories(outbox()); }

    fs::path outbox() const { return scratch() / "outbox"; }

    // A device without a password, with a book of two persons, receiving into the outbox.
    std::unique_ptr<pelmora::test::Device> startDevice(const std::string &bookName = "device.pab") {
        // The persons are stored in the reverse of alphabetical order. The print test gathers the
        // recipients in a set, so it does not depend on the order in which the picker lists them.
        pelmora::AddressBook content;
        content.persons = {pelmora::test::person("Zeta Branch", "0401112233"),
                           pelmora::test::person("Alpha Office", "0301234567")};
        // The book's file name is a parameter so that a test can run two devices at once, each
        // with its own file, as the refusal test does with "gone.pab".
        std::string book = makeBook(bookName, content);
        return std::make_unique<pelmora::test::Device>(
            scratch(), book, "", std::vector<std::string>{"--no-password", "--outbox", outbox().string()});
    }
    // Built from the general to the particular: the home's variables first, then the scheduler's,
    // which replace entries of the same name, then the language. The tests search for English text
    // in the output, so the language must not come from the machine. DISPLAY is taken out so that
    // no desktop session is used.
    std::map<std::string, std::string> clientEnv() const {
        auto e = env();
        for (auto &[k, v] : scheduler_.clientEnv()) e[k] = v;
        e["LANG"] = "C";
        e["LANGUAGE"] = "en";
        e.erase("DISPLAY");
        return e;
    }
    // Runs the built program and hands back its exit status and both outputs. CUPS_SERVER is
    // replaced after clientEnv() has filled it, so the scheduler's other client variables stay in
    // force.
    ProcessResult setup(const std::vector<std::string> &args, std::map<std::string, std::string> extra = {}) {
        std::vector<std::string> argv = {(buildDir() / "bin" / "vuruzodoz-setup").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto e = clientEnv();
        // An administrator reaches the scheduler on its local socket, where it knows them by
        // their credentials; over TCP its policy lets nobody change queues.
        e["CUPS_SERVER"] = scheduler_.socket().string();
        for (auto &[k, v] : extra) e[k] = v;
        return run(argv, e);
    }
    std::string deviceOf(const std::string &queue) const {
        auto r = scheduler_.client({"lpstat", "-v", queue});
        auto colon = r.out.find(": ");
        if (r.status != 0 || colon == std::string::npos) return {};
        return r.out.substr(colon + 2, r.out.find('\n') - colon - 2);
    }
    // Puts together the address a queue for this device must have. The tests compare it as whole
    // text, so a change in how the program writes the address, even in the order of its parts, has
    // to be made here as well.
    static std::string uriOf(const pelmora::test::Device &d) {
        return "vuruzodoz://127.0.0.1:" + std::to_string(d.port()) + "/?fingerprint=" + d.fingerprint();
    }
    // The job reaches the device some time after the print command has returned, so this looks
    // again every 50 milliseconds, up to 600 times, which is about 30 seconds. An empty path means
    // that nothing came, and the caller must check for it before reading.
    fs::path storedJob() const {
        for (int i = 0; i < 600; ++i) {
            // Names that begin with a dot are passed over, and a folder without job.json is not
            // taken yet but looked at again in the next round.
            for (const auto &e : fs::directory_iterator(outbox()))
                if (e.is_directory() && e.path().filename().string()[0] != '.' && fs::exists(e.path() / "job.json"))
                    return e.path() / "job.json";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Constructed from scratch(), which belongs to the base class. The base is built before this
    // member and destroyed after it, so the folder's owner outlives the scheduler.
    PrivateScheduler scheduler_;
};

// Follows one document the whole way: the program makes the queue, pdehost prints to it, and the
// device stores the job. The two fax numbers are written only into the device's book, so finding
// them in the stored job shows that the picker read that book.
TEST_F(Setup, ByAddressTheQueuePrintsToTheDeviceWithRecipientsFromTheDevicesOwnBook) {
    ASSERT_TRUE(scheduler_.running());
    auto device = startDevice();
    auto r = setup({device->address(), "--fingerprint", device->fingerprint(), "--queue", "OfficeFax", "--no-password"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The newline is part of the text searched for, so the fingerprint has to end its line.
    EXPECT_NE(r.out.find("certificate " + device->fingerprint() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("queue OfficeFax made for " + uriOf(*device)), std::string::npos) << r.out;
    // Asks the scheduler itself, since the program's own message would not prove that the queue
    // was stored with this address.
    EXPECT_EQ(deviceOf("OfficeFax"), uriOf(*device));
    // The queue's printer description is the one installed (here: the build's copy of it).
    EXPECT_EQ(slurp(scratch() / "cups/conf/ppd/OfficeFax.ppd"), slurp(buildDir() / "share/ppd/vuruzodoz/VuruzoDozFax.ppd"));
    // A queue can exist and still reject jobs, so this is asked separately from its address.
    auto accepting = scheduler_.client({"lpstat", "-a", "OfficeFax"});
    EXPECT_NE(accepting.out.find("OfficeFax accepting requests"), std::string::npos) << accepting.out << accepting.err;

    // No `device setup`: the settings file does not exist. The picker reads the device the
    // queue names, and its two persons become the fax's recipients.
    ASSERT_FALSE(fs::exists(settings()));
    auto document = scratch() / "letter.pdf";
    fs::copy_file(sourceDir() / "samples" / "fax-letter.pdf", document);
    auto script = scratch() / "device-book.json";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before pdehost opens it. The steps look up the device's book first and then select
    // rows 0 and 1, the two persons from startDevice().
    std::ofstream(script) << R"({"steps": [{"print": true},
        {"set": "passwordTextField", "text": "1234"},
        {"click": "lookUpDeviceDataButton"},
        {"rows": "deviceAddressTableView", "indexes": [0, 1]},
        {"click": "deviceAddButton"},
        {"click": "saveAddressButton"},
        {"click": "startButton"}]})";
    auto e = clientEnv();
    // Programs that follow TMPDIR then leave their temporary files in the test's own folder.
    e["TMPDIR"] = scratch().string();
    auto print = run({(buildDir() / "bin" / "pdehost").string(), "--printer", "OfficeFax", "--script", script.string(),
                      "--transcript", (scratch() / "transcript").string(), document.string()},
                     e);
    ASSERT_EQ(print.status, 0) << print.err << slurp(scratch() / "transcript");
    EXPECT_NE(print.out.find("sent to OfficeFax"), std::string::npos) << print.out;
    // The same check as before printing: it must still hold afterwards, so neither the look-up nor
    // the print may create the settings file.
    EXPECT_FALSE(fs::exists(settings())) << "the print set no device up";

    // An empty path has to end the test here, because parsing the text of a file that is not there
    // would only throw and hide the cause. The scheduler's log is shown instead.
    fs::path job = storedJob();
    ASSERT_FALSE(job.empty()) << scheduler_.errorLog();
    auto stored = nlohmann::json::parse(slurp(job));
    // A set makes the comparison independent of the order in which the job lists its recipients.
    std::set<std::pair<std::string, std::string>> recipients;
    for (const auto &rcp : stored.at("recipients")) recipients.insert({rcp.at("name").get<std::string>(), rcp.at("number").get<std::string>()});
    EXPECT_EQ(recipients, (std::set<std::pair<std::string, std::string>>{{"Alpha Office", "0301234567"},
                                                                           {"Zeta Branch", "0401112233"}}))
        << stored.dump();
}

TEST_F(Setup, ADeviceWithAPasswordGetsAQueueThatAsksEachJobForItAndRemoveUndoesIt) {
    auto device = startDevice();
    // Neither --queue nor --no-password is given, so the queue gets the default name VuruzoDozFax
    // and has to ask for a user name and password.
    auto r = setup({device->address(), "--fingerprint", device->fingerprint()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto options = scheduler_.client({"lpoptions", "-p", "VuruzoDozFax"});
    EXPECT_NE(options.out.find("auth-info-required=username,password"), std::string::npos) << options.out;
    // Set up again (a new certificate, another port): the queue is brought up to date.
    auto again = setup({device->address(), "--fingerprint", device->fingerprint(), "--no-password"});
    ASSERT_EQ(again.status, 0) << again.err;
    options = scheduler_.client({"lpoptions", "-p", "VuruzoDozFax"});
    // The name is the same as in the first run, so this shows that the earlier requirement was
    // taken back from the existing queue.
    EXPECT_EQ(options.out.find("auth-info-required=username,password"), std::string::npos) << options.out;

    // Only a queue of ours is removed.
    scheduler_.addQueue("Paper", "file:///dev/null", sourceDir() / "samples" / "VuruzoDozFax.ppd");
    // The refusal must name the CUPS command that would remove such a queue, so the user can still
    // do it on purpose.
    auto other = setup({"--remove", "Paper"});
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(oneLine(other.err)) << other.err;
    EXPECT_NE(other.err.find("lpadmin -x Paper"), std::string::npos) << other.err;
    EXPECT_NE(deviceOf("Paper"), "") << "the other queue stays";

    auto removed = setup({"--remove", "VuruzoDozFax"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(deviceOf("VuruzoDozFax"), "");
    // Removing a queue a second time is an error with status 1, not a silent success.
    auto gone = setup({"--remove", "VuruzoDozFax"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(oneLine(gone.err)) << gone.err;
    EXPECT_NE(gone.err.find("there is no queue VuruzoDozFax"), std::string::npos) << gone.err;
}

TEST_F(Setup, TheSchedulersSettingsForFaxJobsAreSetWithCupsctl) {
    auto device = startDevice();
    // A scheduler that keeps finished jobs and their files and logs at debug.
    auto loosen = scheduler_.client({"cupsctl", "--debug-logging", "PreserveJobHistory=Yes", "PreserveJobFiles=Yes"});
    ASSERT_EQ(loosen.status, 0) << loosen.err;
    // Reads the settings back to prove the starting point. Without this, the checks after the
    // set-up could pass on a scheduler that had never kept job files.
    auto before = scheduler_.client({"cupsctl"});
    ASSERT_NE(before.out.find("PreserveJobFiles=Yes"), std::string::npos) << before.out;

    auto r = setup({device->address(), "--fingerprint", device->fingerprint(), "--no-password"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("scheduler settings set: PreserveJobHistory=No PreserveJobFiles=No LogLevel below debug"),
              std::string::npos)
        << r.out;
    // The policy's private values were in place already (the private scheduler lists the option).
    EXPECT_EQ(r.err, "");
    auto after = scheduler_.client({"cupsctl"});
    // cupsctl reports the log level through _debug_logging, so 0 here is the counterpart of
    // "LogLevel below debug" in the program's message.
    for (const char *setting : {"PreserveJobHistory=No", "PreserveJobFiles=No", "_debug_logging=0"})
        EXPECT_NE(after.out.find(setting), std::string::npos) << setting << "\n" << after.out;
    EXPECT_EQ(deviceOf("VuruzoDozFax"), uriOf(*device)) << "the queue outlives the scheduler's restart";

    // Run again, there is nothing left to set.
    auto again = setup({device->address(), "--fingerprint", device->fingerprint(), "--no-password"});
    // The second run must find the values already right and say so, which needs a comparison with
    // the scheduler's current settings.
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("the scheduler's settings for fax jobs are in place"), std::string::npos) << again.out;
}

// cupsctl cannot change a policy: what is missing there is said exactly, and the queue works.
TEST_F(Setup, APolicyThatShowsTheFaxOptionToOthersIsNamedWithTheLineToAdd) {
    auto device = startDevice();
    std::string conf = slurp(scratch() / "cups/conf/cupsd.conf");
    const std::string listed = "phone vuruzodoz-print-settings";
    // Without a match, find() gives npos and the replace() below would throw, so the test stops
    // here and shows the configuration.
    ASSERT_NE(conf.find(listed), std::string::npos) << conf;
    // Takes only the fax option's name out of the list: "phone vuruzodoz-print-settings" becomes
    // "phone", and the rest of the file stays as it was.
    conf.replace(conf.find(listed), listed.size(), "phone");
    auto edited = scratch() / "cupsd.conf";
    std::ofstream(edited) << conf;
    {
        // The CUPS calls below run in the test's own process, not in a child, so they take the
        // server from this process's environment. The block keeps both variables from reaching the
        // steps after it.
        ScopedEnv server("CUPS_SERVER", scheduler_.server());
        ScopedEnv encryption("CUPS_ENCRYPTION", "Never");
        http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        ASSERT_NE(http, nullptr);
        // A scheduler that takes a new configuration file answers with "created". This is an
        // EXPECT, not an ASSERT, so that a different answer still reaches httpClose().
        EXPECT_EQ(cupsPutFile(http, "/admin/conf/cupsd.conf", edited.c_str()), HTTP_STATUS_CREATED);
        httpClose(http);
    }
    // The scheduler takes the file on its restart.
    for (int i = 0; i < 100 && scheduler_.client({"lpstat", "-r"}).status != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // A gap in the policy is a warning and not a refusal: the status stays 0, the queue is made,
    // and the advice goes to standard error.
    auto r = setup({device->address(), "--fingerprint", device->fingerprint(), "--no-password"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(deviceOf("VuruzoDozFax"), uriOf(*device));
    EXPECT_NE(r.err.find("add them to /etc/cups/cupsd.conf"), std::string::npos) << r.err;
    // The whole line is checked with its indent and line ends. It lists all the private values
    // together, not just the one that was taken out, and names the section it belongs in.
    EXPECT_NE(r.err.find("\n  JobPrivateValues job-name job-originating-host-name job-originating-user-name phone "
                         "vuruzodoz-print-settings    (inside <Policy default>)\n"),
              std::string::npos)
        << r.err;
}

TEST_F(Setup, EachRefusalIsOneLineWithTheNextStepAndMakesNoQueue) {
    auto device = startDevice();
    // Right in form but not the device's fingerprint, so the refusal must come from the
    // comparison. The case with "abc" covers a text that is wrong in form.
    const std::string other = "SHA256:" + std::string(64, '0');
    // A port nobody listens on: the device's, once it is stopped.
    int deadPort = 0;
    {
        auto gone = startDevice("gone.pab");
        // The port is copied out before the device stops, because the object is gone at the end of
        // this block.
        deadPort = gone->port();
        gone->process().stop(SIGTERM);
    }
    // Each case holds the arguments, the variables to override and a phrase the message must
    // contain. Most differ from a good call in one thing only. The two with --yes get past the
    // certificate question without a fingerprint, so that the queue's name or the printer
    // description is what gets refused.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string says;
    } cases[] = {
        {{device->address(), "--fingerprint", other}, {}, "not the one given"},
        {{device->address()}, {}, "no terminal to confirm the certificate " + device->fingerprint()},
        {{"127.0.0.1:" + std::to_string(deadPort), "--fingerprint", device->fingerprint()}, {}, "no fax device answers at"},
        {{device->address(), "--fingerprint", device->fingerprint()}, {{"CUPS_SERVER", "127.0.0.1:1"}},
         "no print scheduler answers at 127.0.0.1:1"},
        {{"localhost:631"}, {}, "is not ADDRESS:PORT with a numeric address"},
        {{device->address(), "--fingerprint", "abc"}, {}, "is not a SHA-256 fingerprint"},
        {{device->address(), "--yes", "--queue", "my fax"}, {}, "cannot name a queue"},
        {{device->address(), "--yes", "--ppd", (scratch() / "none.ppd").string()}, {}, "making the queue"},
    };
    for (const auto &c : cases) {
        auto r = setup(c.args, c.env);
        // Status 1 means that a well-formed request was refused. Wrong usage has status 2, which
        // the second loop checks.
        EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.out << r.err;
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        // With a start position of 0, rfind() can match only at the very beginning, so this tests
        // that the line starts with the program's name.
        EXPECT_EQ(r.err.rfind("vuruzodoz-setup: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Asked once after all the cases: without a name, lpstat lists every queue, so one left behind
    // by any of them would show.
    auto queues = scheduler_.client({"lpstat", "-v"});
    EXPECT_EQ(queues.out, "") << "no refusal made a queue";

    // These command lines are wrong in themselves: no arguments at all, options that do not go
    // together, an unknown option, and a time limit without an address. They get the usage text on
    // standard error.
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {}, {"--discover", device->address()}, {"--name", "x", device->address()}, {"--frobnicate"},
             {"--remove", "x", device->address()}, {"--timeout-ms", "5"}}) {
        auto r = setup(bad);
        EXPECT_EQ(r.status, 2) << (bad.empty() ? "no arguments" : bad[0]);
        EXPECT_NE(r.err.find("usage: vuruzodoz-setup"), std::string::npos) << r.err;
    }
    // Help that was asked for is a success, so the usage text comes on standard output here and
    // must be the first thing there.
    auto help = setup({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vuruzodoz-setup", 0), 0u);
}

}  // namespace
}  // namespace vdz::test
