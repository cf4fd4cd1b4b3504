#pragma once
// A system that answers what a test tells it, put in place of the real one with
// vdz::system::SystemInterface::Replacement. Nothing is cached: a changed field is the next
// answer. The sandbox answer follows the real rule over `home`.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/SystemInterface.h"

namespace vdz::test {

class FakeSystem : public vdz::system::SystemInterface {
public:
    std::optional<std::string> home = "/home/ann";
    // "10.6.8"; nothing makes every version query fail.
    std::optional<std::string> version = "10.6.8";
    std::vector<vdz::system::Account> users;
    std::optional<std::string> currentUser;  // a name among `users`
    vdz::system::GroupList groupList;
    std::chrono::system_clock::time_point clock = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    int versionQueries = 0;

    std::optional<std::string> homeDirectory() override { return home; }
    int32_t isSandboxed() override { return sandboxAnswerFor(home); }
    vdz::system::OSErr gestalt(uint32_t selector, int32_t *response) override;
    int32_t minorVersion() override;
    std::optional<vdz::system::Account> accountNamed(const std::string &name) override;
    std::optional<vdz::system::Account> currentAccount() override;
    std::vector<vdz::system::Account> accounts() override { return users; }
    vdz::system::GroupList groups() override { return groupList; }
    std::chrono::system_clock::time_point now() override { return clock; }
};

}  // namespace vdz::test
