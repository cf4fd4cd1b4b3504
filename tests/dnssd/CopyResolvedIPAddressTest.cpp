// Address text of a host: numeric text copied, names looked up, link-local scopes named.
// Names are looked up only inside the private network, where the hosts file is ours and no
// query can leave the machine.
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include <gtest/gtest.h>

#include "common/UtilityFunctions.h"
#include "tests/dnssd/ResolutionTestSupport.h"

using vdz::test::captureStderr;

namespace {

constexpr const char *kUntouched = "untouched";

struct Call {
    int32_t status = -1;
    std::string output, err;
};

// Calls with an output buffer of `size` bytes that starts out holding kUntouched (when it
// fits), and gives back what the buffer holds afterwards up to its first zero byte.
Call copyResolved(const char *host, int32_t size) {
    Call call;
    std::vector<char> output(static_cast<size_t>(std::max(size, 1)), '\0');
    std::strncpy(output.data(), kUntouched, output.size() - 1);
    call.err = captureStderr([&] { call.status = CopyResolvedIPAddress(host, output.data(), size); });
    call.output.assign(output.data(), strnlen(output.data(), output.size()));
    return call;
}

const std::string kLookupFailed = "CopyResolvedIPAddress - getaddrinfo failed.\n";
const std::string kIPv4Error = "CopyResolvedIPAddress - inet_ntop-IPv4 error.\n";

std::string repeated(const std::string &line, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += line;
    return text;
}

// How many IPv4 entries the lookup gives for the name (one per socket type).
size_t ipv4Entries(const char *host) {
    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &list) != 0) return 0;
    size_t n = 0;
    for (addrinfo *e = list; e; e = e->ai_next) n += e->ai_family == AF_INET;
    freeaddrinfo(list);
    return n;
}

struct CopyCase {
    const char *label;
    const char *host;
    int32_t size;
    int32_t status;
    std::string output;
    std::string err;
};
void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.label; }

class CopyResolvedIPAddressTable : public ::testing::TestWithParam<CopyCase> {};

}  // namespace

TEST_P(CopyResolvedIPAddressTable, AnswersAndWrites) {
    const CopyCase &c = GetParam();
    Call call = copyResolved(c.host, c.size);
    EXPECT_EQ(call.status, c.status);
    EXPECT_EQ(call.output, c.output);
    EXPECT_EQ(call.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    WithoutNameLookup, CopyResolvedIPAddressTable,
    ::testing::Values(
        CopyCase{"NumericIPv4", "192.0.2.10", 4096, 0, "192.0.2.10", ""},
        // Copied as written: a lookup would have rewritten it as 2001:db8::1.
        CopyCase{"NumericIPv6AsWritten", "2001:DB8:0:0::1", 4096, 0, "2001:DB8:0:0::1", ""},
        CopyCase{"NumericExactFit", "192.0.2.10", 11, 0, "192.0.2.10", ""},
        // Cut, it would name another host; unterminated, it would be read past its end.
        CopyCase{"NumericDoesNotFit", "192.0.2.10", 10, 1, kUntouched, ""},
        // Numeric with a scope: inet_pton refuses it, getaddrinfo parses it without a lookup.
        CopyCase{"LinkLocalWithInterface", "fe80::1%lo", 4096, 0, "fe80::1%lo", ""},
        CopyCase{"LinkLocalInterfaceJustFits", "fe80::1%lo", 11, 0, "fe80::1%lo", ""},
        CopyCase{"LinkLocalInterfaceDoesNotFit", "fe80::1%lo", 10, 0, "fe80::1", ""},
        CopyCase{"LinkLocalScopeNamesNoInterface", "fe80::1%99999", 4096, 0, "fe80::1", ""},
        CopyCase{"IPv6TooLongForTheOutputSkippedSilently", "fe80::1%lo", 7, 0, "untouc", ""}),
    [](const ::testing::TestParamInfo<CopyCase> &info) { return std::string(info.param.label); });

TEST(CopyResolvedIPAddress, MissingArgumentsAnswerOne) {
    char output[64] = "x";
    EXPECT_EQ(CopyResolvedIPAddress(nullptr, output, sizeof output), 1);
    EXPECT_EQ(CopyResolvedIPAddress("192.0.2.10", nullptr, 64), 1);
    EXPECT_EQ(CopyResolvedIPAddress("192.0.2.10", output, 0), 1);
    EXPECT_EQ(CopyResolvedIPAddress("192.0.2.10", output, -5), 1);
    EXPECT_STREQ(output, "x");
}

TEST(CopyResolvedIPAddress, LocalhostGivesALoopbackAddress) {
    VDZ_IN_PRIVATE_NETWORK();
    Call call = copyResolved("localhost", 4096);
    EXPECT_EQ(call.status, 0);
    EXPECT_TRUE(call.output == "127.0.0.1" || call.output == "::1") << call.output;
    EXPECT_EQ(call.err, "");
}

TEST(CopyResolvedIPAddress, NamesFromTheHostsFile) {
    VDZ_IN_PRIVATE_NETWORK();
    // IPv4 listed first.
    Call both = copyResolved("fax-both.vdz.test", 4096);
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.output, "192.0.2.10");
    EXPECT_EQ(both.err, "");

    Call v6 = copyResolved("fax-v6.vdz.test", 4096);
    EXPECT_EQ(v6.status, 0);
    EXPECT_EQ(v6.output, "2001:db8::30");
    EXPECT_EQ(v6.err, "");

    std::string linkLocal = std::string("fe80::1%") + vdz::test::dnssd::kLongLink;
    Call scoped = copyResolved(linkLocal.c_str(), 4096);
    EXPECT_EQ(scoped.output, linkLocal);
}

TEST(CopyResolvedIPAddress, ANameThatDoesNotResolveFailsWithTheMessage) {
    VDZ_IN_PRIVATE_NETWORK();
    Call call = copyResolved("nowhere.vdz.invalid", 4096);
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.output, kUntouched);
    EXPECT_EQ(call.err, kLookupFailed);
}

TEST(CopyResolvedIPAddress, AnIPv4EntryThatDoesNotFitIsReportedAndTheWalkGoesOn) {
    VDZ_IN_PRIVATE_NETWORK();
    // 192.168.100.200 needs 16 bytes, 2001:db8::1 needs 12.
    size_t v4 = ipv4Entries("fax-mixed.vdz.test");
    ASSERT_GT(v4, 0u);
    Call mixed = copyResolved("fax-mixed.vdz.test", 13);
    EXPECT_EQ(mixed.status, 0);
    EXPECT_EQ(mixed.output, "2001:db8::1");
    EXPECT_EQ(mixed.err, repeated(kIPv4Error, v4));

    // Nothing fits: every IPv4 entry is reported, the IPv6 ones fail silently, the output keeps
    // what it held, and the answer is still 0.
    Call none = copyResolved("fax-both.vdz.test", 10);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output, "untouched");
    EXPECT_EQ(none.err, repeated(kIPv4Error, ipv4Entries("fax-both.vdz.test")));
}
