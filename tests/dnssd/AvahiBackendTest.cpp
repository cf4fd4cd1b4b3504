// The Avahi backend: without a daemon, and against a real avahi-daemon in a private namespace.
#include <arpa/inet.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/dnssd/AvahiBackend.h"
#include "tests/dnssd/MainQueue.h"
#include "tests/dnssd/ResolutionTestSupport.h"
#include "tests/support/TestSupport.h"

using vdz::test::ProcessResult;
using vdz::test::TempDir;
using vdz::test::dnssd::findProgram;
using vdz::test::dnssd::MainQueue;

namespace {

// The flags gather over all calls: onMainThread starts true and stays false after one call off the
// queue's thread, so it proves something only once calls is above 0.
struct Recorder : vdz::dnssd::NetServiceDelegate {
    explicit Recorder(const MainQueue &queue) : queue(queue) {}
    void netServiceDidResolveAddress(vdz::dnssd::NetService &) override { note(); }
    void netService_didNotResolve(vdz::dnssd::NetService &, const std::string &errorDescription) override {
        error = errorDescription;
        failed = true;
        note();
    }
    void note() {
        ++calls;
        onMainThread = onMainThread && queue.onMainThread();
    }
    // Held by reference, so the queue has to outlive the recorder.
    const MainQueue &queue;
    int calls = 0;
    bool failed = false, onMainThread = true;
    std::string error;
};

}  // namespace

