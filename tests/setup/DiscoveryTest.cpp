// vuruzodoz-setup --discover against a real avahi-daemon in a private network, mount and PID
// namespace (the discovery tests' own), with pelmora-device announcing itself there: the queue
// gets the address and port of the device that announced itself, by its name when several do.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"
#include "tests/support/TestSupport.h"

namespace vdz::test {
namespace {
namespace fs = std::filesystem;

// Set only on the copy of this program started inside the namespaces. Its presence, whatever the
// value, sends the test to discoverInside().
constexpr const char *kInside = "VDZ_SETUP_DISCOVERY_INSIDE";

// Searches these four directories in order and ignores PATH.
std::optional<std::string> program(const std::string &name) {
    for (const char *dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
    return std::nullopt;
}

// Gives the reason to skip, or nullopt when the test can run. The lookups come before the probe,
// which dereferences program("unshare").
std::optional<std::string> whyNoPrivateDaemon() {
    if (::geteuid() != 0) return "needs root for a private network, mount and PID namespace";
    for (const char *p : {"unshare", "ip", "dbus-daemon", "dbus-send", "avahi-daemon", "avahi-publish"})
        if (!program(p)) return std::string(p) + " is not installed";
    // Tries the flags the test itself uses on a command that does nothing, so a system that
    // refuses them causes a skip, not a failure.
    auto probe = run({*program("unshare"), "--net", "--mount", "--pid", "--fork", "--mount-proc", "true"});
    if (probe.status != 0) return "this system refuses private namespaces: " + probe.err;
    return std::nullopt;
}

class Inside : public pelmora::test::PrivateFolders {
public:
    Inside() : scheduler(scratch()) {}
    std::unique_ptr<pelmora::test::Device> announced(const std::string &name) {
        return std::make_unique<pelmora::test::Device>(
            scratch(), "", "", std::vector<std::string>{"--no-password", "--outbox", (scratch() / "outbox").string(),
                                                        "--announce", name});
    }
    ProcessResult setup(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {(buildDir() / "bin" / "vuruzodoz-setup").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto e = env();
        // The scheduler's entries replace those of env(), and CUPS_SERVER is set after the loop so
        // that it wins over both.
        for (auto &[k, v] : scheduler.clientEnv()) e[k] = v;
        // As an administrator: on the scheduler's local socket, the only way its policy lets
        // anyone change queues.
        e["CUPS_SERVER"] = scheduler.socket().string();
        return run(argv, e);
    }
    std::string deviceOf(const std::string &queue) const {
        auto r = scheduler.client({"lpstat", "-v", queue});
        auto colon = r.out.find(": ");
        if (r.status != 0 || colon == std::string::npos) return {};
        return r.out.substr(colon + 2, r.out.find('\n') - colon - 2);
    }
    PrivateScheduler scheduler;
};

void discoverInside() {
    fs::create_directories("/tmp");
    // Declared before the devices, so it is destroyed after them: they are given its scratch
    // folder.
    Inside in;
    ASSERT_TRUE(in.scheduler.running());
    auto office = in.announced("Office Fax");
    // The daemon's configuration allows only lo and IPv4, hence 127.0.0.1.
    const std::string officeURI =
        "vuruzodoz://127.0.0.1:" + std::to_string(office->port()) + "/?fingerprint=" + office->fingerprint();

    // With a single device announced, no --name is needed.
    auto r = in.setup({"--discover", "--fingerprint", office->fingerprint(), "--no-password", "--queue", "Fax"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("found Office Fax at 127.0.0.1:" + std::to_string(office->port())), std::string::npos) << r.out;
    EXPECT_EQ(in.deviceOf("Fax"), officeURI);

    auto missing = in.setup({"--discover", "--name", "Basement Fax", "--yes"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no fax device announces itself as \"Basement Fax\""), std::string::npos) << missing.err;

    // A second device: the choice is the administrator's, by name.
    auto branch = in.announced("Branch Fax");
    // Office Fax was announced first, yet the expected message lists Branch Fax first, so the
    // names must come in alphabetical order.
    auto several = in.setup({"--discover", "--yes", "--queue", "Other"});
    EXPECT_EQ(several.status, 1);
    EXPECT_NE(several.err.find("several fax devices announce themselves (\"Branch Fax\", \"Office Fax\")"),
              std::string::npos)
        << several.err;
    // The refusal must not leave a queue behind.
    EXPECT_EQ(in.deviceOf("Other"), "");
    auto named = in.setup({"--discover", "--name", "Branch Fax", "--fingerprint", branch->fingerprint(), "--no-password",
                           "--queue", "Branch"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(in.deviceOf("Branch"),
              "vuruzodoz://127.0.0.1:" + std::to_string(branch->port()) + "/?fingerprint=" + branch->fingerprint());

    // Once the device has gone, its announcement has gone with it.
    branch->process().stop(SIGTERM);
    // Office Fax still announces itself here, so this also checks that the one remaining device is
    // not taken in place of the name asked for.
    auto gone = in.setup({"--discover", "--name", "Branch Fax", "--yes", "--timeout-ms", "2000"});
    EXPECT_EQ(gone.status, 1) << gone.out;
}

TEST(SetupDiscovery, FindsTheDeviceByItsAnnouncementThroughARealAvahiDaemon) {
    // Must come first: without it the inner copy would go on to start a further copy of itself.
    if (std::getenv(kInside)) return discoverInside();
    if (auto why = whyNoPrivateDaemon()) GTEST_SKIP() << *why;
    TempDir work;
    work.write("avahi-daemon.conf",
               "[server]\nhost-name=vdz-fax-host\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
               "[wide-area]\nenable-wide-area=no\n"
               "[publish]\npublish-workstation=no\npublish-hinfo=no\npublish-addresses=yes\npublish-domain=no\n"
               "[reflector]\nenable-reflector=no\n[rlimits]\n");
    // Resolved here to a real path, because /proc/self/exe names whichever process reads it.
    auto self = fs::read_symlink("/proc/self/exe").string();
    // The filter repeats this test's suite and name and must change with them.
    auto r = run({*program("unshare"), "--net", "--mount", "--pid", "--fork", "--mount-proc", "/bin/sh",
                  (sourceDir() / "tests" / "dnssd" / "avahi_namespace.sh").string(), work.path().string(), "loopback",
                  self, "--gtest_filter=SetupDiscovery.FindsTheDeviceByItsAnnouncementThroughARealAvahiDaemon"},
                 {{kInside, "1"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Status 0 is not enough: googletest also exits with 0 when the filter matches nothing or the
    // test is skipped, but then it reports 0 tests passed.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace vdz::test
