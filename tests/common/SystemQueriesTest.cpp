// System queries: sandbox, version, administrators, fixed UTF-16 fields.
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "common/UtilityFunctions.h"
#include "common/UtilityService.h"
#include "platform/system/HostSystem.h"
#include "platform/system/System.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/TestSupport.h"

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::UtilityService;
using vdz::test::run;

// The real system's answers, each from a system of its own so that each starts unasked.
TEST(SystemQueries, SandboxIsDecidedByTheFirstHomeFolder) {
    struct Case {
        std::string home, later;
        int32_t answer;
    } cases[] = {
        {"/Users/ann/Library/Containers/x/Data", "/Users/ann", 1},
        {"/Users/ann", "/Users/ann/Library/Containers/x/Data", 0},
        {"/home/ann/containers", "/", 0},
    };
    for (const auto &c : cases) {
        vdz::test::ScopedEnv home("HOME", c.home);
        vdz::system::HostSystem system;
        vdz::system::SystemInterface::Replacement use(system);
        EXPECT_EQ(UtilityService::isSandboxed(), c.answer) << c.home;
        setenv("HOME", c.later.c_str(), 1);
        EXPECT_EQ(UtilityService::isSandboxed(), c.answer) << c.home << " then " << c.later;
    }
}

TEST(SystemQueries, MinorVersionIsAskedUntilAQuerySucceeds) {
    struct Case {
        std::string version, later;
        int32_t first, second;
    } cases[] = {
        {"10.8", "10.6", 8, 8},
        {"10.6.8", "10.9", 6, 6},
        {"none", "10.7", -1, 7},
    };
    for (const auto &c : cases) {
        vdz::test::ScopedEnv version("VDZ_SYSTEM_VERSION", c.version);
        vdz::system::HostSystem system;
        vdz::system::SystemInterface::Replacement use(system);
        EXPECT_EQ(getOSMinorVersion(), c.first) << c.version;
        setenv("VDZ_SYSTEM_VERSION", c.later.c_str(), 1);
        EXPECT_EQ(getOSMinorVersion(), c.second) << c.version << " then " << c.later;
    }
}

TEST(SystemQueries, ARelativeHomeIsNoHomeFolder) {
    vdz::test::ScopedEnv home("HOME", "Library/Containers/x/Data");
    vdz::system::HostSystem system;
    // The account's folder instead, which is absolute when there is one.
    auto found = system.homeDirectory();
    if (found) {
        EXPECT_EQ(found->front(), '/') << *found;
    }
    EXPECT_EQ(system.isSandboxed(), 0);
}

// The membership rules over databases the test writes, through the injected system.
TEST(SystemQueries, MembershipRulesOverTheAccountAndGroupDatabases) {
    vdz::test::FakeSystem fake;
    fake.users = {{"root", 0, 0, "/root"}, {"ann", 1000, 500, "/home/ann"}, {"bob", 1001, 1001, "/home/bob"},
                  {"carl", 1002, 1002, "/home/carl"}};
    fake.groupList.entries = {{"root", 0, {}}, {"admin", 500, {}}, {"bob", 1001, {}}, {"carl", 1002, {}},
                              {"staff", 600, {"bob"}}, {"admin", 501, {"carl"}}};
    vdz::system::SystemInterface::Replacement use(fake);
    struct Case {
        const char *user, *group;
        int32_t member;
    } groups[] = {
        {"ann", "admin", 1},   // primary group, empty member list
        {"bob", "staff", 1},   // listed as member
        {"carl", "admin", 1},  // listed in the second group of that name
        {"bob", "admin", 0},
        {"nobody-here", "admin", 0},
        {"ann", "Admin", 0},   // names compare exactly
    };
    for (const auto &c : groups) EXPECT_EQ(CheckUserGroups(c.user, c.group), c.member) << c.user << " in " << c.group;
    EXPECT_EQ(CheckUserGroups(nullptr, "admin"), 0);
    // The identity query looks at the first group called admin only: its members and the
    // accounts whose primary group it is.
    EXPECT_TRUE(UtilityService::checkIfAdminUser(std::string("ann")));
    EXPECT_FALSE(UtilityService::checkIfAdminUser(std::string("carl")));
    EXPECT_FALSE(UtilityService::checkIfAdminUser(std::string("")));
    EXPECT_EQ(IsUserAdmin(), 0);  // no current account
    fake.currentUser = "ann";
    EXPECT_EQ(IsUserAdmin(), 1);
    fake.currentUser = "bob";
    EXPECT_EQ(IsUserAdmin(), 0);
}

