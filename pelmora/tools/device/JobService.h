#pragma once
// The device's answers about its jobs (the paths of pelmora/core/SentFax.h), behind the same
// password as its address book.
#include <functional>
#include <string>

#include <httplib.h>

#include "pelmora/tools/device/DeviceClock.h"
#include "pelmora/tools/device/FaxLog.h"

namespace pelmora::device {

// `passwordMatches` is the device's own check; the text it is given is wiped after.
void serveJobs(httplib::Server &server, FaxLog &log, const DeviceClock &clock,
               std::function<bool(const std::string &)> passwordMatches);

}  // namespace pelmora::device
