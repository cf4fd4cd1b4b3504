// The device side of the C interface against a real pelmora-device on 127.0.0.1, started by
// the tests, and against peers that misbehave below HTTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "pelmora/Pelmora.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

using Handle = std::unique_ptr<PELMData, void (*)(PELMData *)>;
// The deleter is part of the pointer's type, so what PELMData_Create returned goes back through
// PELMData_Delete however a test ends, even when a failed ASSERT returns early.
Handle makeHandle() { return Handle(PELMData_Create(), PELMData_Delete); }

// The tests reach the device in two ways: through the C interface inside this process and through
// pelmora-abook as a child process. Both go by the settings file at settings(), so a test has to
// run setUp or writeSettings before a call that is meant to find a device.
class DeviceTest : public PrivateHome {
protected:
    // Entries are read back with ids counted from 1 in the order of this list, so the members {3,
    // 1} of Friends are Zoë and Anna. That order is deliberately unsorted, and Nobody covers a
    // group without members.
    std::string deviceBook() {
        AddressBook content;
        content.persons = {person("Anna Schmidt", "+49 30 1234", "Acme", "not sent"), person("Bob", "555"),
                           person("Zoë", "777")};
        content.groups = {Group{0, "Friends", {3, 1}}, Group{0, "Nobody", {}}};
        return makeBook("device.pab", content);
    }
    // The child gets env(), so that what it saves with "device setup" is what the C calls of this
    // process read afterwards.
    vdz::test::ProcessResult abook(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {tool("pelmora-abook").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return vdz::test::run(argv, env());
    }
    // A plain helper and not gtest's SetUp, so a test has to call it, after the device is running,
    // since it needs the address and the fingerprint. The ASSERT returns from this helper alone: a
    // failed set-up is recorded, but the calling test goes on.
    void setUp(Device &device) {
        auto r = abook({"device", "setup", device.address(), "--fingerprint", device.fingerprint()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(DeviceTest, ReadsTheDevicesAddressBookWithTheRightPassword) {
    Device device(scratch(), deviceBook(), "s3cret pass");
    setUp(device);
    ASSERT_EQ(Pelm_Initialize(nullptr), PELM_OK);
    ASSERT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_STATUS_READABLE);
    auto h = makeHandle();
    ASSERT_EQ(PelmDevice_ReadData(nullptr, h.get(), PELM_DEVICE_READ_ADDRESS_BOOK, "s3cret pass"), PELM_OK);
    ASSERT_EQ(PELMData_GetCount_Fax(h.get()), 3);
    ASSERT_EQ(PELMData_GetCount_FaxGroup(h.get()), 2);
    EXPECT_EQ(PELMData_GetCount_MyFax(h.get()), 0);

    PELMFaxRecord p;
    // Indexes count from 0 and entry ids from 1, so index 2 is the record with id 3.
    ASSERT_EQ(PELMData_GetAt_Fax(h.get(), 2, &p), PELM_OK);
    EXPECT_EQ(u16Of(p.entryId), 3);
    EXPECT_EQ(fieldText(p.name), "Zoë");
    EXPECT_EQ(fieldText(p.faxNumber), "777");
    // p was not initialised, so stack leftovers would show here if the call did not write the
    // reserved part as well.
    EXPECT_TRUE(allZero(p.reserved));
    PELMFaxGroupRecord g;
    ASSERT_EQ(PELMData_GetAt_FaxGroup(h.get(), 0, &g), PELM_OK);
    EXPECT_EQ(fieldText(g.name), "Friends");
    EXPECT_EQ(u16Of(g.memberCount), 2);
    // The members come in the order the book has them, 3 before 1, and not sorted.
    EXPECT_EQ(unitAt(g.memberIds, 0), 3);
    EXPECT_EQ(unitAt(g.memberIds, 1), 1);
    // The record is used again on purpose: the count of 2 from Friends has to be overwritten with
    // 0.
    ASSERT_EQ(PELMData_GetAt_FaxGroup(h.get(), 1, &g), PELM_OK);
    EXPECT_EQ(u16Of(g.memberCount), 0);
    // Two groups have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(PELMData_GetAt_FaxGroup(h.get(), 2, &g), PELM_ERR_INVALID_ARGUMENT);
}

TEST_F(DeviceTest, AWrongOrMissingPasswordIsRefusedAndLeavesTheHandleAlone) {
    // More wrong passwords than lock a device by default; the lockout has tests of its own.
    Device device(scratch(), deviceBook(), "right", {"--lockout-after", "10"});
    setUp(device);
    auto h = makeHandle();
    // A good read comes first, so that there are three entries in the handle which the failing
    // reads below could damage.
    ASSERT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "right"), PELM_OK);
    // The last two differ from the password by a trailing space and by a capital letter: it is
    // compared exactly, without trimming or folding of case.
    for (const char *wrong : {"wrong", "", "right ", "Right"})
        EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, wrong), PELM_ERR_PASSWORD) << "\"" << wrong << "\"";
    // A null password is answered like a wrong one and not as a bad argument.
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, nullptr), PELM_ERR_PASSWORD);
    // These bytes are not valid UTF-8. They too must end as a refused password and not as some
    // other error.
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "\xff\xfe"), PELM_ERR_PASSWORD);
    EXPECT_EQ(PELMData_GetCount_Fax(h.get()), 3) << "the last good read stays in the handle";
    // Both calls give the right password, so the refusal comes from the argument itself: a kind of
    // read that is not taken, then a missing handle.
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 22, "right"), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmDevice_ReadData(nullptr, nullptr, 23, "right"), PELM_ERR_INVALID_ARGUMENT);
}

