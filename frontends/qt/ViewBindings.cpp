#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QKeyEvent>
#include <QShortcutEvent>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "frontends/qt/RefusalHint.h"
#include "platform/bundle/UserLanguage.h"
#include "frontends/qt/TableModel.h"
#include "frontends/qt/ViewBinding.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Box.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TabViewItem.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/Window.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextRenderer.h"
#include "platform/ui/UserAction.h"

namespace vdz::qt {

using namespace vdz::ui;

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

QRect rectOf(const Rect &r) {
    return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

// The layouts' frames are made for one font; a longer translation or a larger desktop font
// would be cut off, so such a text is set a little smaller, down to a size still easy to read.
void fitText(QWidget *w, const QString &text, int room) {
    QFont font = QApplication::font(w);
    w->setFont(font);
    if (text.isEmpty() || room <= 0) return;
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pointSizeF() > 7.5) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        w->setFont(font);
    }
}

// A push button's title that does not fit on one line at the usual size goes on two, broken at
// the space nearest its middle, when the frame is tall enough for two lines and its bevel;
// else, and for a title without a space, it stays on one line, set smaller. A second line in a
// frame of one would be cut off.
QString fitButtonTitle(QAbstractButton *b, const QString &title, int room, int height) {
    const QFontMetrics usual(QApplication::font(b));
    int best = -1;
    for (int i = 0; i < title.size(); ++i)
        if (title[i] == ' ' && (best < 0 || std::abs(i - title.size() / 2) < std::abs(best - title.size() / 2))) best = i;
    const int bevel = 8;
    if (best < 0 || usual.horizontalAdvance(title) <= room || 2 * usual.lineSpacing() + bevel > height) {
        fitText(b, title, room);
        return title;
    }
    const QString first = title.left(best), second = title.mid(best + 1);
    fitText(b, usual.horizontalAdvance(first) > usual.horizontalAdvance(second) ? first : second, room);
    return first + "\n" + second;
}

}  // namespace

ViewBinding::ViewBinding(std::shared_ptr<View> view, QWidget *widget) : view_(std::move(view)), widget_(widget) {
    if (!view_->identifier().empty()) widget->setObjectName(qs(view_->identifier()));
}

ViewBinding::~ViewBinding() = default;

QString ViewBinding::withAccessKey(const QString &text) const {
    int at = -1;
    if (!accessKey_.isNull())
        for (int pass = 0; pass < 2 && at < 0; ++pass)
            for (int i = 0; i < text.size() && at < 0; ++i)
                if (text[i].toLower() == accessKey_ && (pass == 1 || i == 0 || !text[i - 1].isLetterOrNumber())) at = i;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (i == at) out += '&';
        out += text[i];
        if (text[i] == '&') out += '&';
    }
    return out;
}

void ViewBinding::refresh(const std::string &) {
    if (!widget_) return;
    QRect r = rectOf(view_->frame());
    // A widget that a layout places (a table in its scroll view's frame) takes the layout's room.
    QWidget *parent = widget_->parentWidget();
    if (!(parent && parent->layout() && parent->layout()->indexOf(widget_) >= 0))
        widget_->setGeometry(r.x() + stretch_.x(), r.y() + stretch_.y(), r.width() + stretch_.width(), r.height() + stretch_.height());
    widget_->setVisible(!view_->isHidden());
    widget_->setEnabled(view_->isEnabled());
}

bool ViewBinding::changesStructure(const std::string &key) const { return key == "subviews"; }

void ViewBinding::actuate(const UserAct &act) {
    act.check->fail("a control that takes " + TextRenderer::quote(act.verb), "it is drawn as a plain view");
}

void clickWidget(QWidget *w, QPoint at, Qt::KeyboardModifiers mods) {
    // A check box or radio button takes clicks on its box and title only, not on the rest of
    // its frame: a user aims at the box.
    if (at.isNull() && qobject_cast<QAbstractButton *>(w) && qobject_cast<QAbstractButton *>(w)->isCheckable())
        at = QPoint(std::min(10, w->width() / 2), w->height() / 2);
    QTest::mouseClick(w, Qt::LeftButton, mods, at.isNull() ? w->rect().center() : at);
}

void settleInput() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void BindingIndex::add(std::unique_ptr<ViewBinding> binding, const Object *object) {
    byObject[object] = binding.get();
    owned.push_back(std::move(binding));
}

namespace {

class ContainerBinding : public ViewBinding {
public:
    using ViewBinding::ViewBinding;
};

class BoxBinding : public ViewBinding {
public:
    BoxBinding(std::shared_ptr<Box> box, QGroupBox *widget) : ViewBinding(box, widget), box_(std::move(box)), group_(widget) {}
    void refresh(const std::string &key) override {
        ViewBinding::refresh(key);
        group_->setTitle(qs(box_->title()));
    }

