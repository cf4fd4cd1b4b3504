// pelmora-device: a fax device's address book on the network, for tests and demonstrations.
// It serves the persons and groups of an address book file over HTTPS on 127.0.0.1, behind a
// password, with switches that make it fail the ways a real device can.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "pelmora/core/AddressBookFile.h"
#include "pelmora/core/Certificate.h"
#include "pelmora/core/DeviceProtocol.h"
#include "pelmora/core/FaxJob.h"
#include "pelmora/tools/device/FaxReception.h"
#include "pelmora/tools/device/JobRegistry.h"
#include "pelmora/tools/device/JobService.h"
#include "pelmora/tools/device/Announcement.h"
#include "pelmora/tools/device/Lockout.h"
#include "pelmora/tools/device/Outbox.h"
#include "pelmora/tools/device/SendingOptions.h"
#include "pelmora/tools/device/TlsFront.h"

namespace pelmora::device {
namespace {

const char *const kUsage = R"(usage: pelmora-device (--book FILE | --outbox DIR) (--password-file FILE | --no-password) [options]

Serves the persons and groups of the address book FILE (made with pelmora-abook) on
127.0.0.1 over HTTPS, and with --outbox receives fax jobs into DIR: each accepted job gets a
folder of its own there with job.json and the document, and one line on standard output.
The password guards both; it is the first line of the password file ("-": standard input)
and is held only as a keyed hash. The fax dialog types up to 4 digits, so a device for it
needs such a password (any other gets a warning at start). On start it prints its certificate's fingerprint and
"listening on 127.0.0.1:PORT".