TEST_F(DeviceTest, AnEmptyPasswordReachesTheDeviceUnchanged) {
    Device device(scratch(), deviceBook(), "");
    setUp(device);
    auto h = makeHandle();
    // The empty text is a password like another. The refusal of "x" after it shows that the device
    // still checks and does not simply let everyone in.
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, ""), PELM_OK);
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "x"), PELM_ERR_PASSWORD);
}

TEST_F(DeviceTest, WithoutADeviceTheCallsFailCleanly) {
    // Missing settings are no error for initialising; they show when a call needs the device.
    EXPECT_EQ(Pelm_Initialize(nullptr), PELM_OK);
    EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_ERR_NO_DEVICE);
    auto h = makeHandle();
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "x"), PELM_ERR_NO_DEVICE);
    // The first argument has to be null. GetStatus answers with the invalid argument here although
    // there is no device either, so the argument is checked first.
    int dummy = 0;
    EXPECT_EQ(Pelm_Initialize(&dummy), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmDevice_GetStatus(&dummy, nullptr), PELM_ERR_INVALID_ARGUMENT);
}

TEST_F(DeviceTest, UnusableSettingsAreReportedNotGuessed) {
    // An ofstream creates no folders. Without this line the texts would not be written, and the
    // calls would report a missing device instead of bad settings.
    std::filesystem::create_directories(settings().parent_path());
    // Each text is unusable in its own way: no JSON, another format number, a device with nothing
    // but a host, and a time-out of 5 with no device.
    for (const char *text : {"not json", "{\"format\": 2}", "{\"format\": 1, \"device\": {\"host\": \"h\"}}",
                             "{\"format\": 1, \"timeoutMs\": 5, \"device\": null}"}) {
        // The temporary stream truncates the text of the round before and is closed at the end of
        // the statement, so the file is complete when the next call reads it.
        std::ofstream(settings()) << text;
        EXPECT_EQ(Pelm_Initialize(nullptr), PELM_ERR_SETTINGS) << text;
        EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_ERR_SETTINGS) << text;
    }
}

TEST_F(DeviceTest, AChangedCertificateIsRefusedBeforeThePasswordIsSent) {
    // Both devices serve the same book under the same password, so the key is what tells them
    // apart.
    std::string book = deviceBook();
    // A password the fax dialog can type, so that the impostor writes nothing at its start.
    Device pinned(scratch(), book, "1234");
    setUp(pinned);
    // Another device (another key) now answers at the address that was set up.
    Device impostor(scratch(), book, "1234", {"--verbose"});
    // With equal fingerprints the refusals below would prove nothing, so the test stops here in
    // that case.
    ASSERT_NE(impostor.fingerprint(), pinned.fingerprint());
    // The port is the impostor's and the fingerprint still the first device's, which is how it
    // looks to a client when another device takes over an address.
    writeSettings(settings(), "127.0.0.1", impostor.port(), pinned.fingerprint());
    EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_ERR_DEVICE_CERTIFICATE);
    auto h = makeHandle();
    // The password is the right one for the impostor too, so the certificate is what the call
    // fails on.
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "1234"), PELM_ERR_DEVICE_CERTIFICATE);
    EXPECT_EQ(PELMData_GetCount_Fax(h.get()), 0);
    // The process is ended before its output is judged, so that a request logged late could not be
    // missed.
    impostor.process().stop(SIGTERM);
    // The impostor's request log: the handshake failed, so no request (and no password) came.
    EXPECT_EQ(impostor.errors(), "");
}

