#pragma once
// The device's answers about its jobs (the paths of pelmora/core/SentFax.h), behind the same
// password as its address book.
#include <functional>
#include <string>

#include <httplib.h>

#include "pelmora/tools/device/DeviceClock.h"
#include "pelmora/tools/device/FaxLog.h"

namespace pelmora::device {

// `admit` is the device's own gate for a password (its check and its lockout): true lets the
// request on; false means it has answered the request itself (refused or locked out). The
// password it is given is wiped after.
using PasswordGate = std::function<bool(const std::string &password, const httplib::Request &, httplib::Response &)>;
void serveJobs(httplib::Server &server, FaxLog &log, const DeviceClock &clock, PasswordGate admit);

}  // namespace pelmora::device
