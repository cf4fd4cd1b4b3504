// What a user waits for on screen: the fax panel from its creation to the print dialog's
// window painted, from Print to the fax dialog painted, and a picker-sized table of 65,535 persons painted (Qt's offscreen platform).
#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <QDialog>
#include <benchmark/benchmark.h>

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventSource.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;
using namespace vdz::ui;

namespace {

// Made on the first call and kept until the process ends, so each benchmark shares one
// QApplication. The platform variable has to be set before the constructor, which picks the
// platform plug-in. argc and argv are static because Qt keeps using them for as long as the
// application lives.
QApplication &app() {
    static QApplication *a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "vdz_qt_bench";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *a;
}

// Shows the window and paints it once, as the screen would; answers the picture's width.
int showAndPaint(vdz::qt::QtFrontEnd &frontEnd, const std::shared_ptr<Window> &window) {
    window->makeKeyAndOrderFront();
    QDialog *dialog = frontEnd.dialogFor(*window);
    // grab() renders the widget into a pixmap before it returns, so the painting falls within the
    // caller's timing. Without a dialog the width stays 0, which callers take as nothing painted.
    int width = dialog ? dialog->grab().width() : 0;
    window->orderOut();
    // Handles the events that showing and hiding have queued, so they don't pile up into the next
    // iteration.
    QCoreApplication::processEvents();
    return width;
}

// The host's side of a print dialog on the sample queue's PPD, as pdehost sets it up.
struct PrintHost {
    ppd_file_t *ppd = nullptr;
    std::shared_ptr<vdz::bundle::Bundle> bundle;
    vdz::host::HostPrintSettings settings;
    vdz::host::HostPrintSession session{vdz::host::kPMDestinationPrinter};
    vdz::host::HostPrinter printer{std::string("socket://127.0.0.1:9100")};
    // Built from raw pointers to the PPD and to the members above. Being declared last, it is
    // released before those members, and the host has to outlive the panels that use it.
    std::shared_ptr<vdz::host::HostCallback> callback;

