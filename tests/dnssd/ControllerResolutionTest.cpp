// The panel's printer address from the queue's device URI, through a real host printer and the
// controller as the plug-in's entry makes it.
#include <gtest/gtest.h>

#include "platform/dnssd/ScriptedBackend.h"
#include "platform/system/System.h"
#include "tests/dnssd/ResolutionTestSupport.h"

using vdz::dnssd::ScriptedBackend;
using vdz::dnssd::ScriptedNetService;
using vdz::dnssd::scriptedAddress;
using vdz::test::captureStderr;
using vdz::test::dnssd::MainQueue;
using vdz::test::dnssd::PanelOverURI;

namespace {

// Each test gets its own queue and scripted backend. The queue takes the main thread's place as
// soon as it is constructed, and SetUp then installs the backend, so an outcome the test scripts
// waits until the test drains the queue. TearDown takes the backend out again before the members
// are destroyed.
class ControllerResolution : public ::testing::Test {
protected:
    void SetUp() override { vdz::dnssd::setBackend(backend); }
    void TearDown() override { vdz::dnssd::setBackend(nullptr); }

    MainQueue queue;
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
};

struct DirectCase {
    const char *label;
    std::optional<std::string> uri;
    // An empty string and an absent value differ: the USB rows expect the first, rows with an
    // unusable URI the second.
    std::optional<std::string> address;
};
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of its
// type; failures then show the label instead of raw bytes.
void PrintTo(const DirectCase &c, std::ostream *os) { *os << c.label; }

class DeviceURIWithoutResolver : public ControllerResolution, public ::testing::WithParamInterface<DirectCase> {};

// Plain letters, so that nothing but the length can be the reason the host is refused.
const std::string kLongName(5000, 'a');

}  // namespace

// Cases settled inside resolveTargetDevice, without a name lookup and without a resolver.
TEST_P(DeviceURIWithoutResolver, GivesTheAddressAtOnce) {
    const DirectCase &c = GetParam();
    std::string err;
    // Empty at first, so that the panel is built inside captureStderr and can still be examined
    // after it.
    std::optional<PanelOverURI> host;
    err = captureStderr([&] { host.emplace(c.uri); });
    EXPECT_EQ(host->printerAddress(), c.address);
    EXPECT_TRUE(backend->services().empty()) << "no Bonjour resolution starts";
    EXPECT_EQ(queue.drain(), 0u);
    EXPECT_EQ(err, "");
}

