#pragma once
// The system the plug-in really runs on. The sandbox answer is fixed by the first question
// (a later change of HOME does not change it) and the minor version is asked of the version
// setting until a query succeeds; both start at -1 (not yet asked). The process's own
// instance holds these answers for the life of the process; a test may make its own.
//
// The version is a setting on Linux: VDZ_SYSTEM_VERSION ("10.6.8"; "none" makes every version
// query fail), else kDefaultSystemVersion; it is read at every query.
#include "platform/system/SystemInterface.h"

namespace vdz::system {

class HostSystem : public SystemInterface {
public:
    std::optional<std::string> homeDirectory() override;
    int32_t isSandboxed() override;
    OSErr gestalt(uint32_t selector, int32_t *response) override;
    int32_t minorVersion() override;
    std::optional<Account> accountNamed(const std::string &name) override;
    std::optional<Account> currentAccount() override;
    std::vector<Account> accounts() override;
    GroupList groups() override;
    std::chrono::system_clock::time_point now() override;

private:
    int32_t isSandbox_ = -1;
    int32_t minorVersion_ = -1;
};

}  // namespace vdz::system
