/*
 * Opens an LDAP connection and uses it to look up fax recipients and to turn a group into its
 * persons. Opening runs in a fixed order: settings, TLS options, StartTLS where it applies, the
 * bind, then a probe of the search base, with a timer thread able to cut the socket until all of
 * that is done. Searching and member reading then share the one handle and poll it in short steps,
 * so that a cancel flag and a limit on silence are both noticed. Member reading takes whichever
 * answer comes next on the handle, so calls on one object must not overlap. Both sort what they
 * return the same way.
 */
#include "pelmora/Directory.h"

#include <ldap.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/text/CaseFolding.h"

namespace pelmora::directory {
namespace {

using Clock = std::chrono::steady_clock;

// How often a running search looks at its cancel flag.
constexpr int kPollMs = 5;
// Group members are read this many at a time, each its own base search on the one connection.
constexpr size_t kMembersInFlight = 64;
// Used when the settings name no CA file of their own.
constexpr const char *kSystemCAFile = "/etc/ssl/certs/ca-certificates.crt";

// Splits milliseconds into the seconds and microseconds libldap wants: 1500 becomes 1 s and 500000
// us, and the poll step of 5 becomes 0 s and 5000 us.
timeval tv(int ms) { return {ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)}; }

// The server's or the TLS layer's own words about the last failure on this handle, empty when
// there are none. libldap hands out a copy, which is freed here once it is in the string.
std::string diagnostic(LDAP *ld) {
    char *text = nullptr;
    std::string out;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) == LDAP_OPT_SUCCESS && text) {
        out = text;
        ldap_memfree(text);
    }
    return out;
}

// Joins the standard text of the code with the diagnostic text, unless the two say the same. The
// diagnostic belongs to the handle's latest operation, so this must be called before another one
// runs on it.
std::string because(LDAP *ld, int rc) {
    std::string why = ldap_err2string(rc);
    std::string more = diagnostic(ld);
    if (!more.empty() && more != why) why += " (" + more + ")";
    return why;
}

// Values carry a length and need not end in NUL, so they are copied by length. An attribute the
// entry lacks gives a null array, which becomes an empty string; freeing null does nothing.
std::string firstValue(LDAP *ld, LDAPMessage *entry, const std::string &attribute) {
    berval **values = ldap_get_values_len(ld, entry, attribute.c_str());
    std::string out;
    if (values && values[0]) out.assign(values[0]->bv_val, values[0]->bv_len);
    ldap_value_free_len(values);
    return out;
}

// The order of the attribute names is a preference: the first one with a non-empty value wins, and
// the later ones are not looked at.
std::string firstValue(LDAP *ld, LDAPMessage *entry, const std::vector<std::string> &attributes) {
    for (const auto &a : attributes)
        if (auto v = firstValue(ld, entry, a); !v.empty()) return v;
    return {};
}

// An entry usually has several objectClass values, and one match among them is enough. LDAP
// compares these names without regard to case, so the code does too. The search has to request
// objectClass, or every entry would pass for a person.
bool isGroupEntry(LDAP *ld, LDAPMessage *entry) {
    berval **values = ldap_get_values_len(ld, entry, "objectClass");
    bool group = false;
    for (size_t i = 0; values && values[i]; ++i) {
        std::string_view v(values[i]->bv_val, values[i]->bv_len);
        group = group || vdz::text::compareCaseInsensitive(v, "groupOfNames") == 0 ||
                vdz::text::compareCaseInsensitive(v, "groupOfUniqueNames") == 0;
    }
    ldap_value_free_len(values);
    return group;
}

// Sorted as the picker's lists sort: name, then fax number, both case-insensitive, Z to A.
void sortAsPicker(std::vector<Entry> &entries) {
    // Returning c > 0 puts the greater name first, so adams, Brown, clark come out as clark,
    // Brown, adams. A group has no fax number and is compared by the word "Group" in its place.
    // Entries equal in both keys keep the order they arrived in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (int c = vdz::text::compareCaseInsensitive(a.name, b.name)) return c > 0;
        std::string_view fa = a.group ? "Group" : std::string_view(a.fax), fb = b.group ? "Group" : std::string_view(b.fax);
        return vdz::text::compareCaseInsensitive(fa, fb) > 0;
    });
}

