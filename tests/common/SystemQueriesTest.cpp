// System queries: sandbox, version, administrators, fixed UTF-16 fields.
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "common/UtilityFunctions.h"
#include "common/UtilityService.h"
#include "tests/support/TestSupport.h"

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::UtilityService;
using vdz::test::run;

TEST(SystemQueries, SandboxIsDecidedByTheFirstHomeFolder) {
    struct Case {
        std::string home, later, answers;
    } cases[] = {
        {"/Users/ann/Library/Containers/x/Data", "/Users/ann", "1\n1\n"},
        {"/Users/ann", "/Users/ann/Library/Containers/x/Data", "0\n0\n"},
        {"/home/ann/containers", "/", "0\n0\n"},
    };
    for (const auto &c : cases) {
        auto r = run({SYSTEM_QUERY_PROBE, "sandbox", c.later}, {{"HOME", c.home}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.answers) << c.home;
    }
}

TEST(SystemQueries, MinorVersionIsAskedUntilAQuerySucceeds) {
    struct Case {
        std::string version, later, answers;
    } cases[] = {
        {"10.8", "10.6", "8\n8\n"},
        {"10.6.8", "10.9", "6\n6\n"},
        {"none", "10.7", "-1\n7\n"},
    };
    for (const auto &c : cases) {
        auto r = run({SYSTEM_QUERY_PROBE, "minor", c.later}, {{"VDZ_SYSTEM_VERSION", c.version}});
        EXPECT_EQ(r.out, c.answers) << c.version;
    }
}

// The account and group databases are the system's own; each case runs in a private mount
// namespace with a passwd and group file of its own bound over them.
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
