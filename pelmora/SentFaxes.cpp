/*
 * Reads, cancels and resends the device's fax jobs by passing each request to a DeviceClient. Each
 * request first loads the settings into a local object and builds its own client from them, so
 * nothing is kept here between calls. A failed Status goes back to the caller unchanged. Picking
 * the failed recipients needs no device: it works on a fax already read, and its indexes feed a
 * resend.
 */
#include "pelmora/SentFaxes.h"

#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/DeviceSettings.h"

namespace pelmora {
namespace {

// Loading comes first, so unreadable settings give load's own failure rather than
// PELM_ERR_NO_DEVICE.
Status withDevice(DeviceSettings &settings) {
    if (Status s = DeviceSettings::load(settings); !s.ok()) return s;
    if (!settings.hasDevice()) return Status::failure(PELM_ERR_NO_DEVICE, "no device is set up");
    return Status::success();
}

}  // namespace

Status readSentFaxPage(std::string_view password, size_t offset, size_t limit, SentFaxPage &page) {
    DeviceSettings settings;
    if (Status s = withDevice(settings); !s.ok()) return s;
    return DeviceClient(settings).listJobs(password, offset, limit, page);
}

// Pages gather in a local list, so a failure midway leaves `faxes` as it was.
Status readSentFaxes(std::string_view password, std::vector<SentFax> &faxes) {
    DeviceSettings settings;
    if (Status s = withDevice(settings); !s.ok()) return s;
    DeviceClient client(settings);
    std::vector<SentFax> all;
    for (size_t offset = 0;;) {
        SentFaxPage page;
        if (Status s = client.listJobs(password, offset, kMaxJobsPerPage, page); !s.ok()) return s;
        if (all.empty()) all.reserve(page.total);
        // Advances by what came, not by the limit asked for: with a total of 5 and pages of 2, 2
        // and 1, offset goes 2, 4, 5 and the loop ends.
        offset += page.faxes.size();
        for (auto &f : page.faxes) all.push_back(std::move(f));
        // A job that comes while the pages are read moves the rest by one: the list is as
        // of its first page, which at worst shows one job twice, never leaves one out.
        if (page.faxes.empty() || offset >= page.total) break;
    }
    faxes = std::move(all);
    return Status::success();
}

Status readSentFax(std::string_view password, const std::string &id, SentFax &fax) {
    DeviceSettings settings;
    if (Status s = withDevice(settings); !s.ok()) return s;
    return DeviceClient(settings).getJob(password, id, fax);
}

Status cancelSentFax(std::string_view password, const std::string &id, SentFax &after) {
    DeviceSettings settings;
    if (Status s = withDevice(settings); !s.ok()) return s;
    return DeviceClient(settings).cancelJob(password, id, after);
}

Status sendFaxAgain(std::string_view password, const std::string &id, const std::vector<size_t> &recipients,
                    SentFax &after) {
    DeviceSettings settings;
    if (Status s = withDevice(settings); !s.ok()) return s;
    return DeviceClient(settings).resendJob(password, id, recipients, after);
}

// Statuses Completed, Aborted, Canceled, Aborted give {1, 3}; no aborted recipient gives an empty
// list.
std::vector<size_t> failedRecipients(const SentFax &fax) {
    std::vector<size_t> failed;
    for (size_t i = 0; i < fax.recipients.size(); ++i)
        if (fax.recipients[i].status == Transmission::Aborted) failed.push_back(i);
    return failed;
}

}  // namespace pelmora
