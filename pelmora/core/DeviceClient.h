#pragma once
// The library's side of the device conversation. Each call is one HTTPS connection to the
// device; the device's certificate must be the pinned one, and a call that makes no progress
// for the time-out (in any phase: connecting, the handshake, sending, waiting, reading) ends
// with PELM_ERR_DEVICE_UNREACHABLE, while one that keeps moving goes on.
#include <string>
#include <string_view>

#include "pelmora/core/DeviceSettings.h"
#include "pelmora/core/Entries.h"
#include "pelmora/core/FaxDocument.h"
#include "pelmora/core/FaxJob.h"
#include "pelmora/core/SentFax.h"
#include "pelmora/core/Status.h"

namespace pelmora {

class DeviceClient {
public:
    explicit DeviceClient(const DeviceSettings &settings) : settings_(settings) {}

    // Whether the device's address book can be read now.
    Status getStatus(bool &readable);
    // The device's persons and groups. PELM_ERR_PASSWORD when the device refuses the password.
    Status readAddressBook(std::string_view password, AddressBook &book);
    // Hands a fax job to the device's outbox; `jobId` is the device's name for it.
    // PELM_ERR_PASSWORD when the device refuses the password, PELM_ERR_INVALID_ARGUMENT (with
    // the device's reason) when it refuses the job itself.
    // PELM_ERR_DEVICE_LOCKED when the device takes no password now after wrong ones.
    Status sendFaxJob(const FaxJob &job, std::string_view document, std::string &jobId);
    // The same for a document read piece by piece while it is sent (from the spool).
    Status sendFaxJob(const FaxJob &job, const FaxDocument &document, std::string &jobId);

    // The device's jobs and their recipients' statuses (DeviceClientJobs.cpp). PELM_ERR_PASSWORD
    // when the device refuses the password, PELM_ERR_INVALID_ARGUMENT with the device's reason
    // for a job it does not know or a change it cannot make.
    Status listJobs(std::string_view password, size_t offset, size_t limit, SentFaxPage &page);
    Status getJob(std::string_view password, const std::string &id, SentFax &fax);
    Status cancelJob(std::string_view password, const std::string &id, SentFax &after);
    Status resendJob(std::string_view password, const std::string &id, const std::vector<size_t> &recipients,
                     SentFax &after);

    // For setting a device up: connects whatever certificate it shows, and answers that
    // certificate's fingerprint and the device's status. The caller decides whether to trust it.
    Status probe(std::string &fingerprint, bool &readable);

private:
    struct Answer {
        int status = 0;
        std::string body, contentType, fingerprint, retryAfter;
    };
    // `body` goes first, then the document when there is one.
    Status exchange(bool pinned, const char *method, const char *path, std::string body, Answer &answer,
                    const char *contentType = nullptr, const FaxDocument *document = nullptr);
    Status jobsExchange(const char *path, const JobsRequest &request, Answer &answer);
    static Status locked(const Answer &answer);

    DeviceSettings settings_;
};

}  // namespace pelmora