// The pointers lead into the strings of `names`, so that vector must outlive the list and stay
// unchanged while it is in use. The closing null is how libldap finds the end.
std::vector<char *> attributeList(std::vector<std::string> &names) {
    std::vector<char *> list;
    for (auto &n : names) list.push_back(n.data());
    list.push_back(nullptr);
    return list;
}

// Ends a connection that has not finished opening by its deadline: libldap waits for a TLS
// handshake without any time-out of its own (a server that takes the connection and then
// says nothing keeps it turning forever), so the socket is shut down under it, which ends
// every read it waits in.
class OpeningDeadline {
public:
    // The wait ends early only once done_ is set, so a spurious wake-up does not count. fired_ is
    // set even when no socket is known yet; connected() then does the shutdown itself.
    explicit OpeningDeadline(int ms) : thread_([this, ms] {
        std::unique_lock lock(mutex_);
        if (cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) return;
        fired_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }) {}
    ~OpeningDeadline() {
        {
            // done_ changes under the lock, so the timer thread cannot miss it between testing the
            // flag and going to sleep. The join then guarantees that no shutdown comes from this
            // timer after the destructor returns.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Time can run out before there is a socket, for instance during the name lookup. A connection
    // made after that is shut at once, so the handshake that follows fails instead of waiting.
    void connected(int fd) {
        std::lock_guard lock(mutex_);
        fd_ = fd;
        if (fired_) ::shutdown(fd_, SHUT_RDWR);
    }
    // Once closed, the descriptor number may be given to some other file or socket, and a late
    // shutdown would hit that one. Forgetting it here prevents this.
    void closed() {
        std::lock_guard lock(mutex_);
        fd_ = -1;
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }
    // Stays true after the connection closes, which lets a failed opening be told apart from a
    // server that was never reached.
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void markReached() {
        std::lock_guard lock(mutex_);
        reached_ = true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false, fired_ = false, reached_ = false;
    int fd_ = -1;
    // Declared last because the thread starts during construction and uses the mutex, the
    // condition variable and the flags at once; these must already be initialised.
    std::thread thread_;
};

// libldap writes with write(2): to a server that has gone, that raises SIGPIPE, which would
// end the program. While a call runs the signal is held for this thread, and one that came
// is taken back before it is let through again.
class HeldSigpipe {
public:
    HeldSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already waiting before this object existed was not raised by the LDAP
        // call, so it must be left for whoever expects it.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~HeldSigpipe() {
        if (!wasPending_) {
            // A zero time-out makes this a pure collection of what is pending, without waiting. It
            // has to come before the old mask is restored, since unblocking with the signal still
            // pending would deliver it.
            timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

// libldap calls this when the TCP connection stands, before the TLS handshake, so the timer knows
// the socket in time to cut a handshake that hangs. Returning 0 lets the connection go on.
int onConnect(LDAP *, Sockbuf *sb, LDAPURLDesc *, sockaddr *, ldap_conncb *ctx) {
    auto *deadline = static_cast<OpeningDeadline *>(ctx->lc_arg);
    ber_socket_t fd = -1;
    ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd);
    if (deadline) {
        deadline->markReached();
        deadline->connected(fd);
    }
    return 0;
}

void onClose(LDAP *, Sockbuf *, ldap_conncb *ctx) {
    if (auto *deadline = static_cast<OpeningDeadline *>(ctx->lc_arg)) deadline->closed();
}

}  // namespace

// libldap keeps a pointer to `callbacks`, so the struct must stay at one address as long as the
// handle lives; it is held through a unique_ptr, and moving that does not move it.
struct Directory::Connection {
    LDAP *ld = nullptr;
    ldap_conncb callbacks{onConnect, onClose, nullptr};
    ~Connection() {
        // The unbind closes the socket and so may run onClose. The timer it would report to
        // belongs to open() and may be gone by then.
        callbacks.lc_arg = nullptr;
        if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
};

Directory::Directory(Settings settings, std::unique_ptr<Connection> connection)
    : settings_(std::move(settings)), connection_(std::move(connection)) {}
Directory::~Directory() {
    // A member is normally destroyed after the destructor's body, when `held` would already be
    // gone, so the connection is reset by hand while the signal is still blocked.
    HeldSigpipe held;  // the unbind writes too
    connection_.reset();
}

// `directory` is null after any failure and set only when every step has succeeded. The password
// is read before the network is touched, and TLS comes before the bind, so the password goes out
// unencrypted only where the settings ask for a plain connection.
Status Directory::open(const Settings &settings, std::unique_ptr<Directory> &directory) {
    directory.reset();
    if (Status s = settings.check(); !s.ok()) return s;
    // Stands before the connection, so on an early return the connection is torn down first and
    // its unbind still runs with SIGPIPE blocked.
    HeldSigpipe held;
    std::string password;
    if (!settings.bindDn.empty())
        if (Status s = readPasswordFile(settings.passwordFile, password); !s.ok()) return s;

    auto connection = std::make_unique<Connection>();
    const std::string &uri = settings.uri;
    // This only parses the address and creates the handle. The connection is made by the first
    // operation that needs it, which is why the options and the timer can still be set up below.
    if (int rc = ldap_initialize(&connection->ld, uri.c_str()); rc != LDAP_SUCCESS)
        return Status::failure(kBadSettings, "\"" + uri + "\" is not a directory address: " + ldap_err2string(rc));
    LDAP *ld = connection->ld;
    int version = LDAP_VERSION3;
    timeval wait = tv(settings.timeoutMs);
    // Every TLS option is set on this handle, so that nothing in ldap.conf or .ldaprc (such as
    // TLS_REQCERT never) loosens the check of the server's certificate.
    int demand = LDAP_OPT_X_TLS_DEMAND, newContext = 0;
    std::string ca = settings.caFile.empty() ? kSystemCAFile : settings.caFile;
    const bool withTls = uri.rfind("ldaps://", 0) == 0 || !settings.plain;
    if (ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &wait) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_TIMEOUT, &wait) != LDAP_OPT_SUCCESS)
        return Status::failure(kBadSettings, "the connection settings for " + uri + " cannot be used");
    // The new context must come last: it is built from the options set before it, and this is the
    // point where an unreadable CA file shows up. The 0 asks for a client context.
    if (withTls && (ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTDIR, nullptr) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.c_str()) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &newContext) != LDAP_OPT_SUCCESS))
        return Status::failure(kTls, "the CA file " + ca + " for " + uri + " cannot be read or holds no certificate");

    // One timer covers everything from the first connect to the probe of the base, so timeoutMs
    // bounds the opening as a whole, not each step.
    OpeningDeadline deadline(settings.timeoutMs);
    connection->callbacks.lc_arg = &deadline;
    if (ldap_set_option(ld, LDAP_OPT_CONNECT_CB, &connection->callbacks) != LDAP_OPT_SUCCESS)
        return Status::failure(kBadSettings, "the connection settings for " + uri + " cannot be used");
    // Declared after the timer, so it is destroyed before it, and no callback can reach a timer
    // that no longer exists. It refers to the Connection itself, not to the unique_ptr, and so
    // still works after that has been moved from.
    struct Detach {
        Connection &c;
        ~Detach() { c.callbacks.lc_arg = nullptr; }
    } detach{*connection};

    // Turns a failed step into the status the caller sees. The order of the tests matters: a
    // socket cut by the timer looks to libldap like a lost server or a failed handshake, so the
    // time-out is asked about first.
    auto connectFailure = [&](int rc, bool tlsStep) {
        std::string why = because(ld, rc);
        if (rc == LDAP_TIMEOUT || deadline.fired()) {
            return Status::failure(kTimedOut, "the directory server " + uri + " did not answer within " +
                                                  std::to_string(settings.timeoutMs) + " ms");
        }
        // A certificate that is not trusted ends the connection in the handshake: libldap then
        // says why in its diagnostic text.
        bool certificate = why.find("TLS") != std::string::npos || why.find("certificate") != std::string::npos ||
                           rc == LDAP_CONNECT_ERROR;
        if (certificate)
            return Status::failure(kTls, "the directory server " + uri + " is not trusted: " + why);
        // Reached, an ldaps:// server that ends the connection at once ended it in the handshake.
        if (rc == LDAP_SERVER_DOWN && uri.rfind("ldaps://", 0) == 0 && deadline.reached())
            return Status::failure(kTls, "the directory server " + uri +
                                             " is not trusted or refused TLS: the TLS handshake failed (" + why + ")");
        // Comes before the StartTLS case, so a server that is simply not there is reported as
        // unreachable even when the step that failed was StartTLS.
        if (rc == LDAP_SERVER_DOWN)
            return Status::failure(kUnreachable, "the directory server " + uri + " cannot be reached: " + why);
        if (tlsStep)
            return Status::failure(kTls, "the directory server " + uri + " refused TLS (StartTLS): " + why);
        return Status::failure(kServerError, "the directory server " + uri + " answered: " + why);
    };

    if (uri.rfind("ldap://", 0) == 0 && !settings.plain) {
        if (int rc = ldap_start_tls_s(ld, nullptr, nullptr); rc != LDAP_SUCCESS) return connectFailure(rc, true);
    }
    // Points into `password` without copying it, so the string must stay unchanged until the bind
    // returns. With no bind name both name and password are empty, which is an anonymous bind.
    berval credentials{static_cast<ber_len_t>(password.size()), password.data()};
    int rc = ldap_sasl_bind_s(ld, settings.bindDn.empty() ? "" : settings.bindDn.c_str(), LDAP_SASL_SIMPLE,
                              &credentials, nullptr, nullptr, nullptr);
    std::fill(password.begin(), password.end(), '\0');
    // These codes mean that the server answered and turned the bind down. They are sorted out here
    // so that they don't end up as connection or TLS errors below.
    if (rc == LDAP_INVALID_CREDENTIALS || rc == LDAP_INAPPROPRIATE_AUTH || rc == LDAP_UNWILLING_TO_PERFORM ||
        rc == LDAP_CONFIDENTIALITY_REQUIRED || rc == LDAP_STRONG_AUTH_REQUIRED || rc == LDAP_INSUFFICIENT_ACCESS)
        return Status::failure(kBindRefused, "the directory server " + uri + " refused the bind" +
                                                 (settings.bindDn.empty() ? " without a name" : " as " + settings.bindDn) +
                                                 ": " + because(ld, rc));
    if (rc != LDAP_SUCCESS) return connectFailure(rc, false);

    // The base must be there: a wrong one would otherwise look like a directory without persons.
    LDAPMessage *answer = nullptr;
    // Asks for no attributes, since only the existence of the entry matters. libldap takes
    // non-const pointers, hence the local array.
    char noAttributes[] = LDAP_NO_ATTRS;
    char *attrs[] = {noAttributes, nullptr};
    rc = ldap_search_ext_s(ld, settings.base.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr,
                           &wait, 1, &answer);
    // An answer can be present even when the call reports an error, so it is freed before rc is
    // looked at; null is fine.
    ldap_msgfree(answer);
    if (rc == LDAP_NO_SUCH_OBJECT || rc == LDAP_INVALID_DN_SYNTAX)
        return Status::failure(kNoBase, "the search base " + settings.base + " is not on the directory server " + uri);
    if (rc != LDAP_SUCCESS) return connectFailure(rc, false);
    // The timer can fire just after the last answer came in. Every step has then succeeded, but
    // the socket is shut, and the handle would fail on its first use.
    if (deadline.fired()) return connectFailure(LDAP_TIMEOUT, false);
    directory.reset(new Directory(settings, std::move(connection)));
    return Status::success();
}

