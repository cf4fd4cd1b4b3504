// The controller's cases that need names from a hosts file or links with chosen names: run in
// the private network, where nothing can reach outside DNS.
#include <gtest/gtest.h>

#include "platform/dnssd/ScriptedBackend.h"
#include "tests/dnssd/ResolutionTestSupport.h"

using vdz::dnssd::ScriptedBackend;
using vdz::dnssd::scriptedAddress;
using vdz::test::captureStderr;
using vdz::test::dnssd::kLongLink;
using vdz::test::dnssd::kShortLink;
using vdz::test::dnssd::MainQueue;
using vdz::test::dnssd::PanelOverURI;

namespace {

std::optional<std::string> addressAfterCreation(const std::string &uri, std::string *err) {
    std::optional<std::string> address;
    *err = captureStderr([&] { address = PanelOverURI(uri).printerAddress(); });
    return address;
}

std::optional<std::string> bonjourAddress(const std::string &found) {
    MainQueue queue;
    auto backend = std::make_shared<ScriptedBackend>();
    vdz::dnssd::setBackend(backend);
    PanelOverURI host("dnssd://Fax%20Room._ipp._tcp.local./");
    backend->lastService()->answerAddresses({scriptedAddress(found)});
    queue.drain();
    vdz::dnssd::setBackend(nullptr);
    return host.printerAddress();
}

}  // namespace

TEST(PrivateNetworkResolution, DirectResolutionOfHostNames) {
    VDZ_IN_PRIVATE_NETWORK();
    std::string err;
    // Resolves to 192.0.2.10 and to an IPv6 address, IPv4 listed first.
    EXPECT_EQ(addressAfterCreation("socket://fax-both.vdz.test:9100", &err), "192.0.2.10");
    EXPECT_EQ(err, "");
    EXPECT_EQ(addressAfterCreation("ipp://fax-v6.vdz.test/ipp/print", &err), "2001:db8::30");
    EXPECT_EQ(err, "");

    EXPECT_EQ(addressAfterCreation("lpd://nowhere.vdz.invalid/queue", &err), std::nullopt);
    EXPECT_EQ(err, "CopyResolvedIPAddress - getaddrinfo failed.\n");
}

TEST(PrivateNetworkResolution, AHostPartFillsTheNameBufferUpToItsTerminatingZero) {
    VDZ_IN_PRIVATE_NETWORK();
    std::string err;
    // 4095 bytes still go to the lookup, which finds nothing; 4096 cannot be held and stop
    // before it.
    EXPECT_EQ(addressAfterCreation("lpd://" + std::string(4095, 'a') + "/queue", &err), std::nullopt);
    EXPECT_EQ(err, "CopyResolvedIPAddress - getaddrinfo failed.\n");
    EXPECT_EQ(addressAfterCreation("lpd://" + std::string(4096, 'a') + "/queue", &err), std::nullopt);
    EXPECT_EQ(err, "");
}

TEST(PrivateNetworkResolution, BonjourLinkLocalAddressCarriesItsInterfaceWhenItFits) {
    VDZ_IN_PRIVATE_NETWORK();
    EXPECT_EQ(bonjourAddress(std::string("fe80::1%") + kShortLink), "fe80::1%en0");

    // 31 characters of address, "%" and 13 of interface name: 45, the most the 46-byte buffer
    // holds with its terminating zero.
    const std::string fits = "fe80:10:1:2:1234:5678:9abc:def0";
    ASSERT_EQ(fits.size(), 31u);
    EXPECT_EQ(bonjourAddress(fits + "%" + kLongLink), fits + "%" + kLongLink);

    // One character more, and the address stands alone.
    const std::string tooLong = "fe80:100:1:2:1234:5678:9abc:def0";
    ASSERT_EQ(tooLong.size(), 32u);
    EXPECT_EQ(bonjourAddress(tooLong + "%" + kLongLink), tooLong);
    const std::string longest = "fe80:1234:5678:9abc:def0:1234:5678:9abc";
    EXPECT_EQ(bonjourAddress(longest + "%" + kLongLink), longest);
    EXPECT_EQ(bonjourAddress(longest + "%" + kShortLink), longest + "%" + kShortLink);
}
