#include "frontends/qt/QtEventSource.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace vdz::qt {

using vdz::ui::RunLoop;

QtEventSource::QtEventSource() {
    // Work posted from another thread must end the wait of the main thread's event loop.
    QPointer<QAbstractEventDispatcher> dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    RunLoop::main().setWakeUpHandler([dispatcher] {
        if (dispatcher) dispatcher->wakeUp();
    });
}

QtEventSource::~QtEventSource() { RunLoop::main().setWakeUpHandler(nullptr); }

void QtEventSource::waitForNextEvent(std::optional<RunLoop::Clock::time_point> deadline) {
    QEventLoop loop;
    QTimer timer;
    if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - RunLoop::Clock::now()).count();
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        // The timer's event is what ends the wait when nothing else comes first.
        QObject::connect(&timer, &QTimer::timeout, &loop, [] {});
        timer.start(static_cast<int>(std::max<long long>(0, left + 1)));
    }
    if (RunLoop::main().hasPendingWork()) {
        loop.processEvents(QEventLoop::AllEvents);
        return;
    }
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace vdz::qt
