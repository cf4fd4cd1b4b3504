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
    if (!cert || X509_digest(cert, EVP_sha256(), digest, &n) != 1) return {};
    return "SHA256:" + hexPairs(digest, n);
}

std::optional<std::string> normalizeFingerprint(std::string_view text) {
    std::string_view rest = text;
    if (rest.size() >= 7 && strncasecmp(rest.data(), "SHA256:", 7) == 0) rest.remove_prefix(7);
    std::string hex;
    for (char c : rest) {
        if (c == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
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
    serial[0] &= 0x7F;
    std::unique_ptr<BIGNUM, void (*)(BIGNUM *)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    X509_NAME *name = X509_get_subject_name(cert.get());
    bool good = bn && X509_set_version(cert.get(), 2) == 1 &&
                BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr &&
                X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) != nullptr &&
                X509_set_pubkey(cert.get(), key.get()) == 1 &&
                X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0) == 1 &&
                X509_set_issuer_name(cert.get(), name) == 1 && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!good) return opensslFailure("cannot make a certificate");
    identity.key = std::move(key);
    identity.cert = std::move(cert);
    return Status::success();
}

Status loadOrMakeIdentity(const std::string &folder, const std::string &commonName, Identity &identity) {
    const std::string keyPath = folder + "/key.pem", certPath = folder + "/cert.pem";
    if (FILE *kf = std::fopen(keyPath.c_str(), "r")) {
        std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr));
        std::fclose(kf);
        FILE *cf = std::fopen(certPath.c_str(), "r");
        std::unique_ptr<X509, CertDeleter> cert(cf ? PEM_read_X509(cf, nullptr, nullptr, nullptr) : nullptr);
        if (cf) std::fclose(cf);
        if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1)
            return opensslFailure("the key or certificate in " + folder + " cannot be used");
        identity.key = std::move(key);
        identity.cert = std::move(cert);
        return Status::success();
    }
    if (std::string why; !makeFolders(folder, &why)) return opensslFailure(why);
    if (Status s = makeSelfSignedIdentity(commonName, identity); !s.ok()) return s;
    int fd = ::open(keyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *kf = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    bool good = kf && PEM_write_PrivateKey(kf, identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (kf) good = std::fclose(kf) == 0 && good;
    else if (fd >= 0) ::close(fd);
    FILE *cf = good ? std::fopen(certPath.c_str(), "w") : nullptr;
    good = cf && PEM_write_X509(cf, identity.cert.get()) == 1;
    if (cf) good = std::fclose(cf) == 0 && good;
    if (!good) return opensslFailure("cannot store the key and certificate in " + folder);
    return Status::success();
}

}  // namespace pelmora
