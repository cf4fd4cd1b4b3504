#pragma once
// What the resolution tests share: a main-thread queue standing in for the run loop, a panel
// controller over a real host printer, and a private network with its own hosts file.
#include <memory>
#include <optional>
#include <string>

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "platform/dnssd/NetService.h"
#include "tests/dnssd/MainQueue.h"
#include "platform/host/PDEPlugin.h"
#include "tests/support/TestSupport.h"

namespace vdz::test::dnssd {

// A panel controller made as the plug-in's entry makes it, over a host printer with the given
// device URI.
struct PanelOverURI {
    explicit PanelOverURI(std::optional<std::string> deviceURI);
    ~PanelOverURI();
    const std::optional<std::string> &printerAddress() const { return panel->printerAddressValue(); }

    TempDir dir;
    PPDPtr ppd;
    vdz::host::HostPrintSettings settings;
    vdz::host::HostPrintSession session{vdz::host::kPMDestinationPrinter};
    vdz::host::HostPrinter printer;
    std::shared_ptr<vdz::host::HostCallback> callback;
    std::shared_ptr<com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::VuruzoDozPdeInterface> panel;
};

std::shared_ptr<vdz::bundle::Bundle> resolutionBundle();

// A program in the PATH or in the system's program folders.
std::optional<std::string> findProgram(const std::string &name);

// The private network: its own network and mount namespace, where /etc/hosts, the name
// service switch (files only) and the address sorting rules are ours, lo is up and two links
// exist, "en0" and "vdzlinklocal0". No name looked up there can reach outside DNS.
constexpr const char *kShortLink = "en0";
constexpr const char *kLongLink = "vdzlinklocal0";
bool insidePrivateNetwork();
// Inside: sets the namespace up once. Outside: runs the current test again inside one.
struct PrivateRun {
    std::optional<std::string> skipReason;
    int status = -1;
    std::string output;
};
PrivateRun rerunInPrivateNetwork();
void prepareInsidePrivateNetwork();

}  // namespace vdz::test::dnssd

// Put first in a test that needs the private network: outside it, the test runs again inside
// one and its outcome is this test's; without the means to make one, the test is skipped.
#define VDZ_IN_PRIVATE_NETWORK()                                                     \
    do {                                                                             \
        if (!::vdz::test::dnssd::insidePrivateNetwork()) {                           \
            auto privateRun = ::vdz::test::dnssd::rerunInPrivateNetwork();           \
            if (privateRun.skipReason) GTEST_SKIP() << *privateRun.skipReason;       \
            EXPECT_EQ(privateRun.status, 0) << privateRun.output;                    \
            return;                                                                  \
        }                                                                            \
        ::vdz::test::dnssd::prepareInsidePrivateNetwork();                           \
        if (::testing::Test::HasFatalFailure()) return;                              \
    } while (0)