    std::string ownLabel() const override { return box_->title(); }
private:
    std::shared_ptr<Box> box_;
    QGroupBox *group_;
};

// Qt presses a button by its access key a tenth of a second later, to show it pressed; keys
// typed meanwhile would reach the field before the press has emptied it. The press is taken at
// once, in the order of the keys.
class PressAtOnce : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || event->type() != QEvent::Shortcut || static_cast<QShortcutEvent *>(event)->isAmbiguous()) return false;
        if (!button->isEnabled() || !button->isVisible()) return false;
        if (button->focusPolicy() != Qt::NoFocus) button->setFocus(Qt::ShortcutFocusReason);
        button->click();
        return true;
    }
};

class ButtonBinding : public ViewBinding {
public:
    ButtonBinding(std::shared_ptr<Button> button, QAbstractButton *widget)
        : ViewBinding(button, widget), button_(std::move(button)), widget_(widget) {
        widget->installEventFilter(new PressAtOnce(widget));
        if (auto *push = qobject_cast<QPushButton *>(widget)) push->setAutoDefault(false);
        QObject::connect(widget, &QAbstractButton::clicked, widget, [this] {
            if (showing_) return;
            button_->performClick();
            // The model may keep its state (a disabled check box, an action that resets it).
            if (widget_) refresh("state");
            // A button that its own press disables (Add, once the fields are taken) hands the
            // focus to the first empty field, where the next entry begins, whether it was
            // pressed by its access key, Space or the mouse.
            if (widget_ && (!widget_->isEnabled() || !widget_->isVisible())) {
                for (auto *edit : widget_->window()->findChildren<QLineEdit *>())
                    if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && edit->text().isEmpty()) {
                        edit->setFocus(Qt::OtherFocusReason);
                        break;
                    }
            }
        });
    }
    void refresh(const std::string &key) override {
        if (!widget_) return;
        Showing s(*this);
        ViewBinding::refresh(key);
        QString title = qs(button_->title());
        widget_->setAccessibleName(title);
        // Room for the text: a push button's bevel, or a check box's box beside it.
        int room = static_cast<int>(button_->frame().width) - (widget_->isCheckable() ? 24 : 14);
        if (widget_->isCheckable()) {
            widget_->setText(withAccessKey(title));
            fitText(widget_, title, room);
        } else {
            widget_->setText(withAccessKey(fitButtonTitle(widget_, title, room, static_cast<int>(button_->frame().height))));
        }
        if (widget_->isCheckable()) widget_->setChecked(button_->state() == OnState);
        if (auto *push = qobject_cast<QPushButton *>(widget_.data())) push->setDefault(button_->role() == ButtonRole::Default || button_->role() == ButtonRole::Close);
    }
    void actuate(const UserAct &act) override {
        if (act.verb == "check" && widget_->isChecked() == act.on) return;
        clickWidget(widget_);
    }

    std::string ownLabel() const override { return button_->title(); }
private:
    std::shared_ptr<Button> button_;
    QPointer<QAbstractButton> widget_;
};

