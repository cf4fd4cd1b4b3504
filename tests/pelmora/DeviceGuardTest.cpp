// What the device holds against senders that repeat, guess or send what the dialog cannot make,
// and its TLS: a real pelmora-device on 127.0.0.1, spoken to through the library's client or a
// client of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "pelmora/core/Certificate.h"
#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceProtocol.h"
#include "pelmora/core/FaxJob.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

class DeviceGuard : public PrivateHome {
protected:
    fs::path outbox() const { return scratch() / "outbox"; }
    std::unique_ptr<Device> startDevice(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--outbox", outbox().string()});
        return std::make_unique<Device>(scratch(), "", "2468", extra);
    }
    static DeviceSettings settingsFor(Device &device) {
        DeviceSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<uint16_t>(device.port());
        s.fingerprint = device.fingerprint();
        return s;
    }
    static FaxJob job(const std::string &password = "2468") {
        FaxJob j;
        j.password = password;
        j.recipients = {{"Head Office", "0301234599"}};
        j.documentName = "document.pdf";
        return j;
    }
    size_t storedJobs() const {
        size_t n = 0;
        if (fs::exists(outbox()))
            for (const auto &e : fs::directory_iterator(outbox())) n += e.path().filename().string()[0] != '.';
        return n;
    }
    static std::string slurp(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(DeviceGuard, AJobSentAgainWithItsIdIsStoredOnceAndAnsweredAsTheFirstTime) {
    auto device = startDevice();
    FaxJob j = job();
    j.jobUUID = "urn:uuid:0f0e0d0c-0b0a-4909-8807-060504030201";
    std::string first, again;
    ASSERT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(j, "the letter", first).ok());
    ASSERT_TRUE(device->process().readLine());
    ASSERT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(j, "the letter", again).ok());
    EXPECT_EQ(again, first);
    auto line = device->process().readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "pelmora-device: fax job " + first + " sent again (" + j.jobUUID + "): kept once");
    EXPECT_EQ(storedJobs(), 1u);

    // The same id with another document is no repeat: refused, and the first job stays as it is.
    std::string other;
    Status s = DeviceClient(settingsFor(*device)).sendFaxJob(j, "another letter", other);
    EXPECT_EQ(s.code, PELM_ERR_INVALID_ARGUMENT) << s.message;
    EXPECT_NE(s.message.find("another fax job with this job's id"), std::string::npos) << s.message;
    EXPECT_EQ(storedJobs(), 1u);
    EXPECT_EQ(slurp(outbox() / first / "document.pdf"), "the letter");

    // What the device knows of its jobs holds across a restart, as its outbox does.
    device->process().stop(SIGTERM);
    device = startDevice();
    ASSERT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(j, "the letter", again).ok());
    EXPECT_EQ(again, first);
    FaxJob next = job();
    next.jobUUID = "urn:uuid:11111111-2222-4333-8444-555555555555";
    ASSERT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(next, "the letter", other).ok());
    EXPECT_NE(other, first);
    EXPECT_EQ(storedJobs(), 2u);
}

