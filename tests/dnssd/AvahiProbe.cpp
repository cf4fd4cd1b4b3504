// Runs the panel controller's Bonjour resolution over the real Avahi backend and prints what
// came of it, for the daemon test that starts it inside a private namespace with its own
// avahi-daemon. Usage: dnssd_avahi_probe BUNDLE (resolve|abandon) DEVICE-URI [...]
//   resolve  prints "address=<printer address or (absent)>", "main-thread=yes|no" and a
//            "log=<line>" for each system log line
//   abandon  destroys the controller while the resolution is under way and prints
//            "controller-gone=yes|no", "outcome-delivered=yes|no" and the log lines
// Exits 0 when every job's outcome arrived, 2 when one did not within the wait.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "platform/dnssd/NetService.h"
#include "platform/host/PDEPlugin.h"
#include "platform/system/System.h"
#include "tests/dnssd/MainQueue.h"
#include "tests/support/TestSupport.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;
using vdz::test::dnssd::MainQueue;

namespace {

// Notes on which thread the delegate calls arrive, then lets the controller handle them.
class ObservedPanel : public vdzp::VuruzoDozPdeInterface {
public:
    explicit ObservedPanel(const MainQueue &queue) : queue_(queue) {}
    void netServiceDidResolveAddress(vdz::dnssd::NetService &sender) override {
        note();
        VuruzoDozPdeInterface::netServiceDidResolveAddress(sender);
    }
    void netService_didNotResolve(vdz::dnssd::NetService &sender, const std::string &error) override {
        note();
        VuruzoDozPdeInterface::netService_didNotResolve(sender, error);
    }
    bool called() const { return calls_ > 0; }
    bool allOnMainThread() const { return onMain_; }

private:
    void note() {
        ++calls_;
        onMain_ = onMain_ && queue_.onMainThread();
    }
    const MainQueue &queue_;
    int calls_ = 0;
    bool onMain_ = true;
};

// Long enough for the 5-second time-out and a slow machine.
constexpr std::chrono::seconds kWait{30};

bool runJob(const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::string &mode, const std::string &uri) {
    MainQueue queue;
    vdz::system::LogCapture log;
    vdz::host::HostPrintSettings settings;
    vdz::host::HostPrintSession session{vdz::host::kPMDestinationPrinter};
    vdz::host::HostPrinter printer{uri};
    auto callback = std::make_shared<vdz::host::HostCallback>(nullptr, &session, &settings, &printer);
    auto panel = std::make_shared<ObservedPanel>(queue);
    panel->initWithCallback_andBundle(callback, bundle);
    std::cout << "job=" << mode << " " << uri << "\n";
    bool arrived = false;
    if (mode == "abandon") {
        std::weak_ptr<ObservedPanel> weak = panel;
        panel.reset();
        std::cout << "controller-gone=" << (weak.expired() ? "yes" : "no") << "\n";
        arrived = queue.drainUntil([&] { return queue.ranInAll() > 0; }, kWait);
        std::cout << "outcome-delivered=" << (arrived ? "yes" : "no") << "\n";
    } else {
        arrived = queue.drainUntil([&] { return panel->called(); }, kWait);
        const auto &address = panel->printerAddressValue();
        std::cout << "address=" << (address ? *address : "(absent)") << "\n";
        std::cout << "main-thread=" << (panel->allOnMainThread() ? "yes" : "no") << "\n";
    }
    for (const auto &line : log.lines()) std::cout << "log=" << line << "\n";
    std::cout << "end\n" << std::flush;
    return arrived;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s BUNDLE (resolve|abandon) DEVICE-URI [...]\n", argv[0]);
        return 64;
    }
    // A home of its own, so that nothing the controller does reaches the user's.
    vdz::test::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    std::string error;
    auto bundle = vdz::bundle::Bundle::open(argv[1], &error);
    if (!bundle) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 65;
    }
    bool all = true;
    for (int i = 2; i + 1 < argc; i += 2) all = runJob(bundle, argv[i], argv[i + 1]) && all;
    return all ? 0 : 2;
}