TEST_F(DeviceTest, AStateFolderKeepsTheCertificateAcrossStarts) {
    // The test makes neither of the two folder levels, so the device has to create them.
    std::string book = deviceBook(), state = (scratch() / "state" / "device").string();
    std::string first;
    {
        Device device(scratch(), book, "pw", {"--state-dir", state});
        first = device.fingerprint();
        setUp(device);
        // The first device has to be gone before the second one starts on the same state folder.
        device.process().stop(SIGTERM);
    }
    // The mask keeps the three group bits: mode 0600 leaves none and passes, while 0640 would
    // leave group read and fail.
    EXPECT_EQ(std::filesystem::status(state + "/key.pem").permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
    Device again(scratch(), book, "pw", {"--state-dir", state});
    EXPECT_EQ(again.fingerprint(), first);
    // Set up once, the device is still the pinned one after a restart on a new port.
    writeSettings(settings(), "127.0.0.1", again.port(), first);
    EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_STATUS_READABLE);
}

TEST_F(DeviceTest, SetUpRefusesACertificateOtherThanTheExpectedOne) {
    Device device(scratch(), deviceBook(), "pw");
    // With the 31 bytes from the loop this has the full 32 bytes of a SHA-256 fingerprint, so it
    // is refused because it does not match and not because it is too short.
    std::string other = "SHA256:00";
    for (int i = 1; i < 32; ++i) other += ":00";
    auto r = abook({"device", "setup", device.address(), "--fingerprint", other});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    // The refused set-up must not leave a settings file behind, not even an incomplete one. The
    // next set-up therefore starts from nothing.
    EXPECT_FALSE(std::filesystem::exists(settings()));
    // Without an expected fingerprint the one shown is pinned, and shown to the user.
    r = abook({"device", "setup", device.address()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(device.fingerprint()), std::string::npos);
    // This reads back what the set-up saved, and the status call below shows that the C interface
    // can use it too.
    r = abook({"device", "show"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("address " + device.address()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("certificate " + device.fingerprint()), std::string::npos) << r.out;
    EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_STATUS_READABLE);
}

TEST_F(DeviceTest, TheToolReadsTheDeviceAndNeverShowsThePassword) {
    Device device(scratch(), deviceBook(), "hunter2");
    setUp(device);
    // Both files end with a line break that is not part of the password, so the tool has to drop
    // it before it asks the device.
    std::ofstream(scratch() / "pw") << "hunter2\n";
    std::ofstream(scratch() / "bad") << "hunter3\n";
    auto r = abook({"device", "read", "--password-file", (scratch() / "pw").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Anna Schmidt  fax +49 30 1234"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Friends  members 3, 1"), std::string::npos) << r.out;
    r = abook({"device", "read", "--password-file", (scratch() / "bad").string()});
    EXPECT_EQ(r.status, 1);
    // The whole error output is compared, so a further line or the password itself would make this
    // fail.
    EXPECT_EQ(r.err, "pelmora-abook: the device refused the password (code 0x20000003)\n");
    std::ifstream in(settings());
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    // "hunter" is the common start of the right and the wrong password, so one search covers both.
    EXPECT_EQ(saved.find("hunter"), std::string::npos);
}

// The fax dialog types at most four digits; a device whose password it cannot type says so at
// start (and still serves pelmora-abook).
TEST_F(DeviceTest, WarnsAtStartWhenTheFaxDialogCannotTypeItsPassword) {
    const std::string warning =
        "pelmora-device: warning: the fax dialog's password field takes up to 4 digits; this password cannot be typed "
        "there\n";
    // Up to four digits pass, and so does an empty password. Five digits, a letter among digits,
    // words and bytes outside ASCII each bring the warning.
    struct {
        std::string password;
        bool warns;
    } cases[] = {{"1234", false}, {"7", false}, {"", false}, {"12345", true}, {"12a4", true}, {"device password", true},
                 {"\xD9\xA1\xD9\xA2", true}};
    const std::string book = deviceBook();
    for (const auto &c : cases) {
        Device device(scratch(), book, c.password);
        // The whole output is compared, so a device that has nothing to warn about must print
        // nothing at all here.
        EXPECT_EQ(device.errors(), c.warns ? warning : "") << c.password;
        // Searching for an empty text finds it at position 0 of whatever is searched, so for the
        // empty password a control byte that does not occur in the output stands in.
        EXPECT_EQ(device.errors().find(c.password.empty() ? "\x01" : c.password), std::string::npos)
            << "the warning never shows the password";
    }
}

// Each fault switch of the device ends the call with a failure, in time.
struct FaultCase {
    // The value for --fault, which also serves as the name of the test case.
    const char *fault;
    // What GetStatus and ReadData must return. They differ for "not-readable": that is a valid
    // answer to the question for the status but an error for a read.
    int32_t status, read;
};

// gtest finds this function through the namespace of FaultCase and prints the fault's name for a
// failed case, where it would otherwise dump the bytes of the struct.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.fault; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test beside the one from DeviceTest.
class DeviceFault : public DeviceTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeviceFault, FailsWithinTheTimeOut) {
    const FaultCase &c = GetParam();
    Device device(scratch(), deviceBook(), "pw", {"--fault", c.fault, "--slow-ms", "120000"});
    // The settings are written directly because this way the test can set the time-out, here 700
    // ms.
    writeSettings(settings(), "127.0.0.1", device.port(), device.fingerprint(), 700);
    // Taken after the device is up, so its start does not count. For "slow" the two calls need
    // about 2 x 700 ms, which leaves ample room below 60 s even on a busy machine.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), c.status);
    auto h = makeHandle();
    EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "pw"), c.read);
    EXPECT_EQ(PELMData_GetCount_Fax(h.get()), 0);
    // Not a speed check: the device would hold each answer for two minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    device.process().stop(SIGTERM);
}