// Reads page after page until the server has no more, the limit is passed, or something fails.
// After a failure `result` may hold the entries that had arrived by then, unsorted.
Status Directory::search(std::string_view text, Result &result, const std::atomic<bool> *cancel) {
    result = Result{};
    HeldSigpipe held;
    LDAP *ld = connection_->ld;
    const Attributes &a = settings_.attributes;
    std::vector<std::string> names = a.name;
    names.insert(names.end(), a.note.begin(), a.note.end());
    // Besides the configured attributes, "cn" gives a group its name and "objectClass" tells
    // groups from persons.
    names.push_back(a.fax);
    names.push_back(a.company);
    names.push_back("cn");
    names.push_back("objectClass");
    auto attrs = attributeList(names);
    const std::string filter = searchFilter(settings_, text);
    const size_t limit = static_cast<size_t>(settings_.sizeLimit);
    const auto timeout = std::chrono::milliseconds(settings_.timeoutMs);

    berval *cookie = nullptr;
    // Holds a reference to the pointer, so whichever cookie is current when the function returns
    // is the one freed.
    struct CookieFree {
        berval *&c;
        ~CookieFree() { ber_bvfree(c); }
    } cookieFree{cookie};

    while (true) {
        // One more than the limit is asked for, so that a full result can tell "more".
        int page = static_cast<int>(std::min<size_t>(static_cast<size_t>(settings_.pageSize), limit + 1 - result.entries.size()));
        LDAPControl *control = nullptr;
        // A null cookie asks for the first page. The control is not critical, so a server without
        // paging may ignore it and send everything at once; no cookie comes back then, and the
        // loop ends after one round. With a limit of 1000 and pages of 500, the sizes asked for
        // are 500, 500 and 1 if every entry is kept.
        if (int rc = ldap_create_page_control(ld, page, cookie, 0, &control); rc != LDAP_SUCCESS)
            return Status::failure(kServerError, std::string("cannot ask for paged results: ") + ldap_err2string(rc));
        LDAPControl *controls[] = {control, nullptr};
        int msgid = 0;
        int rc = ldap_search_ext(ld, settings_.base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attrs.data(), 0,
                                 controls, nullptr, nullptr, 0, &msgid);
        ldap_control_free(control);
        if (rc != LDAP_SUCCESS) {
            if (rc == LDAP_SERVER_DOWN)
                return Status::failure(kUnreachable, "the directory server " + settings_.uri + " closed the connection");
            return Status::failure(kServerError, "the directory search failed: " + because(ld, rc));
        }
        // Set anew with every message, so the time-out limits how long the server may stay silent,
        // not how long the whole search may take.
        auto lastAnswer = Clock::now();
        bool pageDone = false;
        while (!pageDone) {
            if (cancel && cancel->load()) {
                ldap_abandon_ext(ld, msgid, nullptr, nullptr);
                return Status::failure(kCancelled, "the search was cancelled");
            }
            if (Clock::now() - lastAnswer > timeout) {
                ldap_abandon_ext(ld, msgid, nullptr, nullptr);
                return Status::failure(kTimedOut, "the directory server " + settings_.uri + " did not answer within " +
                                                      std::to_string(settings_.timeoutMs) + " ms");
            }
            LDAPMessage *message = nullptr;
            timeval poll = tv(kPollMs);
            // Takes one message at a time and waits at most kPollMs, after which the loop looks at
            // the cancel flag and the clock again.
            int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &poll, &message);
            if (type == 0) continue;
            if (type < 0) {
                int error = LDAP_OTHER;
                ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &error);
                return Status::failure(error == LDAP_SERVER_DOWN ? kUnreachable : kServerError,
                                       "the directory server " + settings_.uri + " stopped answering: " + because(ld, error));
            }
            lastAnswer = Clock::now();
            if (type == LDAP_RES_SEARCH_ENTRY) {
                Entry e;
                e.group = isGroupEntry(ld, message);
                if (e.group) {
                    e.name = firstValue(ld, message, std::string("cn"));
                } else {
                    e.name = firstValue(ld, message, a.name);
                    e.fax = firstValue(ld, message, a.fax);
                    e.company = firstValue(ld, message, a.company);
                    e.note = firstValue(ld, message, a.note);
                }
                // The DN is kept because members() later reads a group by it.
                if (char *dn = ldap_get_dn(ld, message)) {
                    e.dn = dn;
                    ldap_memfree(dn);
                }
                ldap_msgfree(message);
                // A person without a fax number cannot be a recipient; nor can an entry without a name.
                if (e.name.empty() || (!e.group && e.fax.empty())) continue;
                result.entries.push_back(std::move(e));
                // With a limit of 200, the 201st usable entry proves that there are more. It is
                // dropped again and the search abandoned, so the result is the first 200 to
                // arrive, sorted afterwards, not the first 200 in sorted order.
                if (result.entries.size() > limit) {
                    ldap_abandon_ext(ld, msgid, nullptr, nullptr);
                    result.entries.pop_back();
                    result.more = true;
                    sortAsPicker(result.entries);
                    return Status::success();
                }
                continue;
            }
            // What remains are mostly references to other servers. Following referrals is switched
            // off, so they are passed over.
            if (type != LDAP_RES_SEARCH_RESULT) {
                ldap_msgfree(message);
                continue;
            }
            int code = LDAP_OTHER;
            char *diag = nullptr;
            LDAPControl **returned = nullptr;
            // The last argument makes libldap free the message, so it must not be touched or freed
            // after this.
            int parsed = ldap_parse_result(ld, message, &code, nullptr, &diag, nullptr, &returned, 1);
            std::string diagText = diag ? diag : "";
            ldap_memfree(diag);
            // The old cookie was already encoded into the request for this page and is no longer
            // needed. Clearing the pointer also ends the outer loop unless the server supplies a
            // new one.
            ber_bvfree(cookie);
            cookie = nullptr;
            if (parsed == LDAP_SUCCESS && code == LDAP_SUCCESS) {
                if (LDAPControl *pr = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr)) {
                    ber_int_t estimate = 0;
                    // An empty cookie means this was the last page. `next` is a buffer of its own,
                    // so a non-empty one is duplicated before it is freed.
                    berval next{0, nullptr};
                    if (ldap_parse_pageresponse_control(ld, pr, &estimate, &next) == LDAP_SUCCESS && next.bv_len > 0)
                        cookie = ber_bvdup(&next);
                    ber_memfree(next.bv_val);
                }
            }
            ldap_controls_free(returned);
            if (parsed != LDAP_SUCCESS) code = parsed;
            // The server's own limit cut the answer short. What arrived is still useful, so it
            // counts as a success with more to find.
            if (code == LDAP_SIZELIMIT_EXCEEDED || code == LDAP_ADMINLIMIT_EXCEEDED) {
                result.more = true;
                sortAsPicker(result.entries);
                return Status::success();
            }
            if (code == LDAP_NO_SUCH_OBJECT)
                return Status::failure(kNoBase, "the search base " + settings_.base + " is not on the directory server " +
                                                    settings_.uri);
            if (code != LDAP_SUCCESS) {
                std::string why = ldap_err2string(code);
                if (!diagText.empty()) why += " (" + diagText + ")";
                return Status::failure(kServerError, "the directory search failed: " + why);
            }
            pageDone = true;
        }
        if (!cookie) break;
    }
    sortAsPicker(result.entries);
    return Status::success();
}

