/*
 * Gives a document in memory and a document in a file the same face: length and digest worked out
 * at creation, bytes handed out by offset afterwards. Which source is used hangs on fd_, which
 * stays -1 for memory. The source is borrowed and must stay usable as long as read() is called.
 */
#include "pelmora/core/FaxDocument.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "pelmora/core/FaxJob.h"

namespace pelmora {

FaxDocument FaxDocument::fromBytes(std::string_view bytes) {
    FaxDocument d;
    d.bytes_ = bytes;
    d.size_ = bytes.size();
    d.sha256_ = sha256Hex(bytes);
    return d;
}

Status FaxDocument::fromFile(int fd, uint64_t maxBytes, FaxDocument &document) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return Status::failure(PELM_ERR_NO_MEMORY, "no digest");
    std::vector<char> buffer(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        // pread() takes its own offset and leaves the descriptor's position alone, so the reading
        // starts at byte 0 wherever that position is.
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Status::failure(PELM_ERR_FILE, std::strerror(errno));
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        if (total > maxBytes)
            return Status::failure(PELM_ERR_INVALID_ARGUMENT, "the document is larger than the device takes (" +
                                                                  std::to_string(maxBytes) + " bytes)");
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    static const char hex[] = "0123456789abcdef";
    FaxDocument d;
    for (unsigned int i = 0; i < len; ++i) {
        d.sha256_ += hex[digest[i] >> 4];
        d.sha256_ += hex[digest[i] & 15];
    }
    d.fd_ = fd;
    d.size_ = total;
    // Assigned only here, so a failure leaves the caller's document as it was.
    document = std::move(d);
    return Status::success();
}

bool FaxDocument::read(uint64_t offset, char *out, size_t n) const {
    // Written as a subtraction because offset + n could wrap around. With size 10 and offset 8, n
    // = 3 is more than the 2 bytes left and is refused.
    if (offset > size_ || n > size_ - offset) return false;
    if (fd_ < 0) {
        if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
        return true;
    }
    while (n > 0) {
        ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // 0 means the file now ends before the length measured in fromFile().
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace pelmora
