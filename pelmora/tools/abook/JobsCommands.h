#pragma once
// pelmora-abook device jobs|job|cancel|resend: the device's faxes and what became of them.
#include <functional>
#include <string>
#include <vector>

#include "pelmora/tools/abook/Command.h"

namespace pelmora::abook {

bool isJobsCommand(const std::string &sub);
// `readPassword` reads it as "device read" does (--password-file, the terminal, or input).
int runJobsCommand(const std::string &sub, const std::vector<std::string> &rest,
                   const std::function<std::string(const Arguments &)> &readPassword);

}  // namespace pelmora::abook