    PrintHost() {
        // Comes first so that a QApplication exists before the caller makes a front end or widget.
        app();
        setenv("HOME", "/nonexistent-vdz-bench-home", 1);
        setenv("LANGUAGE", "en", 1);
        ppd = ppdOpenFile(VDZ_BENCH_PPD);
        bundle = vdz::bundle::Bundle::open(VDZ_BENCH_BUNDLE);
        // On a failed open the callback stays null, so callers check ready() before building a
        // panel.
        if (!ready()) return;
        // Marks each option's default choice; a freshly opened PPD has none marked.
        ppdMarkDefaults(ppd);
        callback = std::make_shared<vdz::host::HostCallback>(ppd, &session, &settings, &printer);
    }
    ~PrintHost() {
        if (ppd) ppdClose(ppd);
    }
    // A copy would close the same PPD twice, and its callback would point into the host it was
    // copied from.
    PrintHost(const PrintHost &) = delete;
    PrintHost &operator=(const PrintHost &) = delete;
    bool ready() const { return ppd && bundle; }
};

void PanelCreationToPrintDialogPainted(benchmark::State &state) {
    PrintHost host;
    if (!host.ready()) {
        state.SkipWithError("no bundle or PPD");
        return;
    }
    vdz::qt::QtFrontEnd frontEnd;
    for (auto _ : state) {
        // The panel is built anew each time, and hiding the window and detaching the view are
        // timed too, since nothing here pauses the clock.
        auto panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
        panel->initWithCallback_andBundle(host.callback, host.bundle);
        auto view = panel->panelView();
        panel->willShow();
        auto window = std::make_shared<Window>();
        window->setTitle("Print");
        window->setContentView(view);
        if (showAndPaint(frontEnd, window) <= 0) state.SkipWithError("nothing painted");
        view->removeFromSuperview();
    }
}
BENCHMARK(PanelCreationToPrintDialogPainted)->Unit(benchmark::kMillisecond);

// The user's side while the fax dialog is up: paints it once (the time is taken then) and
// presses Stop.
class PaintThenStop : public vdz::ui::EventSource {
public:
    explicit PaintThenStop(vdz::qt::QtFrontEnd &frontEnd) : frontEnd_(frontEnd) {}
    std::chrono::steady_clock::time_point painted;
    bool ok = false;
    // Stands in for the user within the modal loop that shouldPrint() starts: it ignores the
    // deadline and acts at once. Each call overwrites ok and painted, so they describe the latest
    // one.
    void waitForNextEvent(std::optional<RunLoop::Clock::time_point>) override {
        auto window = Application::shared().modalWindow();
        QDialog *dialog = window ? frontEnd_.dialogFor(*window) : nullptr;
        ok = dialog && dialog->grab().width() > 0;
        // Taken after the grab and before the click, so that closing the dialog isn't counted.
        painted = std::chrono::steady_clock::now();
        auto stop = window ? std::dynamic_pointer_cast<Button>(window->viewWithIdentifier("stopButton")) : nullptr;
        if (stop) stop->performClick();
        else Application::shared().abortModal();
    }

private:
    vdz::qt::QtFrontEnd &frontEnd_;
};

void PrintToFaxDialogPainted(benchmark::State &state) {
    PrintHost host;
    if (!host.ready()) {
        state.SkipWithError("no bundle or PPD");
        return;
    }
    vdz::qt::QtFrontEnd frontEnd;
    auto user = std::make_shared<PaintThenStop>(frontEnd);
    Application::shared().setEventSource(user);
    for (auto _ : state) {
        // The reported time is the manual one set below; pausing keeps the panel's preparation out
        // of the CPU time.
        state.PauseTiming();
        auto panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
        panel->initWithCallback_andBundle(host.callback, host.bundle);
        panel->panelView();
        panel->willShow();
        std::optional<vdz::host::PanelError> error;
        panel->saveValuesAndReturnError(&error);
        state.ResumeTiming();
        auto pressed = std::chrono::steady_clock::now();
        panel->shouldPrint();
        if (!user->ok) state.SkipWithError("the fax dialog was not painted");
        // Runs from just before shouldPrint() to the stamp taken inside it, so if the dialog is
        // painted 40 ms in and the call returns after 55 ms, 40 ms counts.
        state.SetIterationTime(std::chrono::duration<double>(user->painted - pressed).count());
        QCoreApplication::processEvents();
    }
    // The source refers to the local front end, so it must not stay installed after this function
    // returns.
    Application::shared().setEventSource(nullptr);
}
// UseManualTime makes the benchmark report the times given to SetIterationTime.
BENCHMARK(PrintToFaxDialogPainted)->UseManualTime()->Unit(benchmark::kMillisecond);

void TableOf65535PersonsPainted(benchmark::State &state) {
    app();
    vdz::qt::QtFrontEnd frontEnd;
    auto list = std::make_shared<ArrayController>();
    Value::List persons;
    // Rows run from "Person 0" with "030 100000" to "Person 65534" with "030 165534", so the
    // numbers all have the same length. They are built once, outside the timing.
    for (int i = 0; i < 65535; ++i)
        persons.push_back(Value(Dictionary::dictionaryWithValues(
            {{"name", Value("Person " + std::to_string(i))}, {"phoneNumber", Value("030 " + std::to_string(100000 + i))}})));
    list->addObjects(persons);
    for (auto _ : state) {
        auto window = std::make_shared<Window>();
        window->setTitle("Address Book");
        auto content = std::make_shared<View>(Rect{0, 0, 720, 420});
        auto scroll = std::make_shared<ScrollView>();
        scroll->setFrame({10, 40, 360, 240});
        auto table = std::make_shared<TableView>();
        table->setFrame({0, 0, 360, 240});
        for (const char *key : {"name", "phoneNumber"}) {
            auto column = std::make_shared<TableColumn>(key);
            // The key must match one in the persons' dictionaries, as the column reads its cells
            // by it.
            column->setKey(key);
            column->setTitle(key);
            table->addTableColumn(column);
        }
        table->bind_toObject_withKeyPath("content", list, "arrangedObjects");
        table->setAllowsMultipleSelection(true);
        scroll->setDocumentView(table);
        content->addSubview(scroll);
        window->setContentView(content);
        if (showAndPaint(frontEnd, window) <= 0) state.SkipWithError("nothing painted");
        // The list outlives this iteration's table, so the binding between them is ended before
        // the table goes.
        table->unbind("content");
    }
}
BENCHMARK(TableOf65535PersonsPainted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
