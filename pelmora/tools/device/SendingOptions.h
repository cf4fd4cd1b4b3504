#pragma once
// The device's switches for its line, its clock and its sending.
#include <functional>
#include <optional>
#include <string>

#include "pelmora/tools/device/Sender.h"

namespace pelmora::device {

struct SendingOptions {
    std::string lineFile;
    SendingRules rules;
    std::optional<double> clockStart;
    double clockRate = 1;
};

extern const char *const kSendingUsage;

// Takes `arg` when it is one of these switches (reading its value with `value`): true when it
// was, with `why` set when its value is not one it takes.
bool takeSendingOption(const std::string &arg, const std::function<std::string()> &value, SendingOptions &options,
                       std::string &why);

}  // namespace pelmora::device
