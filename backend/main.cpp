// vuruzodoz: the CUPS backend that plays the fax driver's part. It reads the fax entries the
// print dialog put into the job, takes the device password from the job's auth-info, and hands
// the document with its recipients to the device over TLS, pinned to the device's certificate:
//
//   vuruzodoz://ADDRESS:PORT/?fingerprint=SHA256:...
//
// Run without arguments it lists itself, as the scheduler asks every backend at start.
#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/crypto.h>

#include "backend/DevicePassword.h"
#include "backend/DeviceURI.h"
#include "backend/FaxDelivery.h"
#include "backend/FaxJobOptions.h"
#include "backend/PlainFaxJob.h"
#include "backend/RetryHold.h"
#include "backend/StatusLine.h"
#include "backend/Transmission.h"
#include "pelmora/core/DeviceClient.h"

namespace {

// Whatever goes wrong, the scheduler shows the last ERROR: line as the reason. The reason may
// carry a device's words, which must not start lines of their own.
int failWith(int code, const std::string &message) {
    std::fprintf(stderr, "ERROR: %s\n", vdz::backend::statusLineText(message).c_str());
    return code;
}

struct PPDCloser {
    void operator()(ppd_file_t *ppd) const { ppdClose(ppd); }
};

std::string documentName() {
    // What the filters made of the document, when they changed it (PostScript or text to PDF).
    const char *type = std::getenv("FINAL_CONTENT_TYPE");
    if (!type || std::strncmp(type, "printer/", 8) == 0) type = std::getenv("CONTENT_TYPE");
    if (type && std::strcmp(type, "application/pdf") == 0) return "document.pdf";
    if (type && std::strcmp(type, "application/postscript") == 0) return "document.ps";
    return "document";
}

void drainInput() {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;
    }
}

// Held, not cancelled: the job keeps its document until its owner answers or cancels it. The
// scheduler keeps a warning (not an INFO line) as the held job's state message.
int holdWith(const std::string &message) {
    std::fprintf(stderr, "WARNING: %s\n", vdz::backend::statusLineText(message).c_str());
    return CUPS_BACKEND_HOLD;
}

int run(int argc, char **argv) {
    if (argc == 1) {
        std::puts("network vuruzodoz \"Unknown\" \"Vuruzo Doz fax device (TLS)\"");
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    // A cancelled job ends the backend with SIGTERM; nothing is half-sent, since the device
    // stores a job only once all of it has arrived.
    ::signal(SIGPIPE, SIG_IGN);

    const char *uriText = std::getenv("DEVICE_URI");
    if (!uriText) uriText = argv[0];
    std::string why;
    auto uri = vdz::backend::parseDeviceURI(uriText, &why);
    if (!uri) return failWith(CUPS_BACKEND_STOP, "the queue's device URI cannot be used: " + why);

    std::unique_ptr<ppd_file_t, PPDCloser> ppd;
    if (const char *path = std::getenv("PPD")) ppd.reset(ppdOpenFile(path));

    std::optional<vdz::backend::FaxJobOptions> fax;
    if (vdz::backend::carriesFaxEntries(argv[5])) {
        fax = vdz::backend::parseFaxJobOptions(argv[5], ppd.get(), &why);
        if (!fax) return failWith(CUPS_BACKEND_CANCEL, "job " + std::string(argv[1]) + " is no fax job: " + why);
    } else {
        // Printed without the fax dialog: its `phone` number, or it waits for its owner.
        auto plain = vdz::backend::readPlainFaxJob(argv[5], ppd.get());
        if (plain.kind == vdz::backend::PlainFaxJob::Kind::Cancel) return failWith(CUPS_BACKEND_CANCEL, plain.message);
        if (plain.kind == vdz::backend::PlainFaxJob::Kind::Hold) {
            // The filters before the backend must see their output taken, or the scheduler
            // reports their failure in place of the reason.
            if (argc == 6) drainInput();
            return holdWith(plain.message);
        }
        fax = std::move(plain.fax);
    }
    fax->job.documentName = documentName();
    fax->job.jobUUID = vdz::backend::jobUUIDOf(argv[5], argv[1]);
    if (auto problem = pelmora::faxJobProblem(fax->job))
        return failWith(CUPS_BACKEND_CANCEL, "the fax cannot be sent: " + *problem);

    // Read from the spool piece by piece while it is sent: the backend's memory stays the same
    // whatever the document's size.
    int fd = -1;
    pelmora::FaxDocument document;
    if (pelmora::Status opened = vdz::backend::openDocument(argc, argv, fd, document); !opened.ok()) {
        if (fd >= 0) ::close(fd);
        if (opened.code == PELM_ERR_INVALID_ARGUMENT) return failWith(CUPS_BACKEND_CANCEL, opened.message);
        return failWith(CUPS_BACKEND_FAILED, "cannot read the document: " + opened.message);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeDocument{fd};
    if (document.size() == 0) return failWith(CUPS_BACKEND_CANCEL, "the document is empty");

    // The password lives only here and in the TLS connection.
    fax->job.password = vdz::backend::takeDevicePassword();

    pelmora::DeviceSettings settings;
    settings.host = uri->host;
    settings.port = uri->port;
    settings.fingerprint = uri->fingerprint;
    settings.timeoutMs = uri->timeoutMs;
    std::fprintf(stderr, "STATE: +connecting-to-device\n");
    // Should the backend be killed from here on, the job's message says that nothing was
    // confirmed: only the device's answer below names a stored fax.
    std::fprintf(stderr, "INFO: Sending the fax to %zu recipient(s) through %s; not stored until the device confirms\n",
                 fax->job.recipients.size(), settings.address().c_str());
    std::string jobId;
    pelmora::Status s = pelmora::DeviceClient(settings).sendFaxJob(fax->job, document, jobId);
    std::fprintf(stderr, "STATE: -connecting-to-device\n");
    if (s.ok()) {
        vdz::backend::forgetAttempts(argv[5]);
        std::fprintf(stderr, "INFO: The device confirmed the fax: stored as its job %s\n",
                     vdz::backend::statusLineText(jobId).c_str());
        int code = vdz::backend::followTransmission(settings, fax->job.password, jobId, fax->job,
                                                    vdz::backend::sendTimeoutSeconds(argv[5]));
        OPENSSL_cleanse(fax->job.password.data(), fax->job.password.size());
        return code;
    }
    OPENSSL_cleanse(fax->job.password.data(), fax->job.password.size());
    switch (s.code) {
    // The job waits, held, until its owner gives the right password.
    case PELM_ERR_PASSWORD:
        return vdz::backend::holdForAuthentication(s.message + "; the job is held until its password is given");
    // Guessing is held back by the device; the job waits, held, until someone releases it.
    case PELM_ERR_DEVICE_LOCKED: return failWith(CUPS_BACKEND_HOLD, s.message + "; the job is held");
    case PELM_ERR_INVALID_ARGUMENT: return failWith(CUPS_BACKEND_CANCEL, s.message);
    case PELM_ERR_DEVICE_UNREACHABLE: return vdz::backend::retryOrHold(argv[5], s.message);
    // The queue names a device that is not the one it was set up with: nothing goes there.
    case PELM_ERR_DEVICE_CERTIFICATE:
        return failWith(CUPS_BACKEND_STOP, s.message + vdz::backend::repinningHint(s.message, settings.address()));
    default: return vdz::backend::retryOrHold(argv[5], s.message);
    }
}

}  // namespace

int main(int argc, char **argv) {
    // The scheduler reads the status lines as they come.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return run(argc, argv);
}