class PopUpBinding : public ViewBinding {
public:
    PopUpBinding(std::shared_ptr<PopUpButton> popup, QComboBox *widget)
        : ViewBinding(popup, widget), popup_(std::move(popup)), combo_(widget) {
        combo_->setModel(new QStandardItemModel(combo_));
        QObject::connect(widget, &QComboBox::activated, widget, [this](int index) {
            if (showing_) return;
            popup_->userSelectItemAtIndex(index);
            if (combo_) refresh("selectedIndex");
        });
    }
    void refresh(const std::string &key) override {
        if (!combo_) return;
        Showing s(*this);
        ViewBinding::refresh(key);
        auto *model = static_cast<QStandardItemModel *>(combo_->model());
        const auto &items = popup_->itemArray();
        if (model->rowCount() != static_cast<int>(items.size())) {
            model->clear();
            for (size_t i = 0; i < items.size(); ++i) model->appendRow(new QStandardItem);
        }
        for (size_t i = 0; i < items.size(); ++i) {
            QStandardItem *item = model->item(static_cast<int>(i));
            item->setText(qs(items[i]->title()));
            item->setEnabled(items[i]->isEnabled());
        }
        combo_->setCurrentIndex(static_cast<int>(popup_->indexOfSelectedItem()));
    }
    // The list opens on a click; the item is reached with the arrow keys and taken with Return
    // (Qt ignores a release that follows the opening click too closely).
    void actuate(const UserAct &act) override {
        int i = static_cast<int>(act.index);
        clickWidget(combo_);
        settleInput();
        QAbstractItemView *list = combo_->view();
        if (!list->isVisible()) combo_->showPopup();
        for (int guard = 0; list->currentIndex().row() != i && guard <= combo_->count(); ++guard)
            QTest::keyClick(list, list->currentIndex().row() < i ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        settleInput();
    }

private:
    std::shared_ptr<PopUpButton> popup_;
    QPointer<QComboBox> combo_;
};

constexpr int kLabelGap = 6;

class LabelBinding : public ViewBinding {
public:
    LabelBinding(std::shared_ptr<TextField> field, QLabel *widget) : ViewBinding(field, widget), field_(std::move(field)), label_(widget) {}
    void refresh(const std::string &key) override {
        if (!label_) return;
        ViewBinding::refresh(key);
        const std::string &text = field_->stringValue();
        label_->setText(!accessKey().isNull() ? withAccessKey(qs(text)) : qs(text));
        label_->setAlignment((besideControl_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        // A title beside its control keeps a little room from it instead of touching it.
        const int gap = besideControl_ ? kLabelGap : 0;
        label_->setContentsMargins(0, 0, gap, 0);
        label_->setWordWrap(field_->frame().height > 30);
        if (text.find('\n') == std::string::npos && !label_->wordWrap())
            fitText(label_, qs(text), static_cast<int>(field_->frame().width) - 2 - gap);
    }
    bool changesStructure(const std::string &key) const override { return key == "editable" || ViewBinding::changesStructure(key); }
    QLabel *label() const { return label_; }
    // A title on the left of the control it names sits against it.
    void setBesideControl(bool beside) {
        besideControl_ = beside;
        refresh("stringValue");
    }

    std::string ownLabel() const override { return field_->stringValue(); }
private:
    bool besideControl_ = false;
    std::shared_ptr<TextField> field_;
    QPointer<QLabel> label_;
};

class FieldBinding : public ViewBinding {
public:
    FieldBinding(std::shared_ptr<TextField> field, QLineEdit *widget) : ViewBinding(field, widget), field_(std::move(field)), edit_(widget) {
        if (field_->isSecure()) {
            edit_->setEchoMode(QLineEdit::Password);
            // The password stays inside the field: no input method sees or learns it.
            edit_->setAttribute(Qt::WA_InputMethodEnabled, false);
        }
        if (std::dynamic_pointer_cast<SearchField>(field_)) edit_->setClearButtonEnabled(true);
        QObject::connect(widget, &QLineEdit::textEdited, widget, [this](const QString &text) { userEdited(text); });
    }
    void refresh(const std::string &key) override {
        if (!edit_) return;
        Showing s(*this);
        ViewBinding::refresh(key);
        QString text = qs(field_->stringValue());
        if (edit_->text() != text) edit_->setText(text);
        edit_->setPlaceholderText(qs(field_->placeholderString()));
        edit_->setFrame(field_->isBezeled());
    }
    bool changesStructure(const std::string &key) const override { return key == "editable" || ViewBinding::changesStructure(key); }
    void actuate(const UserAct &act) override {
        clickWidget(edit_);
        if (act.verb == "set") {
            QTest::keyClick(edit_, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit_, Qt::Key_Backspace);
        } else {
            QTest::keyClick(edit_, Qt::Key_End);
        }
        QTest::keyClicks(edit_, qs(act.text));
    }

private:
    void userEdited(const QString &text) {
        if (showing_ || !edit_) return;
        std::string before = field_->stringValue();
        std::string proposed = text.toStdString();
        int cursor = edit_->cursorPosition();
        bool changed = field_->userEdit(proposed);
        const std::string &now = field_->stringValue();
        if (now == proposed || changed) {
            if (now != proposed) refresh("stringValue");
            QToolTip::hideText();
            return;
        }
        // Refused: the field keeps its text and says why beside it, so no keystroke vanishes
        // without a word.
        int removed = static_cast<int>(text.size()) - static_cast<int>(qs(before).size());
        refresh("stringValue");
        edit_->setCursorPosition(std::max(0, cursor - std::max(0, removed)));
        std::string why;
        if (auto formatter = field_->formatter())
            why = refusalHint(*formatter, before, proposed, vdz::bundle::userLanguageIsGerman());
        if (why.empty()) return;
        QPoint beside = edit_->mapToGlobal(QPoint(edit_->width(), edit_->height() / 2));
        QToolTip::showText(beside, qs(why), edit_, QRect(), 4000);
        edit_->setProperty("refusal", qs(why));
    }
    std::shared_ptr<TextField> field_;
    QPointer<QLineEdit> edit_;
};

class TimeBinding : public ViewBinding {
public:
    TimeBinding(std::shared_ptr<DatePicker> picker, QDateTimeEdit *widget) : ViewBinding(picker, widget), picker_(std::move(picker)), edit_(widget) {
        edit_->setDisplayFormat(picker_->datePickerElements() == DatePickerElements::HourMinute ? "HH:mm"
                                : picker_->datePickerElements() == DatePickerElements::YearMonthDay ? "yyyy-MM-dd"
                                                                                                    : "yyyy-MM-dd HH:mm");
        QObject::connect(widget, &QDateTimeEdit::timeChanged, widget, [this](QTime t) {
            if (showing_ || !t.isValid()) return;
            picker_->userSetTime(t.hour(), t.minute());
            if (edit_) refresh("dateValue");
        });
    }
    void refresh(const std::string &key) override {
        if (!edit_) return;
        Showing s(*this);
        ViewBinding::refresh(key);
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(picker_->dateValue().time_since_epoch()).count();
        QDateTime shown = QDateTime::fromSecsSinceEpoch(seconds);
        shown.setTime(QTime(picker_->hours(), picker_->minutes()));
        if (edit_->dateTime() != shown) edit_->setDateTime(shown);
    }
    void actuate(const UserAct &act) override {
        auto twoDigits = [](int n) { return QString("%1").arg(n, 2, 10, QChar('0')); };
        clickWidget(edit_);
        edit_->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(edit_, twoDigits(act.hours));
        edit_->setSelectedSection(QDateTimeEdit::MinuteSection);
        QTest::keyClicks(edit_, twoDigits(act.minutes));
        QTest::keyClick(edit_, Qt::Key_Tab);
    }

private:
    std::shared_ptr<DatePicker> picker_;
    QPointer<QDateTimeEdit> edit_;
};

// Calls back when the widget it watches changes its size.
class ResizeWatch : public QObject {
public:
    ResizeWatch(QObject *parent, std::function<void()> resized) : QObject(parent), resized_(std::move(resized)) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize) resized_();
        return false;
    }

private:
    std::function<void()> resized_;
};

class TableBinding : public ViewBinding {
public:
    TableBinding(std::shared_ptr<TableView> table, QTableView *widget)
        : ViewBinding(table, widget), table_(std::move(table)), view_(widget) {
        model_ = new TableModel(table_, widget);
        view_->setModel(model_);
        view_->setSelectionBehavior(QAbstractItemView::SelectRows);
        view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view_->setAlternatingRowColors(true);
        view_->setShowGrid(false);
        view_->setWordWrap(false);
        view_->verticalHeader()->hide();
        // One height for every row: the view never measures rows it does not show.
        view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
        view_->horizontalHeader()->setStretchLastSection(true);
        view_->horizontalHeader()->setSectionsClickable(true);
        view_->horizontalHeader()->setHighlightSections(false);
        QObject::connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, widget, [this](int section) { sortBy(section); });
        QObject::connect(widget, &QTableView::doubleClicked, widget, [this](const QModelIndex &index) {
            if (showing_ || !index.isValid()) return;
            table_->userDoubleClickRow(index.row());
        });
        connectSelection();
        applyColumns();
        // The columns fit the table: as it grows or shrinks they are fitted again.
        view_->installEventFilter(new ResizeWatch(view_, [this] {
            if (view_) applyColumns();
        }));
    }
    void refresh(const std::string &key) override {
        if (!view_) return;
        Showing s(*this);
        ViewBinding::refresh(key);
        view_->setSelectionMode(table_->allowsMultipleSelection() ? QAbstractItemView::ExtendedSelection
                                                                  : QAbstractItemView::SingleSelection);
        if (key.empty() || key == "content" || key == "tableColumns" || key == "values" || key == "title" || key == "hidden" ||
            key == "width" || key == "key") {
            if (key != "hidden" || model_->shownColumns().size() != countShown()) {
                model_->reload();
                applyColumns();
            } else if (key == "values" || key == "content") {
                model_->reload();
            }
        }
        showSelection();
        showSortIndicator();
    }
    QTableView *tableWidget() const { return view_; }
    void actuate(const UserAct &act) override {
        auto cellOf = [&](int row) {
            QModelIndex cell = model_->index(row, 0);
            view_->scrollTo(cell);
            return view_->visualRect(cell).center();
        };
        // Press and release, then the second press that the system marks as a double click.
        auto doubleClick = [](QWidget *w, QPoint at) {
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
            QTest::mouseDClick(w, Qt::LeftButton, {}, at);
        };
        if (act.verb == "sort") {
            QHeaderView *header = view_->horizontalHeader();
            int section = static_cast<int>(act.index);
            clickWidget(header->viewport(), QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2));
            return;
        }
        if (act.verb == "doubleClick") {
            if (act.index == -1) {
                QHeaderView *header = view_->horizontalHeader();
                doubleClick(header->viewport(), QPoint(header->sectionPosition(0) + 4, header->height() / 2));
            } else {
                doubleClick(view_->viewport(), cellOf(static_cast<int>(act.index)));
            }
            return;
        }
        if (act.rows.empty()) {
            // A user takes rows out of the selection one by one.
            for (const auto &r : view_->selectionModel()->selectedRows())
                clickWidget(view_->viewport(), cellOf(r.row()), Qt::ControlModifier);
            return;
        }
        clickWidget(view_->viewport(), cellOf(static_cast<int>(act.rows.front())));
        for (size_t i = 1; i < act.rows.size(); ++i) clickWidget(view_->viewport(), cellOf(static_cast<int>(act.rows[i])), Qt::ControlModifier);
    }

