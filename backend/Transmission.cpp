#include "backend/Transmission.h"

#include <cups/backend.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "backend/StatusLine.h"
#include "pelmora/core/DeviceClient.h"

namespace vdz::backend {
namespace {

volatile sig_atomic_t canceled = 0;
void onTerm(int) { canceled = 1; }

void info(const std::string &text) { std::fprintf(stderr, "INFO: %s\n", statusLineText(text).c_str()); }

}  // namespace

int sendTimeoutSeconds(const char *options) {
    cups_option_t *parsed = nullptr;
    int n = cupsParseOptions(options ? options : "", 0, &parsed);
    int seconds = kDefaultSendTimeoutSeconds;
    if (const char *v = cupsGetOption(kSendTimeoutOption, n, parsed)) {
        char *end = nullptr;
        long s = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && s >= 0 && s <= 86400) seconds = static_cast<int>(s);
    }
    cupsFreeOptions(n, parsed);
    return seconds;
}

std::string progressText(const pelmora::SentFax &fax) {
    const size_t of = fax.recipients.size();
    for (size_t i = 0; i < of; ++i) {
        const auto &r = fax.recipients[i];
        if (r.status != pelmora::Transmission::Processing) continue;
        std::string text = "sending to " + std::to_string(i + 1) + " of " + std::to_string(of) + ": " + r.name;
        if (r.pages > 0) text += ", page " + std::to_string(std::min(r.pages + 1, fax.pages)) + " of " + std::to_string(fax.pages);
        return text;
    }
    for (size_t i = 0; i < of; ++i) {
        const auto &r = fax.recipients[i];
        if (r.status == pelmora::Transmission::Pending && r.tries > 0)
            return "waiting to call " + std::to_string(i + 1) + " of " + std::to_string(of) + " again: " + r.name + ", " +
                   r.reason;
    }
    return "waiting to be sent";
}

std::string failureText(const pelmora::SentFax &fax) {
    std::string names;
    size_t failed = 0;
    for (const auto &r : fax.recipients) {
        if (r.status == pelmora::Transmission::Completed) continue;
        ++failed;
        names += (names.empty() ? "" : ", ") + r.name + " (" + (r.reason.empty() ? pelmora::transmissionName(r.status) : r.reason) + ")";
    }
    if (!failed) return {};
    const size_t sent = fax.recipients.size() - failed;
    return "not sent to " + names + "; sent to " + std::to_string(sent) + " of " + std::to_string(fax.recipients.size());
}

int followTransmission(const pelmora::DeviceSettings &settings, std::string_view password,
                       const std::string &deviceJobId, const pelmora::FaxJob &job, int timeoutSeconds) {
    if (job.delayedSend) {
        info("to be sent at " + job.delayedTime + " (the device keeps it as " + deviceJobId + ")");
        return CUPS_BACKEND_OK;
    }
    // A cancel of the CUPS job while the device sends cancels what it has not sent yet.
    struct sigaction term {};
    term.sa_handler = onTerm;
    sigaction(SIGTERM, &term, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pelmora::DeviceClient client(settings);
    std::string shown;
    std::vector<int> pagesSeen(job.recipients.size(), 0);
    pelmora::SentFax fax;
    bool known = false;
    std::string lastProblem;
    for (;;) {
        pelmora::Status s = client.getJob(password, deviceJobId, fax);
        if (s.ok()) {
            known = true;
            lastProblem.clear();
            // Each page a recipient got counts once, as a printer's sheet does.
            for (size_t i = 0; i < fax.recipients.size() && i < pagesSeen.size(); ++i) {
                int now = fax.recipients[i].pages;
                if (fax.recipients[i].status == pelmora::Transmission::Completed) now = fax.pages;
                for (int p = pagesSeen[i] + 1; p <= now; ++p) std::fprintf(stderr, "PAGE: %d 1\n", p);
                if (now > pagesSeen[i]) pagesSeen[i] = now;
            }
            if (fax.ended()) break;
            std::string text = progressText(fax);
            if (text != shown) info(shown = text);
        } else {
            lastProblem = s.message;
        }
        if (canceled) {
            pelmora::SentFax after;
            client.cancelJob(password, deviceJobId, after);
            info("canceled; the device sends no more of it");
            return CUPS_BACKEND_OK;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The device goes on with it; the job says how far it had got.
            if (!known) info("the device took the fax as " + deviceJobId + " but tells nothing of it: " + lastProblem);
            else
                info("still being sent after " + std::to_string(timeoutSeconds) + " s (" +
                     std::to_string(fax.count(pelmora::Transmission::Completed)) + " of " +
                     std::to_string(fax.recipients.size()) + " sent); the device goes on with it as " + deviceJobId);
            return CUPS_BACKEND_OK;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::string failed = failureText(fax);
    if (failed.empty()) {
        info("sent to " + std::string(fax.recipients.size() == 1 ? "the recipient" : "all " + std::to_string(fax.recipients.size()) + " recipients"));
        return CUPS_BACKEND_OK;
    }
    // Ended here rather than failed: a fax queue's failed job is tried again whole after the
    // retry interval, which would send everyone the fax again, while the device has already
    // called the failed numbers as often as it should. The job ends canceled at the device
    // with the message that names who did not get it.
    std::fprintf(stderr, "ERROR: %s\n", statusLineText(failed).c_str());
    return CUPS_BACKEND_CANCEL;
}

}  // namespace vdz::backend
