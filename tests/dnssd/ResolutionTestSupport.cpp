/*
 * Prepares the surroundings of the resolution tests: a temporary home folder, a panel controller
 * over a chosen device URI, and a private network. The network takes two processes. Outside,
 * rerunInPrivateNetwork writes the name service files and starts this same program under unshare,
 * limited to the current test, with an environment variable naming the files' folder. Inside, that
 * variable makes insidePrivateNetwork true, and prepareInsidePrivateNetwork must then mount the
 * files and set up the links before the first lookup. The child's status and output become the
 * outer test's outcome.
 */
#include "tests/dnssd/ResolutionTestSupport.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace vdz::test::dnssd {

namespace fs = std::filesystem;
namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;

namespace {

// Serves as both flag and data: set and not empty means inside, and its value is the folder of the
// files to mount.
constexpr const char *kPrivateNetworkVariable = "VDZ_DNSSD_PRIVATE_NETWORK";

// Every test program here keeps the home folder and the desktop folders away from the user's.
class IsolatedHome : public ::testing::Environment {
public:
    // Runs before the first test. Each XDG folder is made inside the new home under the variable's
    // own name, and values already in the environment are overwritten.
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        setenv("HOME", home_->path().c_str(), 1);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            fs::path folder = home_->path() / name;
            fs::create_directories(folder);
            setenv(name, folder.c_str(), 1);
        }
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempDir> home_;
};
// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const isolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

// A name on two lines has an address of each family, while fax-v6 has IPv6 alone, so a lookup of
// it cannot fall back to IPv4.
const char *kHosts =
    "127.0.0.1 localhost\n"
    "::1 localhost\n"
    "192.0.2.10 fax-both.vdz.test\n"
    "2001:db8::10 fax-both.vdz.test\n"
    "2001:db8::30 fax-v6.vdz.test\n"
    "192.168.100.200 fax-mixed.vdz.test\n"
    "2001:db8::1 fax-mixed.vdz.test\n";

// With files as the only source for hosts, a name absent from the list above fails without a DNS
// query.
const char *kNameServiceSwitch =
    "passwd: files\n"
    "group: files\n"
    "shadow: files\n"
    "hosts: files\n"
    "networks: files\n"
    "protocols: files\n"
    "services: files\n";

// IPv4 before IPv6 whatever the routes say, as a site that prefers IPv4 configures it.
const char *kAddressSorting =
    "precedence ::1/128 50\n"
    "precedence ::/0 40\n"
    "precedence 2002::/16 30\n"
    "precedence ::/96 20\n"
    "precedence ::ffff:0:0/96 100\n";

}  // namespace

std::optional<std::string> findProgram(const std::string &name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Added last, so a program found through PATH wins. With PATH unset the text starts with a
    // colon, and the empty folder this gives is skipped below.
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        fs::path candidate = fs::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// Opens the bundle anew on each call. A failure is recorded without ending the test, and the
// caller then gets a null pointer.
std::shared_ptr<vdz::bundle::Bundle> resolutionBundle() {
    std::string error;
    auto bundle = vdz::bundle::Bundle::open(sourceDir() / "tests" / "dnssd" / "fixtures" / "Resolution.plugin", &error);
    EXPECT_TRUE(bundle) << error;
    return bundle;
}

// Members are initialized in the order of their declaration, so dir exists before the PPD text is
// written into it. The callback is handed addresses of members, so this object should stay where
// it was made.
PanelOverURI::PanelOverURI(std::optional<std::string> deviceURI)
    : ppd(openPPDText(dir, ppdWith(""))), printer(std::move(deviceURI)) {
    callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);
    panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
    EXPECT_TRUE(panel->initWithCallback_andBundle(callback, resolutionBundle()));
}

// The panel goes while the callback and the host objects still exist; the explicit reset keeps
// that so even if the members are reordered.
PanelOverURI::~PanelOverURI() { panel.reset(); }

bool insidePrivateNetwork() {
    const char *files = std::getenv(kPrivateNetworkVariable);
    return files && *files;
}