private:
    size_t countShown() const {
        return static_cast<size_t>(std::count_if(table_->tableColumns().begin(), table_->tableColumns().end(),
                                                 [](const auto &c) { return !c->isHidden(); }));
    }
    // The layout's widths where they fit; narrower in proportion where the table is narrower
    // than they are, so that no column hides past the edge and no sideways scroll bar is
    // needed. The last column takes what is left.
    void applyColumns() {
        const auto &cols = model_->shownColumns();
        double total = 0;
        for (const auto &c : cols) total += c->width();
        const int room = view_->viewport()->width();
        const double scale = room > 0 && total > room ? room / total : 1.0;
        for (size_t i = 0; i < cols.size(); ++i)
            view_->setColumnWidth(static_cast<int>(i), std::max(24, static_cast<int>(cols[i]->width() * scale)));
    }
    void connectSelection() {
        QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_, [this] {
            if (showing_ || !view_) return;
            std::vector<size_t> rows;
            for (const auto &r : view_->selectionModel()->selectedRows()) rows.push_back(static_cast<size_t>(r.row()));
            std::sort(rows.begin(), rows.end());
            if (!table_->userSelectRows(rows)) refresh("selectedRowIndexes");
        });
        // A reset of the model keeps the selection model; nothing to connect again.
    }
    void showSelection() {
        std::vector<size_t> want = table_->selectedRowIndexes();
        std::sort(want.begin(), want.end());
        QItemSelection selection;
        int columns = std::max(1, model_->columnCount());
        for (size_t i = 0; i < want.size();) {
            size_t j = i;
            while (j + 1 < want.size() && want[j + 1] == want[j] + 1) ++j;
            selection.select(model_->index(static_cast<int>(want[i]), 0), model_->index(static_cast<int>(want[j]), columns - 1));
            i = j + 1;
        }
        view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        if (!want.empty()) view_->selectionModel()->setCurrentIndex(model_->index(static_cast<int>(want.front()), 0), QItemSelectionModel::NoUpdate);
    }
    // A header click is the user's sort; the model sorts the list behind the table.
    void sortBy(int section) {
        if (showing_ || section < 0) return;
        table_->userSortByColumn(static_cast<size_t>(section));
        if (view_) refresh("sortedColumn");
    }
    void showSortIndicator() {
        QHeaderView *header = view_->horizontalHeader();
        header->setSortIndicatorShown(table_->sortedColumn() >= 0);
        if (table_->sortedColumn() >= 0)
            header->setSortIndicator(static_cast<int>(table_->sortedColumn()), table_->sortedAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    std::shared_ptr<TableView> table_;
    QPointer<QTableView> view_;
    TableModel *model_;
};

class TabBinding : public ViewBinding {
public:
    TabBinding(std::shared_ptr<TabView> tabs, QTabWidget *widget) : ViewBinding(tabs, widget), tabs_(std::move(tabs)), widget_(widget) {
        QObject::connect(widget, &QTabWidget::currentChanged, widget, [this](int index) {
            if (showing_ || index < 0) return;
            tabs_->selectTabViewItemAtIndex(index);
            // The delegate may keep the tab that was selected.
            if (widget_) refresh("selectedIndex");
        });
    }
    void refresh(const std::string &key) override {
        if (!widget_) return;
        Showing s(*this);
        ViewBinding::refresh(key);
        const auto &items = tabs_->tabViewItems();
        for (size_t i = 0; i < items.size() && static_cast<int>(i) < widget_->count(); ++i)
            widget_->setTabText(static_cast<int>(i), qs(items[i]->label()));
        widget_->setCurrentIndex(static_cast<int>(tabs_->indexOfSelectedTabViewItem()));
    }
    bool changesStructure(const std::string &key) const override {
        return key == "tabViewItems" || key == "view" || ViewBinding::changesStructure(key);
    }
    void actuate(const UserAct &act) override {
        clickWidget(widget_->tabBar(), widget_->tabBar()->tabRect(static_cast<int>(act.index)).center());
    }
    // The first page added becomes Qt's current one; that is not a person choosing it.
    void addPage(QWidget *page, const QString &label) {
        Showing s(*this);
        widget_->addTab(page, label);
    }

private:
    std::shared_ptr<TabView> tabs_;
    QPointer<QTabWidget> widget_;
};

void buildSubviews(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    for (const auto &sub : view->subviews()) buildView(sub, parent, index);
}

// A kind's widget factory: makes the widget of the view and its binding, and the widgets of
// what the view holds.
using AdapterFactory = std::function<std::unique_ptr<ViewBinding>(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index)>;

std::unique_ptr<ViewBinding> makeTabView(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    auto tabs = std::static_pointer_cast<TabView>(view);
    auto *w = new QTabWidget(parent);
    auto binding = std::make_unique<TabBinding>(tabs, w);
    for (const auto &item : tabs->tabViewItems()) {
        auto *page = new QWidget;
        if (!item->identifier().empty()) page->setObjectName(QString::fromStdString(item->identifier()));
        if (auto content = item->view()) {
            QWidget *inner = buildView(content, page, index);
            inner->move(0, 0);
        }
        binding->addPage(page, QString::fromStdString(item->label()));
        index.byObject[item.get()] = binding.get();
    }
    return binding;
}

std::unique_ptr<ViewBinding> makeScrollView(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    auto scroll = std::static_pointer_cast<ScrollView>(view);
    auto document = scroll->documentView();
    if (document && std::dynamic_pointer_cast<TableView>(document)) {
        // A table scrolls itself: the scroll view is its frame.
        auto *frame = new QWidget(parent);
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto binding = std::make_unique<ContainerBinding>(scroll, frame);
        layout->addWidget(buildView(document, frame, index));
        return binding;
    }
    auto *area = new QScrollArea(parent);
    auto binding = std::make_unique<ContainerBinding>(scroll, area);
    if (document) area->setWidget(buildView(document, nullptr, index));
    return binding;
}

std::unique_ptr<ViewBinding> makeTableView(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    auto table = std::static_pointer_cast<TableView>(view);
    auto binding = std::make_unique<TableBinding>(table, new QTableView(parent));
    for (const auto &c : table->tableColumns()) index.byObject[c.get()] = binding.get();
    return binding;
}

std::unique_ptr<ViewBinding> makeBox(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    auto *w = new QGroupBox(parent);
    auto binding = std::make_unique<BoxBinding>(std::static_pointer_cast<Box>(view), w);
    buildSubviews(view, w, index);
    return binding;
}

std::unique_ptr<ViewBinding> makeButton(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &) {
    auto button = std::static_pointer_cast<Button>(view);
    QAbstractButton *w = nullptr;
    switch (button->buttonType()) {
    case ButtonType::Switch: w = new QCheckBox(parent); break;
    case ButtonType::Radio: {
        auto *radio = new QRadioButton(parent);
        // The model decides which radio button is on.
        radio->setAutoExclusive(false);
        w = radio;
        break;
    }
    case ButtonType::MomentaryPushIn: w = new QPushButton(parent); break;
    }
    return std::make_unique<ButtonBinding>(button, w);
}

std::unique_ptr<ViewBinding> makePopUpButton(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    auto popup = std::static_pointer_cast<PopUpButton>(view);
    auto binding = std::make_unique<PopUpBinding>(popup, new QComboBox(parent));
    for (const auto &item : popup->itemArray()) index.byObject[item.get()] = binding.get();
    return binding;
}

std::unique_ptr<ViewBinding> makeTextField(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &) {
    auto field = std::static_pointer_cast<TextField>(view);
    if (field->isEditable()) return std::make_unique<FieldBinding>(field, new QLineEdit(parent));
    return std::make_unique<LabelBinding>(field, new QLabel(parent));
}

std::unique_ptr<ViewBinding> makeDatePicker(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &) {
    auto picker = std::static_pointer_cast<DatePicker>(view);
    QDateTimeEdit *w = picker->datePickerElements() == DatePickerElements::HourMinute ? new QTimeEdit(parent) : new QDateTimeEdit(parent);
    return std::make_unique<TimeBinding>(picker, w);
}

std::unique_ptr<ViewBinding> makeView(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    auto *w = new QWidget(parent);
    auto binding = std::make_unique<ContainerBinding>(view, w);
    buildSubviews(view, w, index);
    return binding;
}

// One adapter per toolkit kind, by the kind's class name. A secure or search field is a text
// field to Qt; the binding tells them apart.
const std::map<std::string, AdapterFactory, std::less<>> &adapters() {
    static const std::map<std::string, AdapterFactory, std::less<>> table = {
        {kViewClassName, makeView},          {kBoxClassName, makeBox},
        {kScrollViewClassName, makeScrollView}, {kButtonClassName, makeButton},
        {kPopUpButtonClassName, makePopUpButton}, {kTextFieldClassName, makeTextField},
        {kTableViewClassName, makeTableView}, {kTabViewClassName, makeTabView},
        {kDatePickerClassName, makeDatePicker},
    };
    return table;
}

// The adapter of the nearest class in the view's chain that has one.
const AdapterFactory &adapterFor(const View &view) {
    for (const ClassInfo *c = view.classInfo(); c; c = c->superclass())
        if (auto it = adapters().find(c->name()); it != adapters().end()) return it->second;
    return adapters().at(kViewClassName);
}

}  // namespace

