#pragma once
// Every question the plug-in asks of the system it runs on: the home folder, whether it runs
// sandboxed, the system version, the user and group databases and the clock. The plug-in asks
// `SystemInterface::current()`, which is the process's HostSystem unless a test put another in
// its place for a while:
//
//   FakeSystem fake;                                   // tests/support: answers as told
//   fake.home = "/Users/ann/Library/Containers/x/Data";
//   vdz::system::SystemInterface::Replacement use(fake);
//   EXPECT_EQ(UtilityService::isSandboxed(), 1);
//
// Everything runs on the main thread; a replacement is put in place and taken away there too.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vdz::system {

using OSErr = int16_t;

// One entry of the user database.
struct Account {
    std::string name;
    uint32_t uid = 0;
    uint32_t gid = 0;  // the primary group
    std::string home;
};

// One entry of the group database; a name may stand in more than one entry.
struct Group {
    std::string name;
    uint32_t gid = 0;
    std::vector<std::string> members;
};

// The group database as read, in its order; `readError` when reading stopped early on a fault
// of the database (not at its end).
struct GroupList {
    std::vector<Group> entries;
    bool readError = false;
};

class SystemInterface {
public:
    virtual ~SystemInterface() = default;

    // The user's home folder, absolute; nothing when none is known.
    virtual std::optional<std::string> homeDirectory() = 0;
    // 1 when the home folder lies inside an application container, else 0.
    virtual int32_t isSandboxed() = 0;
    // The system-information query: stores the answer for the selector in `*response` and
    // returns noErr, or returns an error and stores nothing (see System.h for the selectors).
    virtual OSErr gestalt(uint32_t selector, int32_t *response) = 0;
    // The minor system version (6 for 10.6), or -1 when the system gives none.
    virtual int32_t minorVersion() = 0;
    virtual std::optional<Account> accountNamed(const std::string &name) = 0;
    // The account of the process's user id.
    virtual std::optional<Account> currentAccount() = 0;
    // Every account of the user database, in its order.
    virtual std::vector<Account> accounts() = 0;
    virtual GroupList groups() = 0;
    virtual std::chrono::system_clock::time_point now() = 0;

    // The system the plug-in asks: the replacement put in place last, else the process's
    // HostSystem (which lives as long as the process).
    static SystemInterface &current();

    // Puts a system in place of the current one while it lives; the one before comes back.
    class Replacement {
    public:
        explicit Replacement(SystemInterface &system);
        ~Replacement();
        Replacement(const Replacement &) = delete;
        Replacement &operator=(const Replacement &) = delete;

    private:
        SystemInterface *previous_;
    };

    // The rule of the sandbox answer: "Containers" (exactly so) anywhere in the home folder.
    static int32_t sandboxAnswerFor(const std::optional<std::string> &home);
};

}  // namespace vdz::system