  --no-password       take jobs and reads without a password, as a device set up without
                      one does
  --port N            listen on port N (default: a free port of its choosing)
  --state-dir DIR     keep the key and certificate in DIR, so the fingerprint stays the same
                      across starts (default: a new certificate each start)
  --fault KIND        fail on purpose: slow (answer after --slow-ms), cut (break off each
                      answer halfway), not-readable (refuse to be read), garbage (answer
                      bytes that are no address book), die-after-delivery (end at once
                      when a recipient got a fax, before its status says so)
  --slow-ms N         the delay of --fault slow (default 60000)
  --lockout-seconds N after --lockout-after wrong passwords in a row from one address, refuse
                      it ("locked") for N seconds, twice as long at each lock that follows
                      (default 60, at most a day)
  --lockout-after N   how many wrong passwords in a row lock an address (default 3)
  --announce NAME     announce the device as NAME on the local network (DNS-SD, service type
                      _vuruzodoz._tcp, through the Avahi daemon), for vuruzodoz-setup --discover
  --max-connections N connections at once (default 128), a quarter of them from one address
  --handshake-seconds N  time for a client's TLS handshake, and again for its request's
                      headers (default 10)
  --verbose           write one line per request to standard error (never a password)
)";

enum class Fault { None, Slow, Cut, NotReadable, Garbage };

struct Options {
    std::string book, outbox, passwordFile, stateDir;
    int port = 0;
    Fault fault = Fault::None;
    int slowMs = 60000;
    int lockoutSeconds = 60;
    int lockoutAfter = 3;
    int maxConnections = 128;
    int handshakeSeconds = 10;
    bool verbose = false;
    SendingOptions sending;
    bool noPassword = false;
    std::string announce;  // the name announced on the network, or none
};

// Being noreturn, it lets callers use an optional right after the check that failed. std::exit
// runs no destructors of local objects. By the calls here, code 2 stands for a wrong command line
// and 1 for a failure at start.
[[noreturn]] void fail(const std::string &why, int code = 1) {
    std::cerr << "pelmora-device: " << why << "\n";
    std::exit(code);
}

std::optional<int> number(const std::string &text, int min, int max) {
    // At most 9 digits, so the largest text, 999999999, fits an int and std::stoi cannot throw.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    int v = std::stoi(text);
    if (v < min || v > max) return std::nullopt;
    return v;
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves `i` past the value, so the loop does not take it for a switch. It is also handed
        // to takeSendingOption, which calls it only for switches of its own.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value", 2);
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage << kSendingUsage;
            std::exit(0);
        } else if (a == "--book") {
            o.book = value();
        } else if (a == "--outbox") {
            o.outbox = value();
        } else if (a == "--password-file") {
            o.passwordFile = value();
        } else if (a == "--state-dir") {
            o.stateDir = value();
        } else if (a == "--port") {
            auto p = number(value(), 0, 65535);
            if (!p) fail("--port takes 0 to 65535", 2);
            o.port = *p;
        } else if (a == "--slow-ms") {
            auto p = number(value(), 0, 3600000);
            if (!p) fail("--slow-ms takes 0 to 3600000", 2);
            o.slowMs = *p;
        } else if (a == "--lockout-seconds") {
            auto p = number(value(), 1, 86400);
            if (!p) fail("--lockout-seconds takes 1 to 86400", 2);
            o.lockoutSeconds = *p;
        } else if (a == "--max-connections") {
            auto p = number(value(), 1, 4096);
            if (!p) fail("--max-connections takes 1 to 4096", 2);
            o.maxConnections = *p;
        } else if (a == "--handshake-seconds") {
            auto p = number(value(), 1, 300);
            if (!p) fail("--handshake-seconds takes 1 to 300", 2);
            o.handshakeSeconds = *p;
        } else if (a == "--lockout-after") {
            auto p = number(value(), 1, 1000);
            if (!p) fail("--lockout-after takes 1 to 1000", 2);
            o.lockoutAfter = *p;
        } else if (a == "--fault") {
            std::string f = value();
            if (f == "slow") o.fault = Fault::Slow;
            else if (f == "cut") o.fault = Fault::Cut;
            else if (f == "not-readable") o.fault = Fault::NotReadable;
            else if (f == "garbage") o.fault = Fault::Garbage;
            else if (f == "die-after-delivery") o.sending.rules.dieAfterDelivery = true;
            else fail("unknown fault \"" + f + "\" (slow, cut, not-readable, garbage, die-after-delivery)", 2);
        } else if (a == "--no-password") {
            o.noPassword = true;
        } else if (a == "--announce") {
            o.announce = value();
            // A DNS-SD instance name is a single DNS label, which holds at most 63 bytes.
            if (o.announce.empty() || o.announce.size() > 63) fail("--announce takes a name of 1 to 63 bytes", 2);
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (std::string why; takeSendingOption(a, value, o.sending, why)) {
            if (!why.empty()) fail(why, 2);
        } else {
            fail("unknown argument \"" + a + "\" (see --help)", 2);
        }
    }
    if (o.book.empty() && o.outbox.empty()) fail("--book FILE or --outbox DIR is needed (see --help)", 2);
    if (o.passwordFile.empty() && !o.noPassword) fail("--password-file FILE or --no-password is needed (see --help)", 2);
    if (!o.passwordFile.empty() && o.noPassword) fail("--password-file and --no-password exclude each other", 2);
    return o;
}

