#include "frontends/qt/GuiScriptPlayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <filesystem>

#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScriptError.h"
#include "platform/ui/ScriptedDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace vdz::qt {

using namespace vdz::ui;
using json = nlohmann::json;

namespace {

std::string q(const std::string &s) { return TextRenderer::quote(s); }
QString qs(const std::string &s) { return QString::fromStdString(s); }

// Lets Qt deliver what the last input caused (repaints, queued signals, deferred deletes).
void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void click(QWidget *w, QPoint at = {}, Qt::KeyboardModifiers mods = {}) {
    // A check box or radio button takes clicks on its box and title only, not on the rest of
    // its frame: a user aims at the box.
    if (at.isNull() && qobject_cast<QAbstractButton *>(w) && qobject_cast<QAbstractButton *>(w)->isCheckable())
        at = QPoint(std::min(10, w->width() / 2), w->height() / 2);
    QTest::mouseClick(w, Qt::LeftButton, mods, at.isNull() ? w->rect().center() : at);
}

// Press and release, then the second press that the system marks as a double click.
void doubleClick(QWidget *w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

}  // namespace

GuiScriptPlayer::GuiScriptPlayer(json steps, QtFrontEnd &frontEnd) : steps_(std::move(steps)), frontEnd_(frontEnd) {}
GuiScriptPlayer::~GuiScriptPlayer() = default;

void GuiScriptPlayer::setPrintDialog(const std::shared_ptr<Window> &window, std::string printId, std::string cancelId) {
    printDialog_ = window;
    printId_ = std::move(printId);
    cancelId_ = std::move(cancelId);
}

void GuiScriptPlayer::fail(size_t index, const std::string &expected, const std::string &detail) const {
    json step = steps_[index];
    // What is typed may be a password: it stays out of every message.
    if (step.contains("text")) step["text"] = "(not shown)";
    std::string message = "step " + std::to_string(index + 1) + " " + step.dump(-1, ' ', false, json::error_handler_t::replace) +
                          ": expected " + expected;
    if (!detail.empty()) message += " (" + detail + ")";
    throw ScriptError(message + "; showing " + ScriptedDriver::describeShowing());
}

QWidget *GuiScriptPlayer::control(size_t index, const std::string &id, const char *kind) const {
    std::string expected, why;
    if (!ScriptedDriver::controlInWindowOnTop(id, kind, &expected, &why)) fail(index, expected, why);
    QDialog *dialog = frontEnd_.dialogFor(*Application::shared().currentModalSession()->window());
    QWidget *w = dialog ? dialog->findChild<QWidget *>(qs(id)) : nullptr;
    if (!w) fail(index, std::string(kind) + " " + q(id) + " on screen");
    return w;
}

void GuiScriptPlayer::pressInPrintDialog(size_t index, const std::string &id, const std::string &verb) {
    auto session = Application::shared().currentModalSession();
    auto dialog = printDialog_.lock();
    if (!dialog || !session || session->window() != dialog) fail(index, "the print dialog on top", "for " + q(verb));
    auto *button = qobject_cast<QAbstractButton *>(control(index, id, "a button"));
    if (!button) fail(index, "a button " + q(id));
    click(button);
}

void GuiScriptPlayer::waitForNextEvent(std::optional<RunLoop::Clock::time_point> deadline) {
    settle();
    // A window's first picture shows it as it opened, before the next step changes it; on a
    // real screen it waits until the window is there to be seen.
    if (frontEnd_.screenshotsPending()) {
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, [] {});
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (frontEnd_.screenshotsPending()) frontEnd_.takePendingScreenshots();
        return;
    }
    (void)deadline;
    if (next_ < steps_.size()) {
        size_t index = next_++;
        runStep(index);
        settle();
        if (next_ == steps_.size()) frontEnd_.saveScreenshots("last");
        return;
    }
    auto session = Application::shared().currentModalSession();
    auto dialog = printDialog_.lock();
    if (session && dialog && session->window() == dialog && !endHandled_) {
        endHandled_ = true;
        pressInPrintDialog(steps_.size() - 1, printId_, "the end of the script");
        return;
    }
    throw ScriptError("the script ended after " + std::to_string(steps_.size()) + " steps while " + ScriptedDriver::describeShowing() + " is open");
}