// Works in two steps: it reads the member DNs from the group entry, then looks each one up for its
// name and fax number. Only the DN of `group` is used.
Status Directory::members(const Entry &group, std::vector<Entry> &persons, const std::atomic<bool> *cancel) {
    persons.clear();
    HeldSigpipe held;
    LDAP *ld = connection_->ld;
    timeval wait = tv(settings_.timeoutMs);
    char member[] = "member", uniqueMember[] = "uniqueMember";
    char *groupAttrs[] = {member, uniqueMember, nullptr};
    LDAPMessage *answer = nullptr;
    int rc = ldap_search_ext_s(ld, group.dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", groupAttrs, 0, nullptr, nullptr,
                               &wait, 1, &answer);
    std::vector<std::string> dns;
    if (rc == LDAP_SUCCESS) {
        if (LDAPMessage *entry = ldap_first_entry(ld, answer)) {
            for (const char *attribute : {"member", "uniqueMember"}) {
                berval **values = ldap_get_values_len(ld, entry, attribute);
                for (size_t i = 0; values && values[i]; ++i) {
                    std::string dn(values[i]->bv_val, values[i]->bv_len);
                    // A unique member may carry its unique identifier after the DN: "DN#'0101'B".
                    if (auto hash = dn.rfind("#'"); hash != std::string::npos && dn.size() > 2 &&
                                                    dn.compare(dn.size() - 2, 2, "'B") == 0)
                        dn.resize(hash);
                    dns.push_back(std::move(dn));
                }
                ldap_value_free_len(values);
            }
        }
    }
    ldap_msgfree(answer);
    if (rc == LDAP_NO_SUCH_OBJECT) return Status::failure(kServerError, "the group " + group.dn + " is no longer in the directory");
    if (rc == LDAP_TIMEOUT)
        return Status::failure(kTimedOut, "the directory server " + settings_.uri + " did not answer within " +
                                              std::to_string(settings_.timeoutMs) + " ms");
    if (rc != LDAP_SUCCESS) return Status::failure(kServerError, "the group " + group.dn + " cannot be read: " + because(ld, rc));

    const Attributes &a = settings_.attributes;
    std::vector<std::string> names = a.name;
    names.insert(names.end(), a.note.begin(), a.note.end());
    names.push_back(a.fax);
    names.push_back(a.company);
    auto attrs = attributeList(names);
    // With this filter the server sends back no entry for a member without a fax number, only the
    // end of that search.
    const std::string filter = "(" + a.fax + "=*)";
    const auto timeout = std::chrono::milliseconds(settings_.timeoutMs);
    // Several base searches at once on the one connection: a group of hundreds is read in a
    // few round trips instead of one per member.
    std::vector<int> inFlight;
    // The index of the first DN not yet asked for. With 150 members, 64 searches go out at once,
    // and each one that finishes makes room for the next until all 150 have been sent.
    size_t next = 0;
    auto lastAnswer = Clock::now();
    auto abandonAll = [&] {
        for (int id : inFlight) ldap_abandon_ext(ld, id, nullptr, nullptr);
    };
    while (next < dns.size() || !inFlight.empty()) {
        while (next < dns.size() && inFlight.size() < kMembersInFlight) {
            int msgid = 0;
            if (ldap_search_ext(ld, dns[next].c_str(), LDAP_SCOPE_BASE, filter.c_str(), attrs.data(), 0, nullptr, nullptr,
                                nullptr, 1, &msgid) == LDAP_SUCCESS)
                inFlight.push_back(msgid);
            ++next;  // a member DN the library refuses is left out, as a missing one is
        }
        // Reached when the library refused all the DNs that were left; waiting for an answer would
        // then only run into the time-out.
        if (inFlight.empty()) break;
        if (cancel && cancel->load()) {
            abandonAll();
            return Status::failure(kCancelled, "the search was cancelled");
        }
        if (Clock::now() - lastAnswer > timeout) {
            abandonAll();
            return Status::failure(kTimedOut, "the directory server " + settings_.uri + " did not answer within " +
                                                  std::to_string(settings_.timeoutMs) + " ms");
        }
        LDAPMessage *message = nullptr;
        timeval poll = tv(kPollMs);
        // Accepts an answer to any of the open searches, since they may finish in any order.
        int type = ldap_result(ld, LDAP_RES_ANY, LDAP_MSG_ONE, &poll, &message);
        if (type == 0) continue;
        if (type < 0) {
            abandonAll();
            return Status::failure(kUnreachable, "the directory server " + settings_.uri + " stopped answering");
        }
        lastAnswer = Clock::now();
        if (type == LDAP_RES_SEARCH_ENTRY) {
            Entry e;
            e.name = firstValue(ld, message, a.name);
            e.fax = firstValue(ld, message, a.fax);
            e.company = firstValue(ld, message, a.company);
            e.note = firstValue(ld, message, a.note);
            if (char *dn = ldap_get_dn(ld, message)) {
                e.dn = dn;
                ldap_memfree(dn);
            }
            if (!e.name.empty() && !e.fax.empty()) persons.push_back(std::move(e));
        } else if (type == LDAP_RES_SEARCH_RESULT) {
            // Each search ends with exactly one such message, whether or not an entry came before
            // it. Its code is not looked at, so a member that no longer exists is left out and the
            // rest of the group is still read.
            int id = ldap_msgid(message);
            inFlight.erase(std::remove(inFlight.begin(), inFlight.end(), id), inFlight.end());
        }
        ldap_msgfree(message);
    }
    // Answers arrive in no fixed order, so the list gets its order only here.
    sortAsPicker(persons);
    return Status::success();
}

}  // namespace pelmora::directory