TEST_F(DeviceGuard, WrongPasswordsLockTheAddressForAGrowingTimeAndTheLockIsLogged) {
    auto book = makeBook("device.pab", AddressBook{{person("Anna", "123")}, {}});
    auto device = startDevice({"--book", book, "--lockout-seconds", "2"});
    DeviceClient client(settingsFor(*device));
    std::string id;
    for (const char *guess : {"0000", "1111"}) {
        Status s = client.sendFaxJob(job(guess), "x", id);
        EXPECT_EQ(s.code, PELM_ERR_PASSWORD) << guess << ": " << s.message;
    }
    // The third wrong one locks; then even the right password is not looked at, for faxes and
    // for reading the book alike.
    Status s = client.sendFaxJob(job("2222"), "x", id);
    EXPECT_EQ(s.code, PELM_ERR_DEVICE_LOCKED) << s.message;
    EXPECT_NE(s.message.find("for 2 s"), std::string::npos) << s.message;
    EXPECT_EQ(client.sendFaxJob(job(), "x", id).code, PELM_ERR_DEVICE_LOCKED);
    AddressBook read;
    EXPECT_EQ(client.readAddressBook("2468", read).code, PELM_ERR_DEVICE_LOCKED);
    EXPECT_EQ(storedJobs(), 0u);

    // Once the lock is over the right password is taken again.
    Status after;
    for (int i = 0; i < 100; ++i) {
        after = client.sendFaxJob(job(), "x", id);
        if (after.code != PELM_ERR_DEVICE_LOCKED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(after.ok()) << after.message;
    EXPECT_EQ(storedJobs(), 1u);

    // The next lock of the same address lasts twice as long, also when the guesses read the book.
    for (const char *guess : {"3333", "4444"}) EXPECT_EQ(client.readAddressBook(guess, read).code, PELM_ERR_PASSWORD);
    s = client.readAddressBook("5555", read);
    EXPECT_EQ(s.code, PELM_ERR_DEVICE_LOCKED) << s.message;
    EXPECT_NE(s.message.find("for 4 s"), std::string::npos) << s.message;
    const std::string log = device->errors();
    EXPECT_NE(log.find("pelmora-device: 3 wrong passwords from 127.0.0.1: locked for 2 s"), std::string::npos) << log;
    EXPECT_NE(log.find("pelmora-device: 3 wrong passwords from 127.0.0.1: locked for 4 s"), std::string::npos) << log;
    EXPECT_EQ(log.find("2222"), std::string::npos) << "no guess is logged";
}

// A guesser learns nothing from jobs the device would not take anyway: their fault is told
// before the password is looked at, and they are no guesses.
TEST_F(DeviceGuard, AJobsOwnFaultIsToldAlikeForARightAndAWrongPassword) {
    auto device = startDevice();
    DeviceClient client(settingsFor(*device));
    FaxJob right = job(), wrong = job("5678");
    right.recipients.clear();
    wrong.recipients.clear();
    std::string id;
    Status withRight = client.sendFaxJob(right, "x", id);
    for (int i = 0; i < 5; ++i) {
        Status withWrong = client.sendFaxJob(wrong, "x", id);
        EXPECT_EQ(withWrong.code, withRight.code);
        EXPECT_EQ(withWrong.message, withRight.message);
    }
    EXPECT_EQ(withRight.code, PELM_ERR_INVALID_ARGUMENT);
    EXPECT_NE(withRight.message.find("no recipient"), std::string::npos) << withRight.message;
    EXPECT_TRUE(client.sendFaxJob(job(), "x", id).ok()) << "not locked by them";
}

TEST_F(DeviceGuard, FaxNumbersAndSenderNamesTheDialogCannotMakeAreRefusedWithTheReason) {
    auto device = startDevice();
    DeviceClient client(settingsFor(*device));
    const std::string fifty = "+49 (30) 1234-" + std::string(36, '5');
    struct Case {
        const char *name;
        std::string number;
        std::optional<std::string> sender;
        std::string reason;  // empty: taken
    } cases[] = {
        {"NUL", std::string("030\0" "1234", 8), {}, "the fax number of recipient 1 holds a control character"},
        {"line end and a modem command", "030\r\nATH0", {}, "the fax number of recipient 1 holds a control character"},
        {"escape", "030\x1b[2J", {}, "the fax number of recipient 1 holds a control character"},
        {"C1 control", "030\xc2\x9b" "1", {}, "the fax number of recipient 1 holds a control character"},
        {"51 characters", fifty + "5", {}, "the fax number of recipient 1 is longer than 50 characters"},
        {"10,000 digits", std::string(10000, '7'), {}, "the fax number of recipient 1 is longer than 50 characters"},
        {"a sender name of 31 characters", "030", std::string(31, 's'), "the sender name is longer than 30 characters"},
        {"a sender name of 23.5 KB", "030", std::string(24064, 's'), "the sender name is longer than 30 characters"},
        {"a sender name with a line end", "030", "Ann\nExample", "the sender name holds a control character"},
        {"50 characters", fifty, {}, ""},
        {"30 characters of sender name, not ASCII", "030", "Zoë Ünal" + std::string(22, '.'), ""},
    };
    size_t taken = 0;
    for (const auto &c : cases) {
        FaxJob j = job();
        j.recipients[0].number = c.number;
        j.senderName = c.sender;
        std::string id;
        Status s = client.sendFaxJob(j, "x", id);
        if (c.reason.empty()) {
            EXPECT_TRUE(s.ok()) << c.name << ": " << s.message;
            ++taken;
        } else {
            EXPECT_EQ(s.code, PELM_ERR_INVALID_ARGUMENT) << c.name;
            EXPECT_EQ(s.message, "the device refused the fax job: " + c.reason) << c.name;
        }
    }
    EXPECT_EQ(storedJobs(), taken);
    // Text that is not UTF-8 cannot be written as a job at all; the client says so.
    FaxJob j = job();
    j.recipients[0].number = "030\xff";
    std::string id;
    EXPECT_EQ(client.sendFaxJob(j, "x", id).code, PELM_ERR_INVALID_TEXT);
}

// The device's TLS 1.2 offers authenticated encryption only: a client that asks for nothing
// but CBC suites gets no connection.
TEST_F(DeviceGuard, Tls12OffersOnlyAeadSuites) {
    auto device = startDevice();
    auto handshake = [&](const char *ciphers) {
        std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
        if (SSL_CTX_set_cipher_list(ctx.get(), ciphers) != 1) return false;
        std::unique_ptr<BIO, void (*)(BIO *)> bio(BIO_new_ssl_connect(ctx.get()), BIO_free_all);
        BIO_set_conn_hostname(bio.get(), ("127.0.0.1:" + std::to_string(device->port())).c_str());
        return BIO_do_handshake(bio.get()) == 1;
    };
    for (const char *cbc : {"ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA", "ECDHE-ECDSA-AES128-SHA256",
                            "ECDHE-ECDSA-AES256-SHA384"})
        EXPECT_FALSE(handshake(cbc)) << cbc;
    for (const char *aead : {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
                             "ECDHE-ECDSA-CHACHA20-POLY1305"})
        EXPECT_TRUE(handshake(aead)) << aead;
}

// A certificate of the test's making in the device's state folder, valid from `fromDays` to
// `toDays` days from now.
void writeIdentity(const fs::path &folder, long fromDays, long toDays) {
    fs::create_directories(folder);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, void (*)(X509 *)> cert(X509_new(), X509_free);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("old"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    FILE *k = std::fopen((folder / "key.pem").c_str(), "w");
    PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    FILE *c = std::fopen((folder / "cert.pem").c_str(), "w");
    PEM_write_X509(c, cert.get());
    std::fclose(c);
}

std::string fingerprintIn(const fs::path &folder) {
    FILE *f = std::fopen((folder / "cert.pem").c_str(), "r");
    if (!f) return {};
    std::unique_ptr<X509, void (*)(X509 *)> cert(PEM_read_X509(f, nullptr, nullptr, nullptr), X509_free);
    std::fclose(f);
    return cert ? certificateFingerprint(cert.get()) : std::string();
}

int validDays(const fs::path &folder) {
    FILE *f = std::fopen((folder / "cert.pem").c_str(), "r");
    std::unique_ptr<X509, void (*)(X509 *)> cert(PEM_read_X509(f, nullptr, nullptr, nullptr), X509_free);
    std::fclose(f);
    int days = -1, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get()));
    return days;
}

TEST_F(DeviceGuard, ACertificateLastsAYearAtMostAndTheDeviceRenewsItAndSaysTheNewFingerprint) {
    const fs::path state = scratch() / "state";
    {
        auto device = startDevice({"--state-dir", state.string()});
        EXPECT_LE(validDays(state), 365);
        EXPECT_EQ(fingerprintIn(state), device->fingerprint());
    }
    struct Case {
        const char *name;
        long fromDays, toDays;
    } cases[] = {
        {"ten years, as made before", -1, 3650},
        {"running out in ten days", -355, 10},
        {"run out", -400, -35},
    };
    for (const auto &c : cases) {
        writeIdentity(state, c.fromDays, c.toDays);
        const std::string old = fingerprintIn(state);
        Background device({tool("pelmora-device").string(), "--password-file", "-", "--state-dir", state.string(),
                           "--outbox", outbox().string()},
                          {}, (scratch() / "device-errors").string());
        auto renewed = device.readLine();
        auto certificate = device.readLine();
        ASSERT_TRUE(renewed && certificate) << c.name;
        EXPECT_EQ(*certificate, "pelmora-device: certificate " + fingerprintIn(state)) << c.name;
        EXPECT_EQ(*renewed, "pelmora-device: certificate renewed: " + old + " is replaced by " + fingerprintIn(state) +
                                "; pin the new fingerprint")
            << c.name;
        EXPECT_NE(fingerprintIn(state), old) << c.name;
        EXPECT_LE(validDays(state), 365) << c.name;
        device.stop(SIGTERM);
    }
    // A certificate with most of its year left is kept.
    writeIdentity(state, -10, 300);
    const std::string kept = fingerprintIn(state);
    auto device = startDevice({"--state-dir", state.string()});
    EXPECT_EQ(device->fingerprint(), kept);

    // A client that still pins the old certificate says so and what to do; nothing is sent.
    DeviceSettings stale = settingsFor(*device);
    stale.fingerprint = "SHA256:AA";
    for (int i = 1; i < 32; ++i) stale.fingerprint += ":AA";
    std::string id;
    Status s = DeviceClient(stale).sendFaxJob(job(), "x", id);
    EXPECT_EQ(s.code, PELM_ERR_DEVICE_CERTIFICATE);
    for (const std::string &part : {"shows the certificate " + kept, "not the pinned " + stale.fingerprint,
                                    std::string("nothing was sent"), std::string("renewed its certificate")})
        EXPECT_NE(s.message.find(part), std::string::npos) << part << "\n" << s.message;
    EXPECT_EQ(storedJobs(), 0u);
}

// A raw TCP connection to the device that says nothing (or starts a handshake and stalls).
class SilentClient {
public:
    explicit SilentClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        // The first bytes of a ClientHello, and then nothing.
        const char hello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
        if (connected_) (void)!::send(fd_, hello, sizeof hello - 1, MSG_NOSIGNAL);
    }
    ~SilentClient() { ::close(fd_); }
    // Whether the device has closed the connection, waiting up to `limit` for it.
    bool closedWithin(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        char c;
        return ::recv(fd_, &c, 1, 0) <= 0;
    }
    bool connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Handshakes happen on the device's own threads, not its request handlers': stalled ones hold
// only their connections, which end after the handshake's time, and past the limits a new
// connection is closed at once.
TEST_F(DeviceGuard, StalledHandshakesHoldNoRequestAndConnectionsAreLimited) {
    {
        auto device = startDevice();
        std::vector<std::unique_ptr<SilentClient>> stalled;
        for (int i = 0; i < 24; ++i) stalled.push_back(std::make_unique<SilentClient>(device->port()));
        bool readable = false;
        Status s = DeviceClient(settingsFor(*device)).getStatus(readable);
        EXPECT_TRUE(s.ok()) << "24 stalled handshakes: " << s.message;
        std::string id;
        EXPECT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(job(), "x", id).ok());
    }
    auto device = startDevice({"--max-connections", "8", "--handshake-seconds", "1"});
    std::vector<std::unique_ptr<SilentClient>> stalled;
    for (int i = 0; i < 2; ++i) stalled.push_back(std::make_unique<SilentClient>(device->port()));
    // A quarter of the limit from one address: the third is closed before any handshake.
    SilentClient third(device->port());
    EXPECT_TRUE(third.closedWithin(std::chrono::seconds(5)));
    bool readable = false;
    EXPECT_FALSE(DeviceClient(settingsFor(*device)).getStatus(readable).ok()) << "no room from this address";
    // The stalled ones are given up after the handshake's time; then there is room again.
    for (auto &c : stalled) EXPECT_TRUE(c->closedWithin(std::chrono::seconds(20)));
    Status s;
    for (int i = 0; i < 100 && !(s = DeviceClient(settingsFor(*device)).getStatus(readable)).ok(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(s.ok()) << s.message;
    EXPECT_NE(device->errors().find("pelmora-device: refused connections from 127.0.0.1"), std::string::npos)
        << device->errors();
}

// A request is read up to its header block's limits (16 KiB, 100 lines), which a client of the
// test's own passes over; a header that claims to name the client's address is not believed.
TEST_F(DeviceGuard, RequestHeadersAreLimitedAndTheClientsAddressIsTheDevicesToSay) {
    auto device = startDevice({"--lockout-seconds", "600"});
    auto get = [&](const httplib::Headers &headers) {
        httplib::SSLClient c("127.0.0.1", device->port());
        c.enable_server_certificate_verification(false);
        c.set_read_timeout(std::chrono::seconds(10));
        auto res = c.Get(kStatusPath, headers);
        return res ? res->status : -1;
    };
    EXPECT_EQ(get({}), 200);
    httplib::Headers many;
    for (int i = 0; i < 150; ++i) many.emplace("X-Filler-" + std::to_string(i), "1");
    EXPECT_EQ(get(many), 431);
    EXPECT_EQ(get({{"X-Long", std::string(20000, 'a')}}), 431);
    EXPECT_EQ(get({{"X-Pelmora-Front", "guess"}}), 200) << "the client's token is dropped, the front's is set";

    // Guesses that each claim another address are still counted against the real one.
    std::string body;
    for (const char *password : {"0000", "1111", "2222"}) {
        FaxJob j = job(password);
        body = encodeFaxUpload(j, "x");
        httplib::SSLClient c("127.0.0.1", device->port());
        c.enable_server_certificate_verification(false);
        c.Post(kFaxJobPath, {{"X-Pelmora-Peer", std::string("10.0.0.") + password[0]}}, body, kFaxJobType);
    }
    std::string id;
    EXPECT_EQ(DeviceClient(settingsFor(*device)).sendFaxJob(job(), "x", id).code, PELM_ERR_DEVICE_LOCKED);
    EXPECT_NE(device->errors().find("from 127.0.0.1: locked"), std::string::npos) << device->errors();
}

// The listening socket takes a burst of connections: its backlog is 128.
TEST_F(DeviceGuard, TheListeningBacklogTakesABurst) {
    auto device = startDevice();
    auto r = vdz::test::run({"/usr/bin/ss", "-Hltn", "sport = :" + std::to_string(device->port())});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream columns(r.out);
    std::string state, recvQ, sendQ;
    columns >> state >> recvQ >> sendQ;
    EXPECT_EQ(sendQ, "128") << r.out;
}

}  // namespace
}  // namespace pelmora::test