// The error tells what reached the client: silence counts as unreachable, while an answer that
// breaks off or makes no sense is a protocol error.
INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFault,
    ::testing::Values(FaultCase{"slow", PELM_ERR_DEVICE_UNREACHABLE, PELM_ERR_DEVICE_UNREACHABLE},
                      FaultCase{"cut", PELM_ERR_DEVICE_PROTOCOL, PELM_ERR_DEVICE_PROTOCOL},
                      FaultCase{"garbage", PELM_ERR_DEVICE_PROTOCOL, PELM_ERR_DEVICE_PROTOCOL},
                       FaultCase{"not-readable", PELM_STATUS_NOT_READABLE, PELM_ERR_DEVICE_NOT_READABLE}),
    [](const auto &info) {
        // gtest allows letters, digits and underscores in these names, so "not-readable" becomes
        // "not_readable".
        std::string n = info.param.fault;
        for (char &c : n) c = c == '-' ? '_' : c;
        return n;
    });

// A TCP peer below TLS: one that never says a word, or one that answers noise.
class RawPeer {
public:
    // When the constructor returns the socket is already listening, so a test can connect at once:
    // the kernel queues connections until the thread accepts them.
    explicit RawPeer(bool noise) : noise_(noise) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below finds out
        // which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listener_, 8);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because serve() uses the listener and the other members right away.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loop, and after the join nothing else uses held_ or
    // listener_, so both can be closed without a lock. The join may wait for one poll, about 50
    // ms.
    ~RawPeer() {
        stop_ = true;
        thread_.join();
        for (int fd : held_) close(fd);
        close(listener_);
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            // A bare accept would block for good without a client, and the destructor's join with
            // it. The 50 ms limit brings the loop back to look at stop_.
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            if (noise_) {
                // Neither a usable TLS reply nor a whole HTTP answer. sizeof also sends the
                // closing zero byte, which does no harm in noise.
                const char junk[] = "\x16\x03\x01\x7f\xffHTTP/1.1 200 OK\r\n\r\n{garbage";
                (void)!write(fd, junk, sizeof junk);
                close(fd);
            } else {
                // The descriptor stays open until the destructor. Closing it here would end the
                // connection, and the client would see that end instead of silence.
                held_.push_back(fd);  // accepted, and then silence
            }
        }
    }
    bool noise_;
    int listener_ = -1, port_ = 0;
    // Atomic because the destructor sets it in the test's thread while serve() reads it in its
    // own.
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

