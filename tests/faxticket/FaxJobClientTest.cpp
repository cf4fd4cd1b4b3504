// Which schedulers our clients may talk to in clear: only those on this machine.
#include <gtest/gtest.h>

#include "faxticket/FaxJobClient.h"

namespace vdz::faxticket {
namespace {

TEST(FaxJobClient, OnlyASchedulerOnThisMachineIsSpokenToWithoutEncryption) {
    struct Case {
        const char *server;
        bool local;
    } cases[] = {
        {"/run/cups/cups.sock", true}, {"localhost", true},          {"LocalHost:631", true},
        {"127.0.0.1", true},           {"127.1.2.3:8631", true},     {"[::1]:631", true},
        {"::1", true},                 {"::ffff:127.0.0.1", true},   {"192.0.2.2", false},
        {"192.0.2.2:631", false},      {"128.0.0.1", false},         {"printserver.example", false},
        {"localhost.example", false},  {"[2001:db8::1]:631", false}, {"::ffff:192.0.2.2", false},
    };
    for (http_encryption_t chosen : {HTTP_ENCRYPTION_NEVER, HTTP_ENCRYPTION_IF_REQUESTED, HTTP_ENCRYPTION_ALWAYS}) {
        cupsSetEncryption(chosen);
        for (const auto &c : cases) {
            EXPECT_EQ(isLocalServer(c.server), c.local) << c.server;
            const http_encryption_t expected =
                c.local || chosen == HTTP_ENCRYPTION_ALWAYS ? chosen : HTTP_ENCRYPTION_REQUIRED;
            EXPECT_EQ(encryptionFor(c.server), expected) << c.server << " with " << chosen;
        }
    }
}

}  // namespace
}  // namespace vdz::faxticket
