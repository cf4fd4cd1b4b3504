#pragma once
// A fax document as it is sent: its length and SHA-256 digest known before the upload starts
// (they travel in the job line), its bytes read piece by piece while it goes out, so that a
// document in a file (the print system's spool) is never held in memory whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "pelmora/core/Status.h"

namespace pelmora {

class FaxDocument {
public:
    // Borrows the bytes, which must outlive the document.
    static FaxDocument fromBytes(std::string_view bytes);
    // A file that can be read at any offset (a regular file); the file descriptor is borrowed.
    // Reads it once for its length and digest; a file larger than `maxBytes` is refused
    // (PELM_ERR_INVALID_ARGUMENT) as soon as that is seen.
    static Status fromFile(int fd, uint64_t maxBytes, FaxDocument &document);

    uint64_t size() const { return size_; }
    const std::string &sha256() const { return sha256_; }
    // `n` bytes from `offset`; false when they cannot be read (the file changed or failed).
    bool read(uint64_t offset, char *out, size_t n) const;

private:
    std::string_view bytes_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string sha256_;
};

}  // namespace pelmora
