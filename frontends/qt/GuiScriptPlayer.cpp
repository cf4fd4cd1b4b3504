/*
 * Plays the checked acts of a script as Qt input on the dialogs on screen. The constructor gives
 * the driver an actuator, whose perform finds the target through the front end: the top window, a
 * control's binding, the alert box or the file chooser. Each waitForNextEvent call either lets a
 * new window have its first picture or hands control to the driver, and the call in which the
 * script finishes saves the last pictures. The front end is held by reference, so it must outlive
 * the player and the actuator.
 */
#include "frontends/qt/GuiScriptPlayer.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "frontends/qt/QtFrontEnd.h"
#include "frontends/qt/ViewBinding.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/UserAction.h"
#include "platform/ui/View.h"

namespace vdz::qt {

using namespace vdz::ui;

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

// The acts of a checked script done on the widgets: a control's by its kind's adapter, the
// alert's and the file chooser's on Qt's own dialogs, a wait with Qt's events flowing.
class QtActuator : public ScriptActuator {
public:
    explicit QtActuator(QtFrontEnd &frontEnd) : frontEnd_(frontEnd) {}

    // Each fail() here has to leave the function, as the code after it uses what was just found
    // missing.
    void perform(const UserAct &act) override {
        if (act.verb == "key") {
            // The key goes to the window, which presses its default or cancel button.
            auto session = Application::shared().currentModalSession();
            QDialog *dialog = session && session->window() ? frontEnd_.dialogFor(*session->window()) : nullptr;
            if (!dialog) act.check->fail("the window on top on screen");
            QTest::keyClick(dialog, act.text == "return" ? Qt::Key_Return : Qt::Key_Escape);
        } else if (act.control) {
            ViewBinding *binding = frontEnd_.bindingFor(*act.control);
            if (!binding || !binding->widget())
                act.check->fail("the widget of " + TextRenderer::quote(act.control->identifier()) + " on screen");
            binding->actuate(act);
        } else if (act.alert) {
            QMessageBox *box = frontEnd_.alertBox();
            // The front end names the buttons by their index when it builds the box, so index 1
            // finds "alertButton1".
            auto *button = box ? box->findChild<QAbstractButton *>(QString("alertButton%1").arg(act.index)) : nullptr;
            if (!button) act.check->fail("the alert " + TextRenderer::quote(act.alert->messageText()) + " on screen");
            clickWidget(button);
        } else if (act.chooser) {
            chooseFiles(act);
        } else if (act.verb == "wait") {
            wait(act.seconds);
        }
    }

private:
    void chooseFiles(const UserAct &act) {
        QFileDialog *dialog = frontEnd_.fileDialog();
        if (!dialog) act.check->fail("the file chooser on screen");
        if (act.verb == "cancelFiles") {
            // Escape rejects the dialog, and the front end's finished handler then cancels the
            // model's panel.
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // This is the name field inside Qt's own dialog; it can be found because the front end
        // turns the native one off.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        if (!name) act.check->fail("the file chooser's name field");
        QString typed;
        // Several paths are typed each in quotes with a space between, as "/a" "/b"; a single path
        // is typed bare.
        for (const auto &p : act.paths) typed += (typed.isEmpty() ? "\"" : " \"") + qs(p) + "\"";
        name->setFocus();
        // Selects the text already in the field, so that typing replaces it.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, act.paths.size() == 1 ? qs(act.paths.front()) : typed);
        QTest::keyClick(name, Qt::Key_Return);
    }
    // Loops because processEvents may return after any event, long before the time is up. Zero
    // seconds returns at once, with no events handled.
    static void wait(double seconds) {
        auto until = RunLoop::Clock::now() + std::chrono::duration_cast<RunLoop::Clock::duration>(std::chrono::duration<double>(seconds));
        while (RunLoop::Clock::now() < until) {
            RunLoop::main().runDue();
            QEventLoop loop;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - RunLoop::Clock::now()).count();
            // Without this timer the wait below could sleep past the end when no other event
            // comes. The time may have run out during runDue, hence the floor of zero.
            QTimer::singleShot(static_cast<int>(std::max<long long>(0, left)), &loop, [] {});
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    QtFrontEnd &frontEnd_;
};

}  // namespace

GuiScriptPlayer::GuiScriptPlayer(std::shared_ptr<ScriptedDriver> driver, QtFrontEnd &frontEnd)
    : driver_(std::move(driver)), frontEnd_(frontEnd) {
    // The parameter has been moved from by now, so this must use the member.
    driver_->setActuator(std::make_shared<QtActuator>(frontEnd_));
}

GuiScriptPlayer::~GuiScriptPlayer() = default;

void GuiScriptPlayer::waitForNextEvent(std::optional<RunLoop::Clock::time_point> deadline) {
    settleInput();
    // A window's first picture shows it as it opened, before the next step changes it; on a
    // real screen it waits until the window is there to be seen.
    if (frontEnd_.screenshotsPending()) {
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, [] {});
        // One pass only: it ends with the first events to arrive, or after 2000 ms.
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (frontEnd_.screenshotsPending()) frontEnd_.takePendingScreenshots();
        // The script does not advance in this call; the driver gets its turn in a later one, when
        // no picture is pending.
        return;
    }
    // Noted before the driver runs, so that the last pictures are saved once and not again on
    // later calls.
    bool stepping = !driver_->finished();
    driver_->waitForNextEvent(deadline);
    settleInput();
    if (stepping && driver_->finished()) frontEnd_.saveScreenshots("last");
}

}  // namespace vdz::qt