TEST(AvahiBackend, WithoutADaemonTheFailureArrivesThroughTheMainThread) {
    TempDir dir;
    // The path lies in a fresh directory where nothing listens, so the connection fails even on a
    // machine with a running avahi-daemon. It is set before the backend is made, so that the
    // backend cannot see the real bus address.
    vdz::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    MainQueue queue;
    auto backend = std::make_shared<vdz::dnssd::AvahiBackend>();
    auto delegate = std::make_shared<Recorder>(queue);
    std::weak_ptr<vdz::dnssd::NetService> weak;
    {
        // Leaving this block drops the test's only strong reference with the resolution still
        // pending. The outcome can then arrive only if the resolution keeps the service alive
        // itself, and the weak pointer later shows that it lets go afterwards.
        auto service = backend->makeService("local.", "_ipp._tcp.", "Fax Room");
        weak = service;
        service->setDelegate(delegate);
        service->resolveWithTimeout(5.0);
    }
    EXPECT_EQ(delegate->calls, 0) << "the outcome never comes inside the call that starts it";
    ASSERT_TRUE(queue.drainUntil([&] { return delegate->calls > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_TRUE(delegate->failed);
    EXPECT_FALSE(delegate->error.empty());
    EXPECT_TRUE(delegate->onMainThread);
    EXPECT_TRUE(weak.expired());
}

namespace {

// Why the daemon tests cannot run here, or nothing.
std::optional<std::string> whyNoPrivateDaemon() {
    if (geteuid() != 0) return "needs root for a private network, mount and PID namespace";
    for (const char *program : {"unshare", "ip", "dbus-daemon", "dbus-send", "avahi-daemon", "avahi-publish"})
        if (!findProgram(program)) return std::string(program) + " is not installed";
    // Runs nothing but true in the same namespaces as the daemon run, because root alone may not
    // be enough, for example inside a container. It dereferences findProgram's answer, so it has
    // to come after the loop above.
    auto probe = vdz::test::run({*findProgram("unshare"), "--net", "--mount", "--pid", "--fork", "--mount-proc", "true"});
    if (probe.status != 0) return "this system refuses private namespaces: " + probe.err;
    return std::nullopt;
}

// The given lines land in the middle of the [server] section, so each needs its own final newline;
// without it the last one would run into enable-dbus=yes.
std::string daemonConfiguration(const std::string &serverLines) {
    return "[server]\n"
           "host-name=vdz-fax-host\n" +
           serverLines +
           "enable-dbus=yes\n"
           "[wide-area]\n"
           "enable-wide-area=no\n"
           "[publish]\n"
           "publish-workstation=no\n"
           "publish-hinfo=no\n"
           "publish-addresses=yes\n"
           "publish-domain=no\n"
           "[reflector]\n"
           "enable-reflector=no\n"
           "[rlimits]\n";
}

// One job's report. A key may be printed more than once, as log is, so each keeps its values in
// the order they came.
struct Job {
    std::map<std::string, std::vector<std::string>> values;
    std::string first(const std::string &key) const {
        auto it = values.find(key);
        // The probe prints "(absent)" for an address it does not have, so "(missing)" tells a line
        // that was never printed from that.
        return it == values.end() || it->second.empty() ? std::string("(missing)") : it->second.front();
    }
    std::vector<std::string> all(const std::string &key) const {
        auto it = values.find(key);
        return it == values.end() ? std::vector<std::string>{} : it->second;
    }
};

// The probe's report, one job per "job=" line.
std::vector<Job> jobsOf(const std::string &out) {
    std::vector<Job> jobs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        if (key == "job") jobs.emplace_back();
        // Whatever is printed before the first job line belongs to no job and is dropped.
        if (!jobs.empty()) jobs.back().values[key].push_back(line.substr(eq + 1));
    }
    return jobs;
}

// Callers check whyNoPrivateDaemon first, since findProgram's answer is dereferenced here. The
// jobs are a flat list of mode and URI pairs, the form the probe takes. --fork goes with --pid
// because unshare itself stays in its old PID namespace and only its children enter the new one.
ProcessResult runInPrivateDaemon(const std::string &links, const std::string &configuration,
                                 const std::vector<std::string> &jobs) {
    TempDir work;
    work.write("avahi-daemon.conf", configuration);
    std::vector<std::string> argv = {*findProgram("unshare"),
                                     "--net",
                                     "--mount",
                                     "--pid",
                                     "--fork",
                                     "--mount-proc",
                                     "/bin/sh",
                                     (vdz::test::sourceDir() / "tests" / "dnssd" / "avahi_namespace.sh").string(),
                                     work.path().string(),
                                     links,
                                     VDZ_AVAHI_PROBE,
                                     (vdz::test::sourceDir() / "tests" / "dnssd" / "fixtures" / "Resolution.plugin")
                                         .string()};
    argv.insert(argv.end(), jobs.begin(), jobs.end());
    return vdz::test::run(argv);
}

const std::string kFaxRoom = "dnssd://Fax%20Room._ipp._tcp.local./?uuid=4ea1f0c2-91d3-4b6e-a1d8-0c1d2e3f4a5b";

}  // namespace

TEST(AvahiDaemon, ResolvesThePublishedFaxRoomOverLoopback) {
    if (auto why = whyNoPrivateDaemon()) GTEST_SKIP() << *why;
    auto result = runInPrivateDaemon("loopback", daemonConfiguration("use-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"),
                                     {"resolve", kFaxRoom, "resolve", "dnssd://Missing%20Fax._ipp._tcp.local./",
                                      "abandon", kFaxRoom});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    auto jobs = jobsOf(result.out);
    ASSERT_EQ(jobs.size(), 3u) << result.out;

    // The daemon serves its host's address on lo.
    std::string address = jobs[0].first("address");
    in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << "not an IPv4 address: " << address;
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(jobs[0].first("main-thread"), "yes");
    EXPECT_TRUE(jobs[0].all("log").empty());

    // Nobody publishes it: after the time-out of 5 seconds, the failure is logged.
    EXPECT_EQ(jobs[1].first("address"), "(absent)");
    EXPECT_EQ(jobs[1].first("main-thread"), "yes");
    EXPECT_EQ(jobs[1].all("log"), std::vector<std::string>{"Failed to resolve the Bonjour service Missing Fax"});

    // The controller went away during the resolution; its outcome still came and called nobody.
    EXPECT_EQ(jobs[2].first("controller-gone"), "yes");
    EXPECT_EQ(jobs[2].first("outcome-delivered"), "yes");
    EXPECT_TRUE(jobs[2].all("log").empty());
}

TEST(AvahiDaemon, ResolvesALinkLocalIPv6AddressWithItsInterface) {
    if (auto why = whyNoPrivateDaemon()) GTEST_SKIP() << *why;
    // Tries the link in a throwaway network namespace, which vanishes with the ip process, so a
    // kernel without veth skips the test instead of failing it.
    auto veth = vdz::test::run(
        {*findProgram("unshare"), "--net", *findProgram("ip"), "link", "add", "vdzfax0", "type", "veth", "peer", "name",
         "vdzfax1"});
    if (veth.status != 0) GTEST_SKIP() << "no veth links in a private network here: " << veth.err;

    auto result = runInPrivateDaemon(
        "linklocal", daemonConfiguration("use-ipv4=no\nuse-ipv6=yes\nallow-interfaces=vdzfax0\n"), {"resolve", kFaxRoom});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    auto jobs = jobsOf(result.out);
    ASSERT_EQ(jobs.size(), 1u) << result.out;
    std::string address = jobs[0].first("address");
    EXPECT_EQ(address.rfind("fe80:", 0), 0u) << address;
    // "%vdzfax0" has 8 characters. The size test comes first because a shorter text would make the
    // unsigned difference wrap and substr throw.
    EXPECT_TRUE(address.size() > 8 && address.substr(address.size() - 8) == "%vdzfax0") << address;
    EXPECT_EQ(jobs[0].first("main-thread"), "yes");
}
