/*
 * Makes, stores and reloads a TLS key with its self-signed certificate, and turns certificates
 * into comparable fingerprint texts. Loading first tries the pair on disk: a pair that does not
 * belong together is a failure, one with suitable dates is returned, and one without is replaced.
 * First use and renewal then share one path, which makes the pair in memory and writes the key
 * before the certificate. Each file is replaced by a rename, but the two renames are separate
 * steps.
 */
#include "pelmora/core/Certificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include "pelmora/core/Locations.h"

namespace pelmora {
namespace {

std::string hexPairs(const unsigned char *bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i) out.push_back(':');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

Status opensslFailure(const std::string &what) {
    return Status::failure(PELM_ERR_FILE, what);
}

}  // namespace

std::string certificateFingerprint(X509 *cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A null certificate or a failed digest gives an empty text, which callers must not take for a
    // match; verifyPeer() checks for it.
    if (!cert || X509_digest(cert, EVP_sha256(), digest, &n) != 1) return {};
    return "SHA256:" + hexPairs(digest, n);
}

std::optional<std::string> normalizeFingerprint(std::string_view text) {
    std::string_view rest = text;
    // The prefix goes first because its letters S and H are not hex digits and would fail the loop
    // below.
    if (rest.size() >= 7 && strncasecmp(rest.data(), "SHA256:", 7) == 0) rest.remove_prefix(7);
    std::string hex;
    for (char c : rest) {
        if (c == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // Colons are dropped wherever they stand, so only the digits count: 32 bytes make 64 of them,
    // and the pairs are then joined anew as in certificateFingerprint().
    if (hex.size() != 64) return std::nullopt;
    std::string out = "SHA256:";
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i) out.push_back(':');
        out.append(hex, i, 2);
    }
    return out;
}

Status makeSelfSignedIdentity(const std::string &commonName, Identity &identity) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    if (!key || !cert) return opensslFailure("cannot make a key");
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return opensslFailure("no random numbers");
    // Clearing the top bit keeps the serial within 16 bytes, since DER would put a zero byte
    // before a positive number that has it set.
    serial[0] &= 0x7F;
    std::unique_ptr<BIGNUM, void (*)(BIGNUM *)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    X509_NAME *name = X509_get_subject_name(cert.get());
    // Version 2 is how X.509 encodes v3. Validity starts an hour back for peers whose clocks are
    // behind, and the end is moved back by the same hour, so the span is 365 days exactly. The
    // subject must be filled before it is copied as the issuer, and signing comes last because the
    // signature covers all the other fields.
    bool good = bn && X509_set_version(cert.get(), 2) == 1 &&
                BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr &&
                X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(cert.get()), kCertificateValidDays * 24 * 3600 - 3600) != nullptr &&
                X509_set_pubkey(cert.get(), key.get()) == 1 &&
                X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0) == 1 &&
                X509_set_issuer_name(cert.get(), name) == 1 && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!good) return opensslFailure("cannot make a certificate");
    // The caller's identity is touched only once everything has succeeded.
    identity.key = std::move(key);
    identity.cert = std::move(cert);
    return Status::success();
}

namespace {

// Whether the certificate is one to keep: valid for at most a year (and an hour of clock
// difference) and with more than kCertificateRenewDays left.
bool keepable(X509 *cert) {
    int days = 0, seconds = 0;
    if (ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)) != 1) return false;
    // A span of 365 days and 3600 seconds still passes; one second more does not.
    if (days > kCertificateValidDays || (days == kCertificateValidDays && seconds > 3600)) return false;
    // The null start stands for the current time, so a certificate that has run out gives no
    // positive number of days and fails the test below. Days are whole: 30 days and 23 hours count
    // as 30 and lead to a renewal, 31 days do not.
    if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert)) != 1) return false;
    return days > kCertificateRenewDays;
}

// Writes the file whole under a temporary name and renames it into place, so that a renewal
// that is cut short leaves the old key and certificate as they were.
template <typename Write>
bool replaceFile(const std::string &path, mode_t mode, Write write) {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    // With the leftover of an earlier attempt unlinked, O_EXCL makes sure that the file is a new
    // one, created with the given mode rather than keeping an old file's.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    FILE *f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    bool good = f && write(f);
    if (f) {
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file. The close stands first in its condition so that it runs even after a
        // failure, and it closes the descriptor too.
        good = std::fflush(f) == 0 && ::fsync(fd) == 0 && good;
        good = std::fclose(f) == 0 && good;
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (good) good = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!good) ::unlink(temporary.c_str());
    return good;
}

}  // namespace

Status loadOrMakeIdentity(const std::string &folder, const std::string &commonName, Identity &identity,
                          std::string *renewedFrom) {
    const std::string keyPath = folder + "/key.pem", certPath = folder + "/cert.pem";
    if (renewedFrom) renewedFrom->clear();
    // Being able to open the key decides between loading and first use. Once it opens, a missing
    // certificate is a failure and does not lead to a new pair.
    if (FILE *kf = std::fopen(keyPath.c_str(), "r")) {
        std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr));
        std::fclose(kf);
        FILE *cf = std::fopen(certPath.c_str(), "r");
        std::unique_ptr<X509, CertDeleter> cert(cf ? PEM_read_X509(cf, nullptr, nullptr, nullptr) : nullptr);
        if (cf) std::fclose(cf);
        if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1)
            return opensslFailure("the key or certificate in " + folder + " cannot be used");
        if (keepable(cert.get())) {
            identity.key = std::move(key);
            identity.cert = std::move(cert);
            return Status::success();
        }
        // Taken while the old certificate is still loaded; on first use the text stays empty.
        if (renewedFrom) *renewedFrom = certificateFingerprint(cert.get());
    } else if (std::string why; !makeFolders(folder, &why)) {
        return opensslFailure(why);
    }
    if (Status s = makeSelfSignedIdentity(commonName, identity); !s.ok()) return s;
    // The key first: a certificate never stands beside a key it does not belong to for long,
    // and one that does is refused above rather than used.
    bool good = replaceFile(keyPath, 0600, [&](FILE *f) {
        // The key is written without encryption, so the file mode 0600 is what keeps other users
        // from reading it.
        return PEM_write_PrivateKey(f, identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    good = good && replaceFile(certPath, 0644, [&](FILE *f) { return PEM_write_X509(f, identity.cert.get()) == 1; });
    if (!good) return opensslFailure("cannot store the key and certificate in " + folder);
    return Status::success();
}

bool limitToAeadCiphers(SSL_CTX *ctx) {
    // This list governs TLS 1.2 and below and leaves the TLS 1.3 suites alone; the lowest protocol
    // version is for the caller to set.
    return SSL_CTX_set_cipher_list(ctx,
                                   "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                   "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                   "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305") == 1;
}

}  // namespace pelmora