void prepareInsidePrivateNetwork() {
    static bool prepared = false;
    if (prepared) return;
    // Set before the work, so a failed preparation is not tried again; a later call in the same
    // process returns at once.
    prepared = true;
    fs::path files = std::getenv(kPrivateNetworkVariable);
    const std::pair<const char *, const char *> mounts[] = {
        {"hosts", "/etc/hosts"}, {"nsswitch.conf", "/etc/nsswitch.conf"}, {"gai.conf", "/etc/gai.conf"}};
    for (const auto &[file, target] : mounts) {
        // Without a sorting file of the system's there is nothing to cover; the addresses on
        // lo below keep IPv4 first all the same.
        if (std::string(file) == "gai.conf" && !fs::exists(target)) continue;
        // Covers the system's file only within this process's mount namespace. A bind mount needs
        // an existing target and ignores the file system type, hence the null.
        ASSERT_EQ(mount((files / file).c_str(), target, nullptr, MS_BIND, nullptr), 0)
            << target << ": " << std::strerror(errno);
    }
    auto ip = findProgram("ip");
    ASSERT_TRUE(ip);
    // A veth link is made as a pair, so the last command creates both named links at once.
    const std::vector<std::vector<std::string>> commands = {
        {*ip, "link", "set", "lo", "up"},
        {*ip, "addr", "add", "192.0.2.10/32", "dev", "lo"},
        {*ip, "addr", "add", "192.168.100.200/32", "dev", "lo"},
        // A lookup without hints gives only the families the machine has addresses of, and
        // ::1 does not count.
        {*ip, "-6", "addr", "add", "2001:db8::99/128", "dev", "lo"},
        {*ip, "link", "add", kShortLink, "type", "veth", "peer", "name", kLongLink},
    };
    // Stops at the first failure. The message reads words 1 to 3, so each command needs at least
    // four words.
    for (const auto &command : commands) {
        auto result = run(command);
        ASSERT_EQ(result.status, 0) << command[1] << " " << command[2] << " " << command[3] << ": " << result.err;
    }
}

// An early return leaves status at -1, so callers must look at skipReason first.
PrivateRun rerunInPrivateNetwork() {
    PrivateRun outcome;
    if (geteuid() != 0) {
        outcome.skipReason = "needs root to make a private network and mount namespace with its own hosts file";
        return outcome;
    }
    auto unshare = findProgram("unshare");
    if (!unshare) {
        outcome.skipReason = "unshare (util-linux) is not installed";
        return outcome;
    }
    if (!findProgram("ip")) {
        outcome.skipReason = "ip (iproute2) is not installed";
        return outcome;
    }
    // Being root with the tool installed is not enough, since a container may still forbid new
    // namespaces; a trial run turns that into a skip instead of a failure.
    auto probe = run({*unshare, "--net", "--mount", "true"});
    if (probe.status != 0) {
        outcome.skipReason = "this system refuses private namespaces: " + probe.err;
        return outcome;
    }
    TempDir files;
    files.write("hosts", kHosts);
    files.write("nsswitch.conf", kNameServiceSwitch);
    files.write("gai.conf", kAddressSorting);
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Null outside a running test, so this function may be called only from within one.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    auto child = run({*unshare, "--net", "--mount", "--", self.string(), "--gtest_filter=" + filter},
                     {{kPrivateNetworkVariable, files.path().string()}});
    outcome.output = child.out + child.err;
    // A skipped test ends with status 0, so it has to be recognized from the text before the
    // status is judged.
    if (child.out.find("[  SKIPPED ] 1 test") != std::string::npos) {
        outcome.skipReason = "skipped inside the private network:\n" + child.out;
        return outcome;
    }
    // A filter that matched nothing would also end well; exactly this one test must have run.
    bool ranOne = child.out.find("[  PASSED  ] 1 test.") != std::string::npos;
    // A child's own failure status is passed on. Status 0 with one passed test gives 0; status 0
    // with none passed gives -1.
    outcome.status = child.status != 0 ? child.status : ranOne ? 0 : -1;
    return outcome;
}

}  // namespace vdz::test::dnssd
