// The model's modal runs wait in Qt's event loop and end on each of the three ways work
// reaches them: Qt input, work posted from another thread, a model timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <thread>

#include "frontends/qt/QtEventSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "tests/qt/QtTestApp.h"

namespace {

using vdz::ui::Application;
using vdz::ui::RunLoop;

struct EventSourceScope {
    std::shared_ptr<vdz::qt::QtEventSource> source = std::make_shared<vdz::qt::QtEventSource>();
    EventSourceScope() { Application::shared().setEventSource(source); }
    ~EventSourceScope() { Application::shared().setEventSource(nullptr); }
};

TEST(QtEventSource, ModalRunEndsOnQtInputPostedWorkAndModelTimers) {
    vdz::test::qtApp();
    EventSourceScope scope;
    auto &app = Application::shared();
    struct Case {
        const char *how;
        std::function<void()> arrange;
        int64_t code;
    };
    std::thread poster;
    const std::vector<Case> cases = {
        {"a Qt event", [&] { QTimer::singleShot(10, [&] { app.stopModalWithCode(11); }); }, 11},
        {"work posted from a thread",
         [&] {
             poster = std::thread([&] {
                 // Most likely the main thread waits in Qt by then; the outcome is the same either way.
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 RunLoop::main().post([&] { app.stopModalWithCode(12); });
             });
         },
         12},
        {"a model timer", [&] { RunLoop::main().scheduleTimer(0.02, false, [&](vdz::ui::Timer &) { app.stopModalWithCode(13); }); }, 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        auto window = std::make_shared<vdz::ui::Window>();
        c.arrange();
        EXPECT_EQ(app.runModalForWindow(window), c.code);
        window->orderOut();
        if (poster.joinable()) poster.join();
    }
}

TEST(QtEventSource, NestedRunsEndInnermostFirst) {
    vdz::test::qtApp();
    EventSourceScope scope;
    auto &app = Application::shared();
    auto outer = std::make_shared<vdz::ui::Window>();
    auto inner = std::make_shared<vdz::ui::Window>();
    int64_t innerCode = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { app.stopModalWithCode(2); });
        innerCode = app.runModalForWindow(inner);
        inner->orderOut();
        app.stopModalWithCode(1);
    });
    EXPECT_EQ(app.runModalForWindow(outer), 1);
    EXPECT_EQ(innerCode, 2);
    outer->orderOut();
}

}  // namespace