TEST(SystemQueries, AGroupDatabaseThatCannotBeReadIsLoggedOnce) {
    vdz::test::FakeSystem fake;
    fake.users = {{"ann", 1000, 500, "/home/ann"}};
    fake.groupList.readError = true;
    vdz::system::SystemInterface::Replacement use(fake);
    vdz::system::LogCapture log;
    EXPECT_FALSE(UtilityService::checkIfAdminUser(std::string("ann")));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"UtilityService - CSIdentityQueryExecute failed."});
    // Read as far as the admin group, the fault after it does not matter.
    fake.groupList.entries = {{"admin", 500, {}}};
    EXPECT_TRUE(UtilityService::checkIfAdminUser(std::string("ann")));
    EXPECT_EQ(log.lines().size(), 1u);
}

// The real system's account and group databases: each case runs in a private mount namespace
// with a passwd and group file of its own bound over them.
TEST(SystemQueries, GroupMembershipByPrimaryGroupOrMemberList) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare to give the probe its own account databases";
    vdz::test::TempDir etc;
    etc.write("passwd",
              "root:x:0:0:root:/root:/bin/sh\n"
              "ann:x:1000:500:Ann:/home/ann:/bin/sh\n"
              "bob:x:1001:1001:Bob:/home/bob:/bin/sh\n"
              "carl:x:1002:1002:Carl:/home/carl:/bin/sh\n");
    etc.write("group",
              "root:x:0:\n"
              "admin:x:500:\n"
              "bob:x:1001:\n"
              "carl:x:1002:\n"
              "staff:x:600:bob\n"
              "admin:x:501:carl\n");
    struct Case {
        std::vector<std::string> query;
        std::string answer;
    } cases[] = {
        {{"groups", "ann", "admin"}, "1\n"},   // primary group, empty member list
        {{"groups", "bob", "staff"}, "1\n"},   // listed as member
        {{"groups", "carl", "admin"}, "1\n"},  // listed in the second group of that name
        {{"groups", "bob", "admin"}, "0\n"},
        {{"groups", "nobody-here", "admin"}, "0\n"},
        {{"admin", "ann"}, "1\n"},
        {{"admin", "bob"}, "0\n"},
        {{"admin", ""}, "0\n"},
        {{"isadmin"}, "0\n"},  // root is in no admin group here
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv{"unshare", "--mount", "--", SYSTEM_QUERY_PROBE, "--etc", etc.path().string()};
        argv.insert(argv.end(), c.query.begin(), c.query.end());
        auto r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.answer) << c.query[0] << " " << (c.query.size() > 1 ? c.query[1] : "");
    }
}

TEST(SystemQueries, NoAdminGroupAnswersFalse) {
    EXPECT_FALSE(UtilityService::checkIfAdminUser(std::nullopt));
}

TEST(SystemQueries, UnicharLengthAndTextOfFixedFields) {
    uint16_t ann[33] = {'A', 'n', 'n', 0};
    EXPECT_EQ(unicharLength(ann, 66), 3);
    EXPECT_EQ(UtilityService::stringFromUnicodeBuf_ofLength(ann, 66), "Ann");
    uint16_t full[33];
    for (auto &u : full) u = 'x';
    EXPECT_EQ(unicharLength(full, 66), -1);
    EXPECT_EQ(UtilityService::stringFromUnicodeBuf_ofLength(full, 66), std::nullopt);
    uint16_t empty[33] = {0};
    EXPECT_EQ(UtilityService::stringFromUnicodeBuf_ofLength(empty, 66), std::nullopt);
    EXPECT_EQ(UtilityService::stringFromUnicodeBuf_ofLength(ann, 1), std::nullopt);
    // Size 7 looks at three units only: the 0 at index 3 is beyond them.
    EXPECT_EQ(unicharLength(ann, 7), -1);
    EXPECT_EQ(unicharLength(ann, 8), 3);
    EXPECT_EQ(unicharLength(nullptr, 8), -1);
    EXPECT_EQ(unicharLength(ann, 0), -1);
    // Little-endian units of "é" and a surrogate pair decode whatever the machine's order.
    const uint8_t bytes[] = {0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00};
    uint16_t units[4];
    std::memcpy(units, bytes, sizeof bytes);
    EXPECT_EQ(UtilityService::stringFromUnicodeBuf_ofLength(units, 8), "\xc3\xa9\xf0\x9f\x98\x80");
}