// The password as a keyed hash under a key made at start: the device can check a password
// in constant time without holding it.
class PasswordCheck {
public:
    // The password comes by value and only this copy is wiped; the caller has to wipe its own. The
    // key is drawn anew for each object, so the same password gives a different hash at each
    // start.
    explicit PasswordCheck(std::string password) {
        if (RAND_bytes(key_, sizeof key_) != 1) fail("no random numbers");
        digest(password, expected_);
        OPENSSL_cleanse(password.data(), password.size());
    }
    // A device set up without a password takes whatever a client sends, none included.
    static PasswordCheck none() {
        // Built from an empty password merely to have its fields filled; open_ makes both checks
        // answer before the hash is looked at.
        PasswordCheck check{std::string()};
        check.open_ = true;
        return check;
    }
    // Counts an empty candidate as wrong unless the device is open, whereas matches() compares it
    // like any other. The fax jobs use this one, the address book uses matches().
    bool accepts(const std::string &candidate) const { return open_ || (!candidate.empty() && matches(candidate)); }
    bool matches(const std::string &candidate) const {
        if (open_) return true;
        unsigned char got[32];
        digest(candidate, got);
        // Both sides are 32-byte hashes whatever the length of the password, and CRYPTO_memcmp
        // takes the same time wherever they differ.
        return CRYPTO_memcmp(got, expected_, sizeof got) == 0;
    }

private:
    void digest(const std::string &text, unsigned char out[32]) const {
        unsigned int n = 32;
        HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char *>(text.data()), text.size(), out, &n);
    }
    unsigned char key_[32];
    unsigned char expected_[32];
    bool open_ = false;
};

std::string readPasswordFile(const std::string &path) {
    std::string text;
    if (path == "-") {
        std::getline(std::cin, text);
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) fail("cannot read the password file " + path);
        std::getline(in, text);
    }
    // getline drops only the line feed, so a file with Windows line ends would leave "1234\r",
    // which no client's "1234" would match.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// The fax dialog's password field takes at most four digits (left empty, no password is sent).
// A device behind any other password can be read with pelmora-abook but never from the dialog.
bool typeableInTheFaxDialog(const std::string &password) {
    // "0042" and an empty password pass; "12345" and "12a" do not.
    return password.size() <= 4 && password.find_first_not_of("0123456789") == std::string::npos;
}