TEST_F(DeviceTest, SilentNoisyAndAbsentPeersFailWithinTheTimeOut) {
    // One "AB" and 31 more make the 32 bytes of a well-formed pin, so the settings are accepted.
    // Its value does not matter, since none of these peers gets as far as showing a certificate.
    const std::string anyPin = [] {
        std::string s = "SHA256:AB";
        for (int i = 1; i < 32; ++i) s += ":AB";
        return s;
    }();
    auto h = makeHandle();
    {
        RawPeer silent(false);
        writeSettings(settings(), "127.0.0.1", silent.port(), anyPin, 500);
        EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_ERR_DEVICE_UNREACHABLE);
        EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "pw"), PELM_ERR_DEVICE_UNREACHABLE);
    }
    {
        RawPeer noisy(true);
        writeSettings(settings(), "127.0.0.1", noisy.port(), anyPin, 500);
        // This peer did answer, so the error is about the protocol; the silent one above counts as
        // unreachable.
        EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_ERR_DEVICE_PROTOCOL);
        EXPECT_EQ(PelmDevice_ReadData(nullptr, h.get(), 23, "pw"), PELM_ERR_DEVICE_PROTOCOL);
    }
    int closedPort;
    {
        // A peer is opened and closed again to get a port that was free a moment ago. With its
        // listener gone, a connection to that port is refused.
        RawPeer gone(false);
        closedPort = gone.port();
    }
    writeSettings(settings(), "127.0.0.1", closedPort, anyPin, 500);
    EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_ERR_DEVICE_UNREACHABLE);
    EXPECT_EQ(PELMData_GetCount_Fax(h.get()), 0);
}

// A time-out is reported as it happened: which step gave up, after how long, and against
// which time-out; a handshake that never ends has the whole time-out without progress.
TEST_F(DeviceTest, ATimeOutSaysWhichStepGaveUpAndAfterHowLong) {
    // Returns the milliseconds that the pattern's first group captures, or -1 when the text does
    // not match. A changed wording therefore fails the lower bounds below just as too short a wait
    // does.
    auto gaveUpAfter = [](const std::string &err, const std::string &pattern) -> long {
        std::smatch m;
        if (!std::regex_search(err, m, std::regex(pattern))) return -1;
        return std::stol(m[1]);
    };
    {
        RawPeer silent(false);
        const std::string pin = "SHA256:AB" + [] {
            std::string s;
            for (int i = 1; i < 32; ++i) s += ":AB";
            return s;
        }();
        writeSettings(settings(), "127.0.0.1", silent.port(), pin, 600);
        auto r = abook({"device", "status"});
        EXPECT_EQ(r.status, 1);
        long ms = gaveUpAfter(r.err, "^pelmora-abook: the device at 127\\.0\\.0\\.1:" + std::to_string(silent.port()) +
                                         " made no progress for 600 ms in the secure handshake \\(gave up after "
                                         "([0-9]+) ms in all\\)");
        // The bound leaves 20 ms below the time-out of 600 for the measured total.
        EXPECT_GE(ms, 580) << r.err;
    }
    Device device(scratch(), deviceBook(), "pw", {"--fault", "slow", "--slow-ms", "120000"});
    writeSettings(settings(), "127.0.0.1", device.port(), device.fingerprint(), 700);
    // With the right fingerprint the handshake succeeds this time, so the time is lost in a later
    // step and the message has to name that one.
    auto r = abook({"device", "status"});
    EXPECT_EQ(r.status, 1);
    long ms = gaveUpAfter(r.err, "^pelmora-abook: the device at 127\\.0\\.0\\.1:" + std::to_string(device.port()) +
                                     " made no progress for 700 ms waiting for the answer \\(gave up after ([0-9]+) ms "
                                     "in all\\)");
    EXPECT_GE(ms, 700) << r.err;
    device.process().stop(SIGTERM);
}

}  // namespace
}  // namespace pelmora::test