// The rows fall into three groups: a numeric host gives its text, usb gives an empty string in any
// case of letters, and everything else leaves the address absent. Escapes are undone before the
// host is judged: in "192.0.2.%31%30" the bytes 0x31 and 0x30 are '1' and '0', which makes
// 192.0.2.10. An escaped zero byte is refused, as it would end a C string early.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceURIWithoutResolver,
    ::testing::Values(
        DirectCase{"OurQueueNumericIPv4", "vuruzodoz://192.0.2.10:8443/?fingerprint=SHA256:" + std::string(64, 'a'),
                   "192.0.2.10"},
        DirectCase{"OurQueueIPv6InAnyCase", "VuruzoDoz://[2001:db8::a]:8443/?fingerprint=SHA256:ab", "2001:db8::a"},
        DirectCase{"UsbWithPath", "usb://Brenlo/Tavrin%204710C?serial=A1B2C3", std::string()},
        DirectCase{"UsbUpperCase", "USB://Brenlo/Tavrin", std::string()},
        DirectCase{"UsbMixedCaseWithoutHost", "UsB:/dev/usb/lp0", std::string()},
        DirectCase{"IppNumericIPv4", "ipp://192.0.2.10:631/ipp/print", "192.0.2.10"},
        DirectCase{"IppUpperCase", "IPP://192.0.2.10/", "192.0.2.10"},
        // Written as the URI has it: a lookup would have given "2001:db8::a".
        DirectCase{"IppNumericIPv6Unchanged", "ipp://[2001:DB8:0:0::a]:631/ipp", "2001:DB8:0:0::a"},
        DirectCase{"SocketWithUserPart", "socket://operator@192.0.2.10:9100", "192.0.2.10"},
        DirectCase{"LpdNumeric", "lpd://192.0.2.10/queue", "192.0.2.10"},
        // A zone is written "%25" in a URI; the address keeps it as the interface name.
        DirectCase{"LpdLinkLocalWithEscapedZone", "lpd://[fe80::1%25lo]/q", "fe80::1%lo"},
        DirectCase{"IppEscapedDigits", "ipp://192.0.2.%31%30:631/ipp", "192.0.2.10"},
        DirectCase{"LpdEscapedZeroByte", "lpd://[fe80::1%00lo]/q", std::nullopt},
        DirectCase{"SocketMalformedEscape", "socket://[fe80::1%lo]:9100", std::nullopt},
        DirectCase{"IppHostNotUTF8", "ipp://fax%C3.example/ipp", std::nullopt},
        DirectCase{"IppWithoutHost", "ipp:/ipp/print", std::nullopt},
        DirectCase{"IppEmptyHost", "ipp:///ipp/print", std::nullopt},
        DirectCase{"IppUnclosedBracket", "ipp://[192.0.2.10/", std::nullopt},
        DirectCase{"SocketHostTooLongForItsBuffer", "socket://" + kLongName + ":9100", std::nullopt},
        DirectCase{"FileScheme", "file:///tmp/fax.pdf", std::nullopt},
        DirectCase{"HttpScheme", "http://192.0.2.10/", std::nullopt},
        DirectCase{"NoURIAtAll", std::nullopt, std::nullopt},
        DirectCase{"NotAURI", "Fax Room", std::nullopt},
        DirectCase{"MdnsFourPieces", "mdns://Fax%20Room._ipp._tcp.local", std::nullopt},
        DirectCase{"DnssdMalformedEscape", "dnssd://Fax%ZZRoom._ipp._tcp.local./", std::nullopt},
        DirectCase{"DnssdCutEscape", "dnssd://Fax._ipp._tcp.local.%2", std::nullopt},
        DirectCase{"DnssdNotUTF8", "dnssd://Fax%C3Room._ipp._tcp.local./", std::nullopt},
        DirectCase{"DnssdEscapedZeroByte", "dnssd://Fax%00Room._ipp._tcp.local./", std::nullopt},
        DirectCase{"DnssdWithoutHost", "dnssd:///Fax%20Room", std::nullopt}),
    [](const ::testing::TestParamInfo<DirectCase> &info) { return std::string(info.param.label); });

namespace {

struct BonjourCase {
    const char *label;
    std::string uri;
    // The name and type expected after unescaping. The domain has no field because the test
    // expects "local." for every row.
    std::string name, type;
};
void PrintTo(const BonjourCase &c, std::ostream *os) { *os << c.label; }

class BonjourURI : public ControllerResolution, public ::testing::WithParamInterface<BonjourCase> {};

}  // namespace

TEST_P(BonjourURI, StartsOneResolutionOfFiveSecondsAndLeavesTheAddressAbsentMeanwhile) {
    const BonjourCase &c = GetParam();
    PanelOverURI host(c.uri);
    auto services = backend->services();
    ASSERT_EQ(services.size(), 1u);
    auto service = services[0].lock();
    ASSERT_TRUE(service) << "the resolution owns its resolver; the controller keeps none";
    EXPECT_EQ(service->name(), c.name);
    EXPECT_EQ(service->type(), c.type);
    EXPECT_EQ(service->domain(), "local.");
    EXPECT_EQ(service->resolutionsStarted(), 1);
    EXPECT_EQ(service->timeout(), 5.0);
    EXPECT_FALSE(host.printerAddress());
    // Nothing answers this resolution, so the test ends it; until then it would go on holding its
    // resolver.
    service->stop();
}

