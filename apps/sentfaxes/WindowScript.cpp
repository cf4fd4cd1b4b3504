/*
 * Drives the window through its real widgets, found by object name, so each step runs the same
 * signal handlers as a user's hand. The script is parsed whole, then played in order; each step
 * has exactly one verb, and its outcome goes to the transcript. A click waits for a reading it
 * started, so the next step meets the finished list. The first step that does not fit ends the
 * play, and what earlier steps did stays done.
 */
#include "apps/sentfaxes/WindowScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QThread>

#include <nlohmann/json.hpp>

#include "apps/sentfaxes/SentFaxesWindow.h"

namespace vdz::sentfaxes {
namespace {

using nlohmann::json;

std::string text(const QString &s) { return s.toStdString(); }

// Lets the window take what came from its reading thread, up to a minute.
void settleWhileLoading(SentFaxesWindow &window) {
    // Events are handled at least once, even when nothing is loading. The result of a reading
    // arrives only through this loop, as it is queued for this thread. The short sleep keeps the
    // wait from using a whole processor, and after 60000 ms the script goes on with whatever the
    // message then says.
    QElapsedTimer waited;
    waited.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (window.loading()) QThread::msleep(5);
    } while (window.loading() && waited.elapsed() < 60000);
}

}  // namespace

bool playWindowScript(SentFaxesWindow &window, const std::string &scriptText,
                      const std::function<void(const std::string &)> &transcript, std::string *why) {
    // With exceptions turned off, text that is not JSON gives a discarded value; that is no
    // object, so it is refused below like a script of the wrong shape.
    json script = json::parse(scriptText, nullptr, false);
    if (!script.is_object() || !script.contains("steps") || !script["steps"].is_array())
        return *why = "the script is not {\"steps\": [...]}", false;
    int number = 0;
    for (const json &step : script["steps"]) {
        // Steps count from 1, so a fault in the first one reads "step 1: ...".
        ++number;
        auto fail = [&](const std::string &what) {
            *why = "step " + std::to_string(number) + ": " + what;
            return false;
        };
        if (!step.is_object() || step.empty()) return fail("not a step");
        // The verb is the one key of the step that is a verb; the others are its arguments.
        std::string verb;
        // All keys are tried instead of stopping at the first hit, so {"set": ..., "click": ...}
        // is refused and not half played. No argument ("text", "on", "row", "indexes", "count",
        // "contains") shares a name with a verb; a new verb must keep it so.
        for (const char *v : {"set", "click", "check", "select", "rows", "expect"})
            if (step.contains(v)) {
                if (!verb.empty()) return fail("more than one verb");
                verb = v;
            }
        if (verb.empty()) return fail("unknown step " + step.dump());
        if (!step[verb].is_string()) return fail("names no control");
        const QString name = QString::fromStdString(step[verb].get<std::string>());
        if (verb == "set") {
            auto *field = window.findChild<QLineEdit *>(name);
            if (!field || !step.contains("text") || !step["text"].is_string()) return fail("no field " + text(name));
            field->setText(QString::fromStdString(step["text"].get<std::string>()));
            transcript("set " + text(name));  // never the text: it may be a password
        } else if (verb == "click") {
            auto *button = window.findChild<QPushButton *>(name);
            if (!button) return fail("no button " + text(name));
            // click() on a disabled button does nothing, so without this check the step would seem
            // to have worked.
            if (!button->isEnabled()) return fail(text(name) + " cannot be pressed now");
            button->click();
            settleWhileLoading(window);
            transcript("click " + text(name) + ": " + text(window.message()));
        } else if (verb == "check") {
            auto *box = window.findChild<QCheckBox *>(name);
            if (!box || !step.contains("on") || !step["on"].is_boolean()) return fail("no check box " + text(name));
            // The handler runs only if the state changes; checking a checked box leaves the list
            // alone.
            box->setChecked(step["on"].get<bool>());
            transcript("check " + text(name) + ": " + std::to_string(window.model().rowCount()) + " shown");
        } else if (verb == "select") {
            // A QTableWidget is a QTableView too, so "recipients" is also found here; the
            // transcript names the window's current fax in either case.
            auto *view = window.findChild<QTableView *>(name);
            // Refuses -1 and 1.5 as well as text, since only whole numbers from zero up are parsed
            // as unsigned.
            if (!view || !step.contains("row") || !step["row"].is_number_unsigned()) return fail("no list " + text(name));
            int row = step["row"].get<int>();
            if (row >= view->model()->rowCount()) return fail("the list has no row " + std::to_string(row));
            // Moving the current index, not only the selection, is what makes the window refill
            // its recipients.
            view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            const auto *f = window.currentFax();
            transcript("select " + text(name) + " " + std::to_string(row) + ": " + (f ? f->id : "-"));
        } else if (verb == "rows") {
            auto *table = window.findChild<QTableWidget *>(name);
            if (!table || !step.contains("indexes") || !step["indexes"].is_array()) return fail("no table " + text(name));
            // Starts from nothing and adds each row, so [0, 2] selects both. An empty list leaves
            // none chosen, and "sendAgain" then falls back to the failed recipients.
            table->clearSelection();
            for (const json &i : step["indexes"]) {
                if (!i.is_number_unsigned() || i.get<int>() >= table->rowCount()) return fail("the table has no such row");
                table->selectionModel()->select(table->model()->index(i.get<int>(), 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            transcript("rows " + text(name) + ": " + step["indexes"].dump());
        } else if (verb == "expect" && name == "jobs") {
            if (!step.contains("count") || !step["count"].is_number_unsigned()) return fail("expects the jobs' rows");
            // Counts the rows shown, so the "onlyFailed" filter lowers the number.
            const int want = step["count"].get<int>(), shown = window.model().rowCount();
            if (shown != want)
                return fail("the list shows " + std::to_string(shown) + " rows, not " + std::to_string(want));
            transcript("expect jobs: " + std::to_string(shown) + " rows");
        } else if (verb == "expect") {
            if (name != "message" || !step.contains("contains") || !step["contains"].is_string())
                return fail("expects only the message or the jobs' rows");
            const std::string want = step["contains"].get<std::string>();
            // Any part of the message will do, but it is compared in the language the window
            // speaks: an English text does not match in a German session.
            if (text(window.message()).find(want) == std::string::npos)
                return fail("the message is \"" + text(window.message()) + "\", not one with \"" + want + "\"");
            transcript("expect message: " + text(window.message()));
        } else {
            // Reached only if a verb is added to the list above without a branch of its own.
            return fail("unknown step " + verb);
        }
    }
    return true;
}

}  // namespace vdz::sentfaxes