QWidget *buildView(const std::shared_ptr<View> &view, QWidget *parent, BindingIndex &index) {
    std::unique_ptr<ViewBinding> binding = adapterFor(*view)(view, parent, index);
    ViewBinding *b = binding.get();
    QWidget *widget = b->widget();
    index.add(std::move(binding), view.get());
    b->refresh({});
    return widget;
}

void nameControlsByTheirLabels(BindingIndex &index) {
    for (const auto &b : index.owned) {
        if (!b->widget()) continue;
        FieldLabel named = TextField::labelOf(*b->view());
        if (!named.label) continue;
        auto found = index.byObject.find(named.label.get());
        auto *label = found == index.byObject.end() ? nullptr : dynamic_cast<LabelBinding *>(found->second);
        if (!label) continue;
        if (named.beside) label->setBesideControl(true);
        QString name = QString::fromStdString(named.label->stringValue());
        if (name.endsWith(':')) name.chop(1);
        b->widget()->setAccessibleName(name);
        if (label->label()) label->label()->setBuddy(b->widget());
    }
}

namespace {

bool isDeleteTitle(const std::string &t) { return t == "Delete" || t == "Remove" || t == "Löschen" || t == "Entfernen"; }

// How far apart two widgets are in their window, edge to edge.
int distance(QWidget *a, QWidget *b, QWidget *window) {
    QRect ra(a->mapTo(window, QPoint()), a->size()), rb(b->mapTo(window, QPoint()), b->size());
    int dx = std::max({0, ra.left() - rb.right(), rb.left() - ra.right()});
    int dy = std::max({0, ra.top() - rb.bottom(), rb.top() - ra.bottom()});
    return dx + dy;
}

// The window's shown Delete or Remove button whose nearest table is this one (titles are
// read as they are now: the plug-in translates them after the window is made).
QAbstractButton *deleteButtonOf(QTableView *table) {
    QWidget *window = table->window();
    const auto tables = window->findChildren<QTableView *>();
    for (auto *b : window->findChildren<QPushButton *>()) {
        if (!b->isVisible() || !isDeleteTitle(b->accessibleName().toStdString())) continue;
        QTableView *nearest = nullptr;
        for (auto *t : tables)
            if (t->isVisible() && (!nearest || distance(t, b, window) < distance(nearest, b, window))) nearest = t;
        if (nearest == table) return b;
    }
    return nullptr;
}

// The name a table goes by: its box's title, its tab's label, else its columns' titles.
std::string nameOfTable(const TableView &table) {
    std::shared_ptr<View> below;
    for (auto v = table.superview(); v; below = v, v = v->superview()) {
        if (auto box = std::dynamic_pointer_cast<Box>(v); box && !box->title().empty()) return box->title();
        if (auto tabs = std::dynamic_pointer_cast<TabView>(v))
            for (const auto &item : tabs->tabViewItems())
                if (item->view() == below && !item->label().empty()) return item->label();
    }
    std::string titles;
    for (const auto &c : table.tableColumns())
        if (!c->isHidden() && !c->title().empty()) titles += (titles.empty() ? "" : ", ") + c->title();
    return titles;
}

// Home and End go to the first and last row, selecting it as a click would (a table scrolls
// sideways only with the arrow keys); Delete presses the Delete or Remove button beside it.
class RowKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *view = qobject_cast<QTableView *>(watched);
        if (!view || event->type() != QEvent::KeyPress) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Delete) || (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier)) {
            QAbstractButton *remove = deleteButtonOf(view);
            if (remove && remove->isEnabled()) remove->click();
            return remove != nullptr;
        }
        if ((key->key() != Qt::Key_Home && key->key() != Qt::Key_End) || key->modifiers() != Qt::NoModifier) return false;
        QAbstractItemModel *model = view->model();
        if (!model || model->rowCount() == 0) return true;
        int row = key->key() == Qt::Key_Home ? 0 : model->rowCount() - 1;
        int column = std::max(0, view->currentIndex().column());
        QModelIndex cell = model->index(row, column);
        view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(cell);
        return true;
    }
};

}  // namespace

