#pragma once
// The device's TLS identity: a self-signed certificate whose SHA-256 fingerprint the library
// pins when the device is set up.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "pelmora/core/Status.h"

namespace pelmora {

// "SHA256:" and the digest of the certificate's DER form as colon-separated upper-case hex.
std::string certificateFingerprint(X509 *cert);

// The canonical form of a fingerprint as a user may type it (with or without "SHA256:",
// colons or case); nothing when it is not 32 bytes of hex.
std::optional<std::string> normalizeFingerprint(std::string_view text);

struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509 *cert) const { X509_free(cert); }
};

struct Identity {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
    std::unique_ptr<X509, CertDeleter> cert;
};

// A device's certificate is valid for a year at most and is renewed once less than a month of
// it is left.
inline constexpr long kCertificateValidDays = 365;
inline constexpr long kCertificateRenewDays = 30;

// A new P-256 key and a self-signed certificate for it, valid for kCertificateValidDays.
Status makeSelfSignedIdentity(const std::string &commonName, Identity &identity);

// The identity kept in `folder` (key.pem, private to the user, and cert.pem), made there on
// first use so that the fingerprint stays the same across starts. A kept certificate that runs
// out within kCertificateRenewDays, has run out, or is valid for longer than a year is replaced
// by a new key and certificate; `renewedFrom` then holds the old one's fingerprint (else it is
// emptied).
Status loadOrMakeIdentity(const std::string &folder, const std::string &commonName, Identity &identity,
                          std::string *renewedFrom = nullptr);

// Both sides of the device's TLS: TLS 1.2 only with authenticated encryption (AES-GCM,
// ChaCha20-Poly1305) and forward secrecy; TLS 1.3 has no other suites.
bool limitToAeadCiphers(SSL_CTX *ctx);

}  // namespace pelmora
