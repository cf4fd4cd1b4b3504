/*
 * Prepares what a delivery needs besides the recipients: an id for the job, an open descriptor
 * with the document, and advice for a changed certificate. The document is either the file named
 * on the command line or standard input copied to disk in blocks, and both end up as a descriptor
 * handed to FaxDocument::fromFile. Failures come back as a status whose code tells main.cpp
 * whether to cancel the job or report a failed backend.
 */
#include "backend/FaxDelivery.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "pelmora/core/FaxJob.h"

namespace vdz::backend {

std::string jobUUIDOf(const char *options, const char *jobId) {
    cups_option_t *list = nullptr;
    int n = cupsParseOptions(options ? options : "", 0, &list);
    std::string uuid;
    if (const char *v = cupsGetOption("job-uuid", n, list)) uuid = v;
    std::string created;
    if (const char *v = cupsGetOption("time-at-creation", n, list)) created = v;
    // Both values are copied into strings before this call, because cupsGetOption returns pointers
    // into the list freed here.
    cupsFreeOptions(n, list);
    if (!uuid.empty()) return uuid;
    const char *printer = std::getenv("PRINTER");
    // Queue "fax", job 12 and creation time 1700000000 give "urn:vuruzodoz:fax:12:1700000000"; a
    // missing part leaves its place between the colons empty.
    return std::string("urn:vuruzodoz:") + (printer ? printer : "") + ":" + (jobId ? jobId : "") + ":" + created;
}

namespace {

pelmora::Status failure(const std::string &why) { return pelmora::Status::failure(PELM_ERR_FILE, why); }

// Standard input into a temporary file that has no name, so that nothing of it stays behind
// however the backend ends.
int spoolStandardInput(std::string *why, bool *tooLarge) {
    const char *dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return *why = std::string(dir) + ": " + std::strerror(errno), -1;
    char buffer[64 * 1024];
    uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The reason is taken before close, which may change errno.
        if (n < 0) return *why = std::strerror(errno), ::close(fd), -1;
        if (n == 0) return fd;
        total += static_cast<uint64_t>(n);
        // Checked before the block is written, so the file never grows past the limit; a document
        // of exactly the limit passes.
        if (total > pelmora::kMaxFaxDocumentBytes)
            return *tooLarge = true, *why = "the document is larger than the device takes (" +
                          std::to_string(pelmora::kMaxFaxDocumentBytes) + " bytes)",
                   ::close(fd), -1;
        // write may take less than asked: if it takes 40000 of 65536 bytes, the next round writes
        // the other 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return *why = std::strerror(errno), ::close(fd), -1;
            done += w;
        }
    }
}

}  // namespace

pelmora::Status openDocument(int argc, char **argv, int &fd, pelmora::FaxDocument &document) {
    std::string why;
    bool tooLarge = false;
    fd = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : spoolStandardInput(&why, &tooLarge);
    // Tested before fd, which is -1 here too: this code makes the caller cancel the job instead of
    // reporting an unreadable document.
    if (tooLarge) return pelmora::Status::failure(PELM_ERR_INVALID_ARGUMENT, why);
    if (fd < 0) return failure(argc == 7 ? std::string(std::strerror(errno)) : why);
    return pelmora::FaxDocument::fromFile(fd, pelmora::kMaxFaxDocumentBytes, document);
}

std::string repinningHint(const std::string &failure, const std::string &address) {
    static const std::regex shown("shows the certificate (SHA256:[0-9A-F:]+)");
    std::smatch m;
    if (!std::regex_search(failure, m, shown)) return {};
    const char *printer = std::getenv("PRINTER");
    return "; to pin the certificate it shows: lpadmin -p " + std::string(printer ? printer : "QUEUE") +
           " -v 'vuruzodoz://" + address + "/?fingerprint=" + m[1].str() + "'";
}

}  // namespace vdz::backend