bool assignAccessKeys(BindingIndex &index) {
    // A word's first letter where it is free, else any free letter or digit of the text, in
    // layout order, so that no two controls of the window share one.
    std::set<QChar> used;
    auto pick = [&used](const QString &text) {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < text.size(); ++i) {
                const QChar c = text[i].toLower();
                if (!c.isLetterOrNumber() || used.count(c)) continue;
                if (pass == 0 && i > 0 && text[i - 1].isLetterOrNumber()) continue;
                used.insert(c);
                return c;
            }
        return QChar();
    };
    bool changed = false;
    for (const auto &b : index.owned) {
        QWidget *w = b->widget();
        if (!w) continue;
        auto *label = qobject_cast<QLabel *>(w);
        if (!qobject_cast<QAbstractButton *>(w) && !(label && label->buddy())) continue;
        QChar key = pick(qs(b->ownLabel()));
        if (key == b->accessKey()) continue;
        b->setAccessKey(key);
        changed = true;
    }
    return changed;
}

void prepareForKeyboard(BindingIndex &index) {
    const bool german = vdz::bundle::userLanguageIsGerman();
    assignAccessKeys(index);
    QLineEdit *firstSearch = nullptr;
    for (const auto &b : index.owned) {
        QWidget *w = b->widget();
        if (!w) continue;
        if (auto table = std::dynamic_pointer_cast<TableView>(b->view())) {
            if (w->accessibleName().isEmpty()) w->setAccessibleName(qs(nameOfTable(*table)));
            auto *keys = new RowKeys(w);
            keys->setObjectName("rowKeys");
            w->installEventFilter(keys);
            // Qt draws the focus on a row; without rows the frame shows it.
            w->setStyleSheet("QTableView:focus { border: 2px solid palette(highlight); }");
        }
        if (std::dynamic_pointer_cast<SearchField>(b->view())) {
            auto *edit = qobject_cast<QLineEdit *>(w);
            if (edit && edit->accessibleName().isEmpty())
                edit->setAccessibleName(!edit->placeholderText().isEmpty() ? edit->placeholderText()
                                                                           : german ? QString("Suchen") : QString("Search"));
            if (edit && !firstSearch) firstSearch = edit;
        }
    }
    // A window with a search field (the picker) opens with the focus in it.
    if (firstSearch) firstSearch->setFocus(Qt::OtherFocusReason);
}