void GuiScriptPlayer::runStep(size_t index) {
    const json &step = steps_[index];
    auto text = [&](const char *key) { return step[key].get<std::string>(); };
    if (step.contains("print")) return pressInPrintDialog(index, printId_, "print");
    if (step.contains("cancel")) return pressInPrintDialog(index, cancelId_, "cancel");
    if (step.contains("set") || step.contains("type")) {
        bool set = step.contains("set");
        auto *edit = qobject_cast<QLineEdit *>(control(index, text(set ? "set" : "type"), "a text field"));
        if (!edit) fail(index, "an editable text field " + q(text(set ? "set" : "type")));
        click(edit);
        if (set) {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            QTest::keyClick(edit, Qt::Key_End);
        }
        QTest::keyClicks(edit, qs(text("text")));
    } else if (step.contains("click")) {
        auto *button = qobject_cast<QAbstractButton *>(control(index, text("click"), "a button"));
        if (!button) fail(index, "a button " + q(text("click")));
        click(button);
    } else if (step.contains("check")) {
        auto *button = qobject_cast<QAbstractButton *>(control(index, text("check"), "a check box"));
        if (!button || !button->isCheckable()) fail(index, "a check box " + q(text("check")));
        if (button->isChecked() != step["on"].get<bool>()) click(button);
    } else if (step.contains("select")) {
        auto *combo = qobject_cast<QComboBox *>(control(index, text("select"), "a popup button"));
        if (!combo) fail(index, "a popup button " + q(text("select")));
        int i = combo->findText(qs(text("item")), Qt::MatchExactly);
        if (i < 0) fail(index, "an item " + q(text("item")) + " in " + q(text("select")));
        auto session = Application::shared().currentModalSession();
        auto popup = std::dynamic_pointer_cast<PopUpButton>(session->window()->viewWithIdentifier(text("select")));
        if (popup && popup->itemAtIndex(i) && !popup->itemAtIndex(i)->isEnabled()) fail(index, "an enabled item " + q(text("item")), "it is disabled");
        // The list opens on a click; the item is reached with the arrow keys and taken with
        // Return (Qt ignores a release that follows the opening click too closely).
        click(combo);
        settle();
        QAbstractItemView *list = combo->view();
        if (!list->isVisible()) combo->showPopup();
        for (int guard = 0; list->currentIndex().row() != i && guard <= combo->count(); ++guard)
            QTest::keyClick(list, list->currentIndex().row() < i ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        settle();
    } else if (step.contains("time")) {
        auto *edit = qobject_cast<QDateTimeEdit *>(control(index, text("time"), "a time picker"));
        if (!edit) fail(index, "a time picker " + q(text("time")));
        std::string value = text("time") , hhmm = step["value"].get<std::string>();
        auto colon = hhmm.find(':');
        auto digits = [](const std::string &s) { return !s.empty() && s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos; };
        if (colon == std::string::npos || !digits(hhmm.substr(0, colon)) || hhmm.size() - colon - 1 != 2 || !digits(hhmm.substr(colon + 1)) ||
            std::stoi(hhmm.substr(0, colon)) > 23 || std::stoi(hhmm.substr(colon + 1)) > 59)
            fail(index, "a time of day HH:MM (00:00 to 23:59)");
        std::string hours = hhmm.substr(0, colon);
        if (hours.size() < 2) hours = "0" + hours;
        click(edit);
        edit->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(edit, qs(hours));
        edit->setSelectedSection(QDateTimeEdit::MinuteSection);
        QTest::keyClicks(edit, qs(hhmm.substr(colon + 1)));
        QTest::keyClick(edit, Qt::Key_Tab);
    } else if (step.contains("rows") || step.contains("doubleClick")) {
        bool dbl = step.contains("doubleClick");
        std::string id = text(dbl ? "doubleClick" : "rows");
        auto *table = qobject_cast<QTableView *>(control(index, id, "a table"));
        if (!table) fail(index, "a table " + q(id));
        auto *model = table->model();
        auto cellOf = [&](int row) {
            QModelIndex cell = model->index(row, 0);
            table->scrollTo(cell);
            return table->visualRect(cell).center();
        };
        if (dbl) {
            int row = step["row"].get<int>();
            if (row < -1 || row >= model->rowCount()) fail(index, "a row of " + q(id) + " or -1 for its header", "it has " + std::to_string(model->rowCount()) + " rows");
            if (row == -1) {
                QHeaderView *header = table->horizontalHeader();
                doubleClick(header->viewport(), QPoint(header->sectionPosition(0) + 4, header->height() / 2));
            } else {
                doubleClick(table->viewport(), cellOf(row));
            }
            return;
        }
        std::vector<int> rows;
        for (const auto &r : step["indexes"]) rows.push_back(r.get<int>());
        bool multiple = table->selectionMode() == QAbstractItemView::ExtendedSelection;
        for (int r : rows)
            if (r >= model->rowCount()) fail(index, "rows that " + q(id) + " can select", "it has " + std::to_string(model->rowCount()) + " rows");
        if (rows.size() > 1 && !multiple) fail(index, "rows that " + q(id) + " can select", "it takes one row at a time");
        if (rows.empty()) {
            // A user takes rows out of the selection one by one.
            for (const auto &r : table->selectionModel()->selectedRows()) click(table->viewport(), cellOf(r.row()), Qt::ControlModifier);
            if (!table->selectionModel()->selectedRows().isEmpty())
                fail(index, "rows that " + q(id) + " can select", "it keeps at least one row selected");
            return;
        }
        click(table->viewport(), cellOf(rows.front()));
        for (size_t i = 1; i < rows.size(); ++i) click(table->viewport(), cellOf(rows[i]), Qt::ControlModifier);
    } else if (step.contains("tab")) {
        auto *tabs = qobject_cast<QTabWidget *>(control(index, text("tab"), "a tab view"));
        if (!tabs) fail(index, "a tab view " + q(text("tab")));
        int i = step["index"].get<int>();
        if (i < 0 || i >= tabs->count()) fail(index, "a tab of " + q(text("tab")), "it has " + std::to_string(tabs->count()) + " tabs");
        click(tabs->tabBar(), tabs->tabBar()->tabRect(i).center());
    } else if (step.contains("answer")) {
        auto session = Application::shared().currentModalSession();
        const std::string message = text("answer");
        QMessageBox *box = frontEnd_.alertBox();
        if (!session || session->kind() != ModalSession::Kind::Alert || session->alert()->messageText() != message || !box)
            fail(index, "the alert " + q(message));
        for (auto *b : box->buttons())
            if (b->text() == qs(text("button"))) return click(b);
        fail(index, "a button " + q(text("button")) + " in the alert");
    } else if (step.contains("chooseFiles") || step.contains("cancelFiles")) {
        auto session = Application::shared().currentModalSession();
        QFileDialog *dialog = frontEnd_.fileDialog();
        if (!session || session->kind() != ModalSession::Kind::OpenPanel || !dialog) fail(index, "the file chooser");
        if (step.contains("cancelFiles")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        QString typed;
        for (const auto &p : step["chooseFiles"]) {
            if (!std::filesystem::exists(p.get<std::string>())) fail(index, "paths the file chooser takes", p.get<std::string>() + " does not exist");
            typed += (typed.isEmpty() ? "\"" : " \"") + qs(p.get<std::string>()) + "\"";
        }
        if (step["chooseFiles"].empty()) fail(index, "paths the file chooser takes", "no path given");
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        if (!name) fail(index, "the file chooser's name field");
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, step["chooseFiles"].size() == 1 ? qs(step["chooseFiles"][0].get<std::string>()) : typed);
        QTest::keyClick(name, Qt::Key_Return);
    } else if (step.contains("wait")) {
        auto until = RunLoop::Clock::now() + std::chrono::duration_cast<RunLoop::Clock::duration>(std::chrono::duration<double>(step["wait"].get<double>()));
        while (RunLoop::Clock::now() < until) {
            RunLoop::main().runDue();
            QEventLoop loop;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - RunLoop::Clock::now()).count();
            QTimer::singleShot(static_cast<int>(std::max<long long>(0, left)), &loop, [] {});
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
}

}  // namespace vdz::qt
