#pragma once
// After the device took a fax: the backend follows its transmission and tells the scheduler
// what happens, as the job's state message and pages, until every recipient has ended (or
// the queue's time-out for it runs out); the job then ends completed when every recipient
// got it, else canceled at the device with who did not and why.
#include <cups/cups.h>

#include <string>
#include <string_view>

#include "pelmora/core/DeviceSettings.h"
#include "pelmora/core/FaxJob.h"
#include "pelmora/core/SentFax.h"

namespace vdz::backend {

// The job option (a queue sets it as its default with lpadmin -o vuruzodoz-send-timeout-default=S)
// with the seconds the backend waits for the transmission.
inline constexpr const char *kSendTimeoutOption = "vuruzodoz-send-timeout";
inline constexpr int kDefaultSendTimeoutSeconds = 600;
int sendTimeoutSeconds(const char *options);

// What the state says while it goes on: "sending to 2 of 4: Branch Office", or which
// recipient waits for its next try.
std::string progressText(const pelmora::SentFax &fax);
// Said at the end: everyone who did not get it, with why; empty when everyone did.
std::string failureText(const pelmora::SentFax &fax);

// Follows the device's job `deviceJobId` and answers the backend's exit status. The password
// is the one the device took the job with; it goes nowhere else.
int followTransmission(const pelmora::DeviceSettings &settings, std::string_view password,
                       const std::string &deviceJobId, const pelmora::FaxJob &job, int timeoutSeconds);

}  // namespace vdz::backend