// Lets slow answers end at once when the device is stopped.
class Stopping {
public:
    void stop() {
        {
            // The flag is set under the lock, so a sleeper cannot check it, miss the wake-up and
            // then wait its full time.
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
    }
    void sleep(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The flag is never reset: after stop(), each later sleep returns at once. The predicate
        // also sends a spurious wake-up back to waiting.
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

// Joins the TLS front with the HTTP handlers behind it. A request passes the front, arrives on a
// loopback port with the token, and is routed to the status, the address book, the fax reception
// or the jobs. Construct it, check valid(), then call bind() and listen(); stop() comes from
// another thread. It keeps references to the options, password and clock and a pointer to the log,
// so these must outlive it.
class DeviceServer {
public:
    DeviceServer(const Options &options, Identity &identity, PasswordCheck &password, FaxLog *log,
                 const DeviceClock &clock)
        : options_(options), password_(password), log_(log), clock_(clock),
          context_(makeContext(identity)), front_(context_.get(), frontLimits(options)),
          lockout_(std::chrono::seconds(options.lockoutSeconds), static_cast<unsigned>(options.lockoutAfter)) {
        // Read before bind(), so no request can be handled before the stored jobs are known.
        if (!options_.outbox.empty()) registry_.load(options_.outbox);
    }

    // False when makeContext() failed; the front would then hold a null context, so bind() must
    // not follow.
    bool valid() { return context_ != nullptr; }

    int bind() {
        // Behind the front: one request per connection, each on a thread of its own up to the
        // front's limit, so that slow uploads never keep another request waiting.
        server_.new_task_queue = [n = options_.maxConnections] { return new httplib::ThreadPool(static_cast<size_t>(n)); };
        // The front rewrites only the first header block of a connection and copies the rest as it
        // comes. A second request on it would carry no token and would be refused.
        server_.set_keep_alive_max_count(1);
        server_.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            const std::string token = req.get_header_value(TlsFront::kFrontHeader);
            // CRYPTO_memcmp reads the given number of bytes from both sides, so the lengths must
            // be equal before it is called.
            if (token.size() == token_.size() && CRYPTO_memcmp(token.data(), token_.data(), token.size()) == 0)
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.set_read_timeout(std::chrono::seconds(5));
        server_.set_write_timeout(std::chrono::seconds(5));
        // A fax document is large; an address book request is a few bytes.
        server_.set_payload_max_length(options_.outbox.empty() ? 64 * 1024 : kMaxFaxDocumentBytes + 64 * 1024);
        if (options_.verbose)
            server_.set_logger([](const httplib::Request &req, const httplib::Response &res) {
                // Method, path and status only: the request's body can hold a password.
                std::fprintf(stderr, "pelmora-device: %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
            });
        server_.Get(kStatusPath, [this](const httplib::Request &, httplib::Response &res) { status(res); });
        // Without a book the path is not registered at all, and the HTTP library answers 404. The
        // fax path below goes the same way without an outbox.
        if (!options_.book.empty())
            server_.Post(kAddressBookPath,
                         [this](const httplib::Request &req, httplib::Response &res) { addressBook(req, res); });
        if (!options_.outbox.empty())
            server_.Post(kFaxJobPath, [this](const httplib::Request &req, httplib::Response &res,
                                             const httplib::ContentReader &reader) {
                reception_.receive(req, res, reader, peerOf(req));
            });
        if (log_)
            serveJobs(server_, *log_, clock_,
                      [this](const std::string &password, const httplib::Request &req, httplib::Response &res) {
                          return admitToJobs(password, req, res);
                      });
        // The handlers' port is taken first, because the front has to know where to forward before
        // it accepts anyone. The result is the front's port, the one clients use, or -1.
        int inner = server_.bind_to_any_port("127.0.0.1");
        if (inner <= 0) return -1;
        front_.forwardTo(inner, token_);
        return front_.bind("127.0.0.1", options_.port);
    }
    void listen() {
        std::atomic<bool> innerDone{false};
        // The handlers run on a thread of their own while the calling thread accepts for the
        // front. front_.run() returns only after stop() was called.
        std::thread inner([&] {
            server_.listen_after_bind();
            innerDone = true;
        });
        front_.run();
        // The handlers' server ignores a stop until it runs.
        while (!innerDone) {
            server_.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        inner.join();
    }
    // May be called again and again, and the signal thread does so. front_.stop() returns once the
    // front's connections are gone, and only then are the handlers told to stop.
    void stop() {
        // Slow answers end first, so that the front's connections can.
        stopping_.stop();
        front_.stop();
        server_.stop();
    }

private:
    // Applies the fault switch to an answer; true when the answer is already given.
    bool faulty(httplib::Response &res, const std::string &body) {
        switch (options_.fault) {
        // False on purpose: after the delay the caller still gives the real answer. The delay ends
        // early when the device stops.
        case Fault::Slow: stopping_.sleep(options_.slowMs); return false;
        case Fault::Garbage: {
            std::string junk(512, '\0');
            RAND_bytes(reinterpret_cast<unsigned char *>(junk.data()), static_cast<int>(junk.size()));
            junk[0] = '\x7f';  // never the start of a JSON text
            res.set_content(junk, kJsonType);
            return true;
        }
        case Fault::Cut: {
            // Announces the whole length, sends half of it, then drops the connection.
            auto shared = std::make_shared<std::string>(body);
            // The library calls the provider after the handler has returned, when `body` is gone;
            // the shared copy lives on in the lambda. A 20-byte body announces 20 and sends 10;
            // the next call has offset 10, and its false breaks the answer off.
            res.set_content_provider(shared->size(), kJsonType,
                                     [shared](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset > 0) return false;
                                         sink.write(shared->data(), shared->size() / 2);
                                         return true;
                                     });
            return true;
        }
        default: return false;
        }
    }

    void status(httplib::Response &res) {
        // Asks for no password. Without a book, or under the not-readable fault, the answer says
        // that the book cannot be read.
        std::string body = encodeStatus(!options_.book.empty() && options_.fault != Fault::NotReadable);
        if (!faulty(res, body)) res.set_content(body, kJsonType);
    }

    void addressBook(const httplib::Request &req, httplib::Response &res) {
        auto password = decodeReadRequest(req.body);
        if (!password) {
            res.status = 400;
            res.set_content(R"({"error":"bad request"})", kJsonType);
            return;
        }
        // Asked before the password is compared, so during a lock even the right one is refused.
        // The decoded password is wiped on this path as on the other.
        if (int64_t left = lockout_.lockedFor(peerOf(req))) {
            OPENSSL_cleanse(password->data(), password->size());
            return answerLocked(res, left);
        }
        bool accepted = password_.matches(*password);
        OPENSSL_cleanse(password->data(), password->size());
        // Right and wrong attempts are both recorded. A nonzero result means this very attempt
        // brought a lock, and the client hears of the lock instead of a plain refusal.
        if (int64_t locked = lockout_.record(peerOf(req), accepted)) return answerLocked(res, locked);
        // Comes after the record, so wrong passwords count towards the lockout under this fault
        // too; right and wrong ones get the same 503.
        if (options_.fault == Fault::NotReadable) {
            res.status = 503;
            res.set_content(R"({"error":"not readable"})", kJsonType);
            return;
        }
        if (!accepted) {
            // Garbage and cut replace the refusal as well, and then the 401 is not set; slow
            // delays it.
            if (!faulty(res, R"({"error":"password"})")) {
                res.status = 401;
                res.set_content(R"({"error":"password"})", kJsonType);
            }
            return;
        }
        std::unique_ptr<AddressBookFile> file;
        AddressBook book;
        // Opened anew for each request, so the answer follows the file as it is now, not as it was
        // at start.
        Status s = AddressBookFile::open(options_.book, AddressBookFile::Mode::Read, file);
        if (s.ok()) s = file->read(book);
        if (!s.ok()) {
            // The path and the cause stay on the device's standard error; the client gets only a
            // general sentence.
            std::fprintf(stderr, "pelmora-device: %s: %s\n", options_.book.c_str(), s.message.c_str());
            res.status = 500;
            res.set_content(R"({"error":"the address book cannot be read"})", kJsonType);
            return;
        }
        std::string body = encodeDeviceBook(book);
        if (!faulty(res, body)) res.set_content(body, kJsonType);
    }

    static void error(httplib::Response &res, int status, const std::string &why) {
        res.status = status;
        // With the replace handler, bytes in `why` that are not UTF-8 become a replacement
        // character; by default dump() would throw on them.
        res.set_content(nlohmann::json{{"error", why}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                        kJsonType);
    }

    // The jobs' questions keep to the address book's rules: the same password, the same
    // lockout of an address that guesses.
    bool admitToJobs(const std::string &password, const httplib::Request &req, httplib::Response &res) {
        // The comma gives the answer and then false. Whenever this function returns false, `res`
        // is already filled and the caller must add nothing.
        if (int64_t left = lockout_.lockedFor(peerOf(req))) return answerLocked(res, left), false;
        bool accepted = password_.accepts(password);
        if (int64_t locked = lockout_.record(peerOf(req), accepted)) return answerLocked(res, locked), false;
        if (!accepted) error(res, 401, "password");
        return accepted;
    }

    // A job just stored goes into the sending log, which counts its pages from the stored
    // document (mapped, not read into memory).
    void stored(const std::string &id, const FaxJob &job, const std::string &documentPath) {
        // run() makes a log only together with an outbox.
        if (!log_) return;
        std::string why;
        MappedFile document(documentPath);
        // A failure goes to standard error only; nothing is reported back to the reception that
        // called.
        if (!log_->add(id, job, document.bytes(), clock_.now(), &why))
            std::fprintf(stderr, "pelmora-device: %s: %s\n", id.c_str(), why.c_str());
    }

    const Options &options_;
    PasswordCheck &password_;
    FaxLog *log_;
    const DeviceClock &clock_;
    // Members are built in the order they are declared: this needs options_, front_ needs
    // context_, and reception_ is given outbox_, registry_ and lockout_. Moving one above what it
    // needs would hand out something not yet built.
    Outbox outbox_{options_.outbox};
    // TLS is the front's; the handlers behind it are reached only with its token.
    static std::string makeToken() {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1) fail("no random numbers");
        static const char hex[] = "0123456789abcdef";
        std::string t;
        // Two hex digits a byte, high half first: 0xA7 becomes "a7", and 32 bytes make 64
        // characters that fit a header line.
        for (unsigned char b : bytes) t += hex[b >> 4], t += hex[b & 15];
        return t;
    }
    static std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> makeContext(Identity &identity) {
        std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        // The certificate goes in before its key, and the last key check confirms that the two
        // belong together. Any failing step gives a null context, which valid() reports.
        if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate(ctx.get(), identity.cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx.get(), identity.key.get()) != 1 || SSL_CTX_check_private_key(ctx.get()) != 1 ||
            !limitToAeadCiphers(ctx.get()))
            return {nullptr, SSL_CTX_free};
        // The front times one handshake per connection; this keeps a TLS 1.2 client from starting
        // another one later.
        SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
        return ctx;
    }
    static TlsFront::Limits frontLimits(const Options &o) {
        TlsFront::Limits l;
        l.connections = static_cast<size_t>(o.maxConnections);
        // 128 connections allow 32 from one address. With fewer than 4 the quarter would be 0 and
        // nobody could connect, hence at least 1.
        l.perAddress = std::max<size_t>(1, l.connections / 4);
        l.handshake = std::chrono::seconds(o.handshakeSeconds);
        return l;
    }
    // To the handlers each connection comes from the front on loopback, so the socket's own
    // address says nothing about the client. The lockout goes by this header instead.
    static std::string peerOf(const httplib::Request &req) { return req.get_header_value(TlsFront::kPeerHeader); }

    std::string token_ = makeToken();
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> context_;
    TlsFront front_;
    httplib::Server server_;
    Stopping stopping_;
    Lockout lockout_;
    JobRegistry registry_;
    FaxReception reception_{outbox_, registry_, lockout_,
                            [this](std::string &candidate) {
                                // The verdict is kept before the candidate is overwritten, which
                                // is why the candidate comes as a non-const reference.
                                bool right = password_.accepts(candidate);
                                OPENSSL_cleanse(candidate.data(), candidate.size());
                                return right;
                            },
                            [this](const std::string &id, const FaxJob &job, const std::string &documentPath) {
                                stored(id, job, documentPath);
                            }};
};

// Starts the device in a fixed order: signals, files, password, certificate, log and sender,
// server, and only then the threads. fail() is used only before those threads run. Locals are
// destroyed in reverse order, so the server and the sender go before the log, the line and the
// clock they refer to.
int run(int argc, char **argv) {
    Options options = parse(argc, argv);
    // Signals are taken by one thread of their own, which stops the server in an orderly way.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before any thread is started: threads inherit the mask, and one without it could
    // take the signal and end the process on the spot.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    if (!options.book.empty()) {
        // Opened only to fail at start instead of at the first request; the block's end lets go of
        // it.
        std::unique_ptr<AddressBookFile> file;
        Status s = AddressBookFile::open(options.book, AddressBookFile::Mode::Read, file);
        if (!s.ok()) fail(options.book + ": " + s.message);
    }
    if (!options.outbox.empty()) {
        std::string why;
        if (!Outbox::prepare(options.outbox, &why)) fail(options.outbox + ": " + why);
    }
    std::string passwordText = options.noPassword ? std::string() : readPasswordFile(options.passwordFile);
    if (!options.noPassword && !typeableInTheFaxDialog(passwordText))
        std::cerr << "pelmora-device: warning: the fax dialog's password field takes up to 4 digits; "
                     "this password cannot be typed there\n";
    PasswordCheck password = options.noPassword ? PasswordCheck::none() : PasswordCheck(passwordText);
    // PasswordCheck wiped its own copy; this wipes the one read from the file.
    OPENSSL_cleanse(passwordText.data(), passwordText.size());
    Identity identity;
    std::string renewedFrom;
    Status s = options.stateDir.empty() ? makeSelfSignedIdentity("pelmora-device", identity)
                                        : loadOrMakeIdentity(options.stateDir, "pelmora-device", identity, &renewedFrom);
    if (!s.ok()) fail(s.message);
    // Whoever pinned the old certificate must pin the new one: the line says both.
    if (!renewedFrom.empty())
        std::cout << "pelmora-device: certificate renewed: " << renewedFrom << " is replaced by "
                  << certificateFingerprint(identity.cert.get()) << "; pin the new fingerprint" << std::endl;

    // The outbox's sending: its statuses read back first, so that a restart goes on where the
    // last run stopped.
    DeviceClock clock(options.sending.clockStart, options.sending.clockRate);
    // The sender keeps a reference to it, so it is declared first and filled before the sender is
    // made. Without --line it stays as constructed.
    Line line;
    std::unique_ptr<FaxLog> log;
    std::unique_ptr<Sender> sender;
    if (!options.outbox.empty()) {
        std::string why;
        if (!options.sending.lineFile.empty()) {
            auto loaded = Line::load(options.sending.lineFile, &why);
            if (!loaded) fail(why);
            line = std::move(*loaded);
        }
        log = std::make_unique<FaxLog>(options.outbox);
        // Loaded before the sender starts and before a request can add a job.
        if (!log->load(clock.now(), &why)) fail(options.outbox + ": " + why);
        sender = std::make_unique<Sender>(*log, line, clock, options.sending.rules);
    }
    DeviceServer server(options, identity, password, log.get(), clock);
    if (!server.valid()) fail("cannot start TLS with the certificate");
    int port = server.bind();
    // The port is named only when one was asked for; with 0 there is no number to show.
    if (port <= 0) fail("cannot listen on 127.0.0.1" + (options.port ? ":" + std::to_string(options.port) : std::string()));

    // A signal that comes before the server has begun to listen must still end it: the server
    // ignores a stop until it runs, so the stop is repeated until listening has ended.
    std::atomic<bool> listening{true};
    std::thread signalThread([&] {
        int sig = 0;
        // Takes the blocked signal as an ordinary return value, so server.stop() may use locks,
        // which a signal handler must not.
        sigwait(&signals, &sig);
        while (listening) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::unique_ptr<Announcement> announcement;
    // The port is known only after bind(), and with --port 0 only bind() can tell it.
    if (!options.announce.empty()) announcement = announce(options.announce, static_cast<uint16_t>(port));
    // The port already listens here, so a program that waits for this line can connect at once;
    // the backlog holds it until listen() runs. std::endl flushes, so the line also gets through a
    // pipe without delay.
    std::cout << "pelmora-device: certificate " << certificateFingerprint(identity.cert.get()) << "\n"
              << "pelmora-device: listening on 127.0.0.1:" << port << std::endl;
    if (sender) sender->start();
    server.listen();
    // Set before the SIGTERM below, so a signal thread woken by it skips the stop loop and ends.
    listening = false;
    if (sender) sender->stop();
    // When listening ended by itself, wake the signal thread so that it can end too.
    ::kill(::getpid(), SIGTERM);
    // If that thread had already taken an earlier signal, the SIGTERM just stays pending, since it
    // is blocked. The join must come before `server` and `signals`, which the thread uses, go out
    // of scope.
    signalThread.join();
    return 0;
}

}  // namespace
}  // namespace pelmora::device

int main(int argc, char **argv) { return pelmora::device::run(argc, argv); }