// The host is split at its dots and needs at least five pieces; a final dot counts, since it
// leaves an empty fifth piece. "Floor.2._ipp._tcp.local." therefore gives Floor as the name and 2
// and _ipp as the type, while the domain is still expected to be "local.". The four pieces of
// "Fax%20Room._ipp._tcp.local" start nothing, as the table above has it.
INSTANTIATE_TEST_SUITE_P(
    Table, BonjourURI,
    ::testing::Values(BonjourCase{"DnssdFivePieces", "dnssd://Fax%20Room._ipp._tcp.local./?uuid=4ea1f0c2-91d3-4b6e",
                                  "Fax Room", "_ipp._tcp."},
                      BonjourCase{"MdnsUpperCase", "MDNS://Fax%20Room._ipp._tcp.local./", "Fax Room", "_ipp._tcp."},
                      // The pieces are taken by position, so a dot in the name shifts them.
                      BonjourCase{"DotInTheName", "dnssd://Floor.2._ipp._tcp.local./", "Floor", "2._ipp."},
                      BonjourCase{"FivePiecesWithoutFinalDot", "dnssd://Fax._pdl-datastream._tcp.local.x", "Fax",
                                  "_pdl-datastream._tcp."},
                      BonjourCase{"EscapedUTF8Name", "dnssd://B%C3%BCro%20Fax._ipp._tcp.local./", "B\xC3\xBCro Fax",
                                  "_ipp._tcp."}),
    [](const ::testing::TestParamInfo<BonjourCase> &info) { return std::string(info.param.label); });

namespace {

struct FoundCase {
    const char *label;
    // Text for scriptedAddress, in the order the resolver reports it. A path makes an address that
    // is not IP, and a part after '%' sets the IPv6 scope.
    std::vector<std::string> addresses;
    std::optional<std::string> printerAddress;
};
void PrintTo(const FoundCase &c, std::ostream *os) { *os << c.label; }

class BonjourAddressesFound : public ControllerResolution, public ::testing::WithParamInterface<FoundCase> {};

}  // namespace

TEST_P(BonjourAddressesFound, TheFirstIPAddressDecidesWhenTheMainThreadRuns) {
    const FoundCase &c = GetParam();
    PanelOverURI host("dnssd://Fax%20Room._ipp._tcp.local./");
    // Weak, because a strong reference held here would keep the resolver alive and the last check
    // would fail.
    std::weak_ptr<ScriptedNetService> weak = backend->lastService();
    ASSERT_FALSE(weak.expired());
    std::vector<sockaddr_storage> addresses;
    for (const auto &text : c.addresses) addresses.push_back(scriptedAddress(text));
    weak.lock()->answerAddresses(addresses);
    EXPECT_FALSE(host.printerAddress()) << "the outcome waits for the main thread";
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(host.printerAddress(), c.printerAddress);
    EXPECT_TRUE(weak.expired()) << "the resolver is stopped and released";
}

