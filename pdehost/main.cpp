// pdehost: a print dialog of our own that loads a print dialog extension bundle, shows its
// panels for a printer description and plays the dialog's part through to printing: the
// panels are created and shown, the user's script acts on them, their values are saved, and
// Print asks each panel whether printing may go on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <openssl/crypto.h>

#include "common/UtilityFunctions.h"
#include "faxticket/FaxTicket.h"
#include "pelmora/core/FaxJob.h"
#include "pdehost/DialogRun.h"
#include "pdehost/HostOptions.h"
#include "pdehost/PluginLoader.h"
#include "pdehost/PrintDialog.h"
#include "pdehost/PrintQueue.h"
#include "pdehost/PrinterDescription.h"
#include "pdehost/SettingsFile.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/PluginLocation.h"
#include "platform/dnssd/NetService.h"
#include "platform/host/PDEPlugin.h"
#include "platform/host/PrintSystem.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptError.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "frontends/qt/GuiScriptPlayer.h"
#include "frontends/qt/QtSession.h"
#include "frontends/qt/RefusalHint.h"

namespace {

enum ExitStatus { kPrinted = 0, kStopped = 1, kBadInput = 2 };

int fail(const std::string &line) {
    std::cerr << "pdehost: " << line << "\n";
    return kBadInput;
}

// Why a file to print cannot be read, or nothing when it can.
std::optional<std::string> unreadable(const std::string &file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st{};
    bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return std::string("a folder, not a file");
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    std::string error;
    auto options = pdehost::parseOptions(argc, argv, &error);
    if (!options) {
        std::cerr << "pdehost: " << error << "\n" << pdehost::kUsage << "\n";
        return kBadInput;
    }
    if (options->help) {
        std::cout << pdehost::kUsage << "\n";
        return kPrinted;
    }
    // A person at a display uses the real window unless a script acts instead.
    bool gui = options->gui || (!options->script && vdz::qt::QtSession::displayVisible());
    if (gui && !vdz::qt::QtSession::displayPresent())
        return fail("--gui needs a display (DISPLAY or WAYLAND_DISPLAY), and there is none");
    if (gui && !options->script && !vdz::qt::QtSession::displayVisible())
        return fail("--gui without a script needs a display a person can see, not " + std::string(std::getenv("QT_QPA_PLATFORM")));
    vdz::host::HostPrintSettings settings;
    if (options->settingsIn) {
        auto values = pdehost::readSettings(*options->settingsIn, &error);
        if (!values) return fail(*options->settingsIn + ": " + error);
        for (const auto &[key, value] : *values) settings.setValue(key, value, false);
        settings.clearWriteLog();
    }

    // With a queue, everything it gives is fetched before the dialog opens, so that a queue
    // that cannot print is named at once and no job is made.
    std::optional<pdehost::QueueConnection> queue;
    std::optional<pdehost::QueueDescription> queueDescription;
    std::string ppdPath = options->ppd;
    if (options->printer) {
        for (const auto &file : options->files)
            if (auto why = unreadable(file)) return fail(file + ": cannot read: " + *why);
        // The device refuses a larger document, but only once the dialog, the scheduler and the
        // upload are behind the user.
        std::uintmax_t total = 0;
        for (const auto &file : options->files) {
            std::error_code ec;
            total += std::filesystem::file_size(file, ec);
        }
        if (total > pelmora::kMaxFaxDocumentBytes)
            return fail("the document is larger than the fax device takes: " + std::to_string(total) + " bytes, at most " +
                        std::to_string(pelmora::kMaxFaxDocumentBytes) + " (64 MiB)");
        queue = pdehost::connectToQueue(*options->printer, &error);
        if (!queue) return fail(error);
        queueDescription = pdehost::describeQueue(*queue, &error);
        if (!queueDescription) return fail(error);
        ppdPath = queueDescription->ppd->path();
        options->deviceURI = queueDescription->deviceURI;
    }
    // In the user's language, from the PPD's own translations, by the same choice the
    // plug-in's bundle makes for its texts, so that the dialog speaks one language.
    auto ppd = pdehost::openPrinterDescription(ppdPath, vdz::bundle::Bundle::userPreferredLanguages(), &error);
    if (!ppd) return fail((options->printer ? "the printer description of " + *options->printer : options->ppd) + ": " + error);

    if (options->bundle.empty()) {
        auto found = vdz::bundle::defaultPluginBundle();
        if (!found) return fail("no plug-in bundle is installed beside pdehost; give --bundle DIR");
        options->bundle = found->string();
    }
    auto bundle = vdz::bundle::Bundle::open(options->bundle, &error);
    if (!bundle) return fail(options->bundle + ": " + error);
    auto plugin = pdehost::loadPlugin(*bundle, &error);
    if (!plugin) return fail(options->bundle + ": " + error);

    std::shared_ptr<vdz::ui::ScriptedDriver> driver;
    if (options->script) {
        try {
            driver = vdz::ui::ScriptedDriver::fromFile(*options->script);
        } catch (const vdz::ui::ScriptError &e) {
            return fail(*options->script + ": " + e.what());
        }
    }

    // Nobody could see a window or answer it, so nothing is shown, pressed or written; bad input
    // is named first, as it would be with a display.
    if (!gui && !options->script)
        return fail(vdz::qt::QtSession::displayPresent()
                        ? "no display a person can see (QT_QPA_PLATFORM=" + std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") +
                              ") and no script to act as the user; give --script FILE"
                        : "no display to show the print dialog on (DISPLAY and WAYLAND_DISPLAY are not set) and no script to act "
                          "as the user; give --script FILE");

    std::ofstream transcriptFile;
    std::ostream *transcriptStream = &std::cout;
    if (options->transcript != "-") {
        transcriptFile.open(options->transcript);
        if (!transcriptFile) return fail(options->transcript + ": cannot write the transcript");
        transcriptStream = &transcriptFile;
    }
    auto write = [transcriptStream](const std::string &line) { *transcriptStream << line << "\n" << std::flush; };
    vdz::ui::Transcript transcript(write, options->tree);

    // The resolution of the printer's address answers through the main run loop.
    vdz::ui::RunLoop &mainLoop = vdz::ui::RunLoop::main();
    vdz::dnssd::setMainThreadPoster([&mainLoop](std::function<void()> work) { mainLoop.post(std::move(work)); });

    vdz::host::HostPrintSession session(options->destination);
    vdz::host::HostPrinter printer(options->deviceURI);
    auto callback = std::make_shared<vdz::host::HostCallback>(ppd.get(), &session, &settings, &printer);

    plugin->initWithBundle(bundle);
    auto found = plugin->PDEPanelsForType_withHostInfo(vdz::host::kGeneralPageSetupDialogTypeIDStr, callback);
    std::vector<std::shared_ptr<vdz::host::PDEPanel>> panels = found ? *found : decltype(panels){};
    if (panels.empty()) write("panel (none)");

    std::unique_ptr<vdz::qt::QtSession> qt;
    std::shared_ptr<vdz::qt::GuiScriptPlayer> player;
    if (gui) {
        qt = std::make_unique<vdz::qt::QtSession>("pdehost");
        if (options->screenshotDir) qt->setScreenshotDir(*options->screenshotDir);
        if (driver) player = qt->playerFor(driver);
    }
    pdehost::DialogRun run;
    run.panels = panels;
    run.callback = callback.get();
    run.printerName = pdehost::printerNameOf(*ppd, options->printer ? *options->printer : options->ppd);
    run.gui = gui;
    run.qt = qt.get();
    run.driver = driver;
    run.player = player;
    run.write = write;
    pdehost::DialogOutcome outcome;
    try {
        outcome = pdehost::runPrintDialog(run);
    } catch (const vdz::ui::ScriptError &e) {
        return fail(std::string("script: ") + e.what());
    }
    if (outcome != pdehost::DialogOutcome::Printing) return kStopped;
    if (options->settingsOut) {
        if (!pdehost::writeSettings(*options->settingsOut, settings.values(), &error))
            return fail(*options->settingsOut + ": " + error);
    }
    if (options->printer) {
        pdehost::JobRequest job;
        job.title = options->title ? *options->title : std::filesystem::path(options->files.front()).filename().string();
        job.files = options->files;
        job.choices = pdehost::markedChoices(ppd.get());
        for (const auto &key : settings.writeLog()) job.entries[key] = settings.values().at(key);
        // The dialog keeps the password obscured in its print settings; the scheduler is
        // given it as typed, as the job's auth-info.
        const auto obscured = job.entries.find(vdz::faxticket::key(vdz::faxticket::kPassword));
        if (obscured != job.entries.end() && !obscured->second.empty()) {
            job.password = CreateDecryptedString(obscured->second, GetEncodingInfoFromPPD(ppd.get()));
            if (!job.password) return fail("the fax password in the print settings cannot be restored");
        }
        auto id = pdehost::submitJob(*queue, job, &error);
        if (job.password) OPENSSL_cleanse(job.password->data(), job.password->size());
        if (!id) return fail(error);
        std::cout << "job " << *options->printer << "-" << *id << " sent to " << *options->printer << std::endl;
    }
    return kPrinted;
}