namespace {

bool holdsTable(const View &view) {
    if (dynamic_cast<const TableView *>(&view)) return true;
    if (auto *scroll = dynamic_cast<const ScrollView *>(&view); scroll && scroll->documentView())
        if (holdsTable(*scroll->documentView())) return true;
    if (auto *tabs = dynamic_cast<const TabView *>(&view))
        for (const auto &item : tabs->tabViewItems())
            if (item->view() && holdsTable(*item->view())) return true;
    for (const auto &sub : view.subviews())
        if (holdsTable(*sub)) return true;
    return false;
}

void stretchInside(BindingIndex &index, const View &container, int dw, int dh);

void setStretchOf(BindingIndex &index, const std::shared_ptr<View> &view, QRect stretch) {
    auto it = index.byObject.find(view.get());
    if (it != index.byObject.end() && it->second->view() == view) it->second->setStretch(stretch);
    if (stretch.width() == 0 && stretch.height() == 0) return;
    // What the view holds shares its room.
    if (auto tabs = std::dynamic_pointer_cast<TabView>(view)) {
        for (const auto &item : tabs->tabViewItems())
            if (item->view()) {
                setStretchOf(index, item->view(), QRect(0, 0, stretch.width(), stretch.height()));
            }
    } else if (!std::dynamic_pointer_cast<ScrollView>(view)) {
        stretchInside(index, *view, stretch.width(), stretch.height());
    }
}

void stretchInside(BindingIndex &index, const View &container, int dw, int dh) {
    const double width = container.frame().width, height = container.frame().height;
    std::vector<std::shared_ptr<View>> growing;
    for (const auto &sub : container.subviews())
        if (holdsTable(*sub)) growing.push_back(sub);
    // Tables side by side share the width by their own widths; one above another, the height.
    auto overlapsX = [](const Rect &a, const Rect &b) { return a.x < b.x + b.width && b.x < a.x + a.width; };
    std::map<const View *, QRect> given;
    for (const auto &g : growing) {
        const Rect &f = g->frame();
        double rowWidth = 0, columnHeight = 0;
        for (const auto &o : growing) {
            if (!overlapsX(f, o->frame())) rowWidth += o->frame().width;
            else columnHeight += o->frame().height;
        }
        rowWidth += f.width;
        int gw = static_cast<int>(dw * f.width / rowWidth), gh = static_cast<int>(dh * f.height / columnHeight);
        given[g.get()] = QRect(0, 0, gw, gh);
    }
    // Moves: by the growth of the tables left of and above a view.
    for (const auto &g : growing) {
        QRect &mine = given[g.get()];
        for (const auto &o : growing) {
            if (o == g) continue;
            const Rect &of = o->frame(), &f = g->frame();
            if (of.x + of.width <= f.x + 1) mine.moveLeft(mine.x() + given[o.get()].width());
            if (overlapsX(of, f) && of.y + of.height <= f.y + 1) mine.moveTop(mine.y() + given[o.get()].height());
        }
    }
    for (const auto &sub : container.subviews()) {
        if (given.count(sub.get())) continue;
        const Rect &f = sub->frame();
        QRect s(0, 0, 0, 0);
        if (growing.empty()) {
            if (f.x + f.width / 2 > width / 2) s.moveLeft(dw);
            if (f.y + f.height / 2 > height / 2 && f.height < height / 2) s.moveTop(dh);
        } else {
            int right = 0, below = 0;
            for (const auto &g : growing) {
                const Rect &gf = g->frame();
                const QRect &gs = given[g.get()];
                if (gf.x + gf.width <= f.x + 1) right = std::max(right, gs.x() + gs.width());
                if (gf.y + gf.height <= f.y + 1 && overlapsX(gf, f)) below = std::max(below, gs.y() + gs.height());
                // A field over a table's whole width (its search field) widens with it.
                if (std::abs(gf.x - f.x) <= 4 && std::abs(gf.x + gf.width - f.x - f.width) <= 4) {
                    s.setWidth(gs.width());
                    right = std::max(right, gs.x());
                }
            }
            // Below every table (the window's buttons at its foot) also when beside one.
            bool underAll = true;
            for (const auto &g : growing) underAll = underAll && g->frame().y + g->frame().height <= f.y + 1;
            if (underAll) for (const auto &g : growing) below = std::max(below, given[g.get()].y() + given[g.get()].height());
            const bool rightHalf = f.x + f.width / 2 > width / 2;
            if (underAll && rightHalf) right = dw;
            s.moveLeft(right);
            s.moveTop(below);
        }
        setStretchOf(index, sub, s);
    }
    for (const auto &g : growing) setStretchOf(index, g, given[g.get()]);
}

}  // namespace

void stretchToFit(BindingIndex &index, const std::shared_ptr<View> &content, int dw, int dh) {
    if (!content) return;
    setStretchOf(index, content, QRect(0, 0, std::max(0, dw), std::max(0, dh)));
    if (dw <= 0 && dh <= 0) stretchInside(index, *content, 0, 0);
}

}  // namespace vdz::qt