// The first IPv4 or IPv6 address in the list wins, with no preference between the two. An
// interface name is added only to a link-local address whose scope names an interface. Link-local
// is fe80::/10, so the first 10 bits count: febf::1 is in the last block inside it and fec0::1
// lies just outside, which is why the latter loses its "%lo".
INSTANTIATE_TEST_SUITE_P(
    Table, BonjourAddressesFound,
    ::testing::Values(FoundCase{"IPv4", {"192.0.2.10"}, "192.0.2.10"},
                      FoundCase{"IPv6", {"2001:db8::5"}, "2001:db8::5"},
                      FoundCase{"OtherFamiliesSkipped", {"/run/fax.sock", "192.0.2.10", "2001:db8::5"}, "192.0.2.10"},
                      FoundCase{"IPv6ListedFirst", {"2001:db8::5", "192.0.2.10"}, "2001:db8::5"},
                      FoundCase{"LinkLocalWithInterface", {"fe80::1%lo"}, "fe80::1%lo"},
                      FoundCase{"LinkLocalTopOfRange", {"febf::1%lo"}, "febf::1%lo"},
                      FoundCase{"SiteLocalIsNotLinkLocal", {"fec0::1%lo"}, "fec0::1"},
                      FoundCase{"GlobalWithScopeGetsNoInterface", {"2001:db8::5%lo"}, "2001:db8::5"},
                      FoundCase{"LinkLocalScopeNamingNoInterface", {"fe80::1%99999"}, "fe80::1"},
                      FoundCase{"LinkLocalWithoutScope", {"fe80::1"}, "fe80::1"},
                      FoundCase{"NoIPAddress", {"/run/fax.sock"}, std::nullopt},
                      FoundCase{"NoAddressAtAll", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<FoundCase> &info) { return std::string(info.param.label); });

TEST_F(ControllerResolution, ALaterAddressReplacesTheOneHeldAndNoIPAddressKeepsIt) {
    PanelOverURI host("dnssd://Fax%20Room._ipp._tcp.local./");
    backend->lastService()->answerAddresses({scriptedAddress("192.0.2.10")});
    queue.drain();
    ASSERT_EQ(host.printerAddress(), "192.0.2.10");

    // A resolution this controller runs again (the sandboxed path runs it at the view's load).
    host.panel->resolveTargetDevice();
    // Each resolveTargetDevice call makes a new resolver, so lastService() is asked again instead
    // of being kept.
    backend->lastService()->answerAddresses({scriptedAddress("/run/fax.sock")});
    queue.drain();
    EXPECT_EQ(host.printerAddress(), "192.0.2.10");

    host.panel->resolveTargetDevice();
    backend->lastService()->answerAddresses({scriptedAddress("2001:db8::7")});
    queue.drain();
    EXPECT_EQ(host.printerAddress(), "2001:db8::7");
}

TEST_F(ControllerResolution, AFailedOrTimedOutResolutionIsLoggedWithTheServiceName) {
    for (bool timedOut : {false, true}) {
        // A fresh capture for each pass, taken before the panel exists, so the comparison below
        // sees every line of this pass and none of the last.
        vdz::system::LogCapture log;
        PanelOverURI host("dnssd://Fax%20Room._ipp._tcp.local./");
        std::weak_ptr<ScriptedNetService> weak = backend->lastService();
        if (timedOut)
            weak.lock()->expire();
        else
            weak.lock()->answerFailure("no such service");
        // The line is written by the delegate call, which runs only in the drain.
        EXPECT_TRUE(log.lines().empty());
        queue.drain();
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Failed to resolve the Bonjour service Fax Room"});
        EXPECT_FALSE(host.printerAddress());
        EXPECT_TRUE(weak.expired());
    }
}

// Run under the sanitizers: a call into the destroyed controller would be a use after free.
TEST_F(ControllerResolution, AResolutionOutlivingItsControllerNeverCallsIt) {
    // Of the two passes the timed-out one makes the empty log telling: a failure that reached the
    // controller would have logged a line. The successful pass logs nothing in either case and
    // leans on the sanitizers.
    for (bool found : {true, false}) {
        vdz::system::LogCapture log;
        std::weak_ptr<ScriptedNetService> service;
        std::weak_ptr<com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::VuruzoDozPdeInterface> controller;
        {
            PanelOverURI host("dnssd://Fax%20Room._ipp._tcp.local./");
            service = backend->lastService();
            controller = host.panel;
        }
        EXPECT_TRUE(controller.expired()) << "the resolution does not keep the controller alive";
        ASSERT_FALSE(service.expired()) << "the resolution is still under way";
        if (found)
            service.lock()->answerAddresses({scriptedAddress("192.0.2.10")});
        else
            service.lock()->expire();
        // The outcome is still posted and run; it finds its delegate gone and only releases the
        // resolver.
        EXPECT_EQ(queue.drain(), 1u);
        EXPECT_TRUE(log.lines().empty()) << "the destroyed controller's delegate call did not run";
        EXPECT_TRUE(service.expired()) << "the resolver does not outlive its outcome";
    }
}

TEST_F(ControllerResolution, AControllerNotOwnedBySharedPointerStartsNoResolution) {
    // Without an owner nobody could hear the outcome, so none is started.
    auto ppdDir = std::make_unique<vdz::test::TempDir>();
    auto ppd = vdz::test::openPPDText(*ppdDir, vdz::test::ppdWith(""));
    vdz::host::HostPrintSettings settings;
    vdz::host::HostPrintSession session{vdz::host::kPMDestinationPrinter};
    vdz::host::HostPrinter printer{"dnssd://Fax%20Room._ipp._tcp.local./"};
    // The callback takes plain pointers to the PPD, session, settings and printer, so all of them
    // are declared before it and outlive it and the panel.
    auto callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);
    // On the stack, so no shared pointer owns it and no weak one can be made from it for the
    // resolver's delegate.
    com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::VuruzoDozPdeInterface panel;
    panel.initWithCallback_andBundle(callback, vdz::test::dnssd::resolutionBundle());
    EXPECT_TRUE(backend->services().empty());
    EXPECT_FALSE(panel.printerAddressValue());
}
