// vuruzodoz-agent: the program of the user's desktop session that answers the user's held fax
// jobs. A document printed to the fax queue from any application (or with lp) and without
// recipients waits, held; the agent opens the print dialog's panel and the fax dialog over it,
// and Start sends it on with the recipients given there, Stop cancels it.
#include <signal.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "apps/agent/Agent.h"
#include "frontends/qt/QtSession.h"
#include "platform/bundle/PluginLocation.h"
#include "platform/dnssd/NetService.h"
#include "platform/ui/RunLoop.h"

namespace {

constexpr const char *kUsage =
    "usage: vuruzodoz-agent [--bundle DIR] [--script FILE [--once]] [--transcript FILE|-] [--tree] [--gui] "
    "[--screenshot-dir DIR]";

struct Options {
    std::optional<std::string> bundle, script, screenshotDir;
    std::string transcript;  // empty: none
    bool once = false, tree = false, gui = false, help = false;
};

std::optional<Options> parse(int argc, char **argv, std::string *error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return *error = a + " needs a value", std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--once") o.once = true;
        else if (a == "--tree") o.tree = true;
        else if (a == "--gui") o.gui = true;
        else if (a == "--bundle" || a == "--script" || a == "--screenshot-dir") {
            if (!(v = value())) return std::nullopt;
            (a == "--bundle" ? o.bundle : a == "--script" ? o.script : o.screenshotDir) = v;
        } else if (a == "--transcript") {
            if (!(v = value())) return std::nullopt;
            o.transcript = *v;
        } else {
            *error = "unknown argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    if (o.once && !o.script) return *error = "--once needs --script FILE", std::nullopt;
    return o;
}

int fail(const std::string &line) {
    std::cerr << "vuruzodoz-agent: " << line << "\n";
    return vdz::agent::Agent::kFailed;
}

}  // namespace

int main(int argc, char **argv) {
    std::string error;
    auto options = parse(argc, argv, &error);
    if (!options) {
        std::cerr << "vuruzodoz-agent: " << error << "\n" << kUsage << "\n";
        return vdz::agent::Agent::kFailed;
    }
    if (options->help) {
        std::cout << kUsage << "\n";
        return 0;
    }
    // A person at a display answers in real windows unless a script acts instead.
    const bool gui = options->gui || (!options->script && vdz::qt::QtSession::displayVisible());
    if (!options->script && !gui)
        return fail(vdz::qt::QtSession::displayPresent()
                        ? "no display a person can see, so no fax dialog can be shown; give --script FILE to answer held jobs"
                        : "no display to show the fax dialog on (DISPLAY and WAYLAND_DISPLAY are not set); give --script "
                          "FILE to answer held jobs");
    if (gui && !vdz::qt::QtSession::displayPresent())
        return fail("--gui needs a display (DISPLAY or WAYLAND_DISPLAY), and there is none");

    std::string bundle;
    if (options->bundle) {
        bundle = *options->bundle;
    } else if (auto found = vdz::bundle::defaultPluginBundle()) {
        bundle = found->string();
    } else {
        return fail("no plug-in bundle is installed beside vuruzodoz-agent; give --bundle DIR");
    }

    std::ofstream transcriptFile;
    std::ostream *transcript = nullptr;
    if (options->transcript == "-") {
        transcript = &std::cout;
    } else if (!options->transcript.empty()) {
        transcriptFile.open(options->transcript);
        if (!transcriptFile) return fail(options->transcript + ": cannot write the transcript");
        transcript = &transcriptFile;
    }

    // Ended by its session (SIGTERM) or by hand (SIGINT): the open dialog closes and its job
    // stays held, to be asked about again by the next agent.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    vdz::ui::RunLoop &mainLoop = vdz::ui::RunLoop::main();
    vdz::dnssd::setMainThreadPoster([&mainLoop](std::function<void()> work) { mainLoop.post(std::move(work)); });
    std::unique_ptr<vdz::qt::QtSession> qt;
    if (gui) {
        qt = std::make_unique<vdz::qt::QtSession>("vuruzodoz-agent");
        if (options->screenshotDir) qt->setScreenshotDir(*options->screenshotDir);
    }

    vdz::agent::PromptSetup setup;
    setup.bundle = bundle;
    setup.gui = gui;
    setup.qt = qt.get();
    if (options->script) setup.script = *options->script;
    setup.tree = options->tree;
    setup.write = [transcript](const std::string &line) {
        if (transcript) *transcript << line << "\n" << std::flush;
    };
    vdz::agent::Agent agent(setup, [](const std::string &line) { std::cerr << "vuruzodoz-agent: " << line << std::endl; });
    // Where the session's notifications come in once they are built: the job left the queue.
    agent.onJobFinished = [](const vdz::agent::HeldJob &job) {
        std::cerr << "vuruzodoz-agent: job " << job.name() << ": finished at the print server" << std::endl;
    };

    std::thread signalThread([&signals, &agent] {
        int sig = 0;
        if (sigwait(&signals, &sig) == 0 && sig != SIGUSR2) agent.quit();
    });
    const int status = agent.run(options->once);
    // Wake the signal thread when the agent ended by itself.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    return status;
}
