#include "frontends/qt/QtFrontEnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <set>

#include "frontends/qt/ViewBinding.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/TabViewItem.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace vdz::qt {

using namespace vdz::ui;

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

// The windows' own layouts put Cancel to the left of the button that goes on; an alert's
// buttons take the same order on every desktop, so that one place means one answer.
class AffirmativeLastStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *data) const override {
        if (hint == SH_DialogButtonLayout) return QDialogButtonBox::GnomeLayout;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// A model window on screen. Escape and the title bar's close press the model's cancel button,
// as the model knows no other way to close a window; Return presses its default button (Qt's
// own, set from the model's role).
class WindowDialog : public QDialog {
public:
    explicit WindowDialog(QWidget *parent) : QDialog(parent) {}
    std::function<void()> painted;
    std::function<void()> cancel;
    std::function<void()> resized;

    void reject() override {
        if (cancel) cancel();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QDialog::resizeEvent(event);
        if (resized) resized();
    }
    void closeEvent(QCloseEvent *event) override {
        event->ignore();
        reject();
    }
    void paintEvent(QPaintEvent *event) override {
        QDialog::paintEvent(event);
        if (painted) {
            auto once = std::move(painted);
            painted = nullptr;
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, once);
        }
    }
};

// Where the sizes the user gave the windows are kept.
QString sizesFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vuruzodoz/window-sizes.json";
}

QJsonObject readSizes() {
    QFile f(sizesFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

std::optional<QSize> rememberedSize(const std::string &name) {
    QJsonArray a = readSizes().value(QString::fromStdString(name)).toArray();
    if (a.size() != 2 || a[0].toInt() <= 0 || a[1].toInt() <= 0) return std::nullopt;
    return QSize(a[0].toInt(), a[1].toInt());
}

void rememberSize(const std::string &name, QSize size) {
    QJsonObject sizes = readSizes();
    sizes[QString::fromStdString(name)] = QJsonArray{size.width(), size.height()};
    QDir().mkpath(QFileInfo(sizesFile()).absolutePath());
    // Written whole under another name and renamed, so that a reader never sees half of it.
    QFile f(sizesFile() + ".new");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(QJsonDocument(sizes).toJson(QJsonDocument::Compact));
    f.close();
    std::error_code ignored;
    std::filesystem::rename(f.fileName().toStdString(), sizesFile().toStdString(), ignored);
}

}  // namespace

struct QtFrontEnd::Shown {
    std::weak_ptr<Window> model;
    const Window *address = nullptr;
    QPointer<WindowDialog> dialog;
    QPointer<QWidget> content;
    std::unique_ptr<BindingIndex> index;
    bool screenshotPending = false;
    std::string name;
    QSize base;  // the layout's size: the least the window takes
};

QtFrontEnd::QtFrontEnd() {
    addModelListener(this);
    for (const auto &w : Application::shared().windows()) windowDidOpen(*w);
}

QtFrontEnd::~QtFrontEnd() {
    removeModelListener(this);
    for (auto &s : shown_)
        if (s->dialog) delete s->dialog;
    if (alertBox_) delete alertBox_;
    if (fileDialog_) delete fileDialog_;
}

QtFrontEnd::Shown *QtFrontEnd::shownFor(const Window &window) const {
    for (const auto &s : shown_)
        if (s->address == &window && !s->model.expired()) return s.get();
    return nullptr;
}

QDialog *QtFrontEnd::dialogFor(const Window &window) const {
    auto *s = shownFor(window);
    return s ? s->dialog.data() : nullptr;
}

ViewBinding *QtFrontEnd::bindingFor(const Object &object) const {
    for (const auto &s : shown_) {
        if (s->model.expired() || !s->dialog || !s->index) continue;
        if (auto it = s->index->byObject.find(&object); it != s->index->byObject.end()) return it->second;
    }
    return nullptr;
}

QWidget *QtFrontEnd::modalParent() const {
    // The innermost running window: an alert or chooser just begun sits on top of it.
    const auto &sessions = Application::shared().modalSessions();
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        if (!(*it)->isStopped() && (*it)->window())
            if (QDialog *d = dialogFor(*(*it)->window())) return d;
    return nullptr;
}

QMessageBox *QtFrontEnd::alertBox() const { return alertBox_; }

QFileDialog *QtFrontEnd::fileDialog() const { return fileDialog_; }

QWidget *QtFrontEnd::topWidget() const {
    auto session = Application::shared().currentModalSession();
    if (session && session->kind() == ModalSession::Kind::Alert) return alertBox_;
    if (session && session->kind() == ModalSession::Kind::OpenPanel) return fileDialog_;
    if (session && session->window()) return dialogFor(*session->window());
    return nullptr;
}

void QtFrontEnd::buildContent(Shown &s) {
    auto window = s.model.lock();
    if (!window) return;
    if (s.content) s.content->deleteLater();
    s.index = std::make_unique<BindingIndex>();
    if (auto view = window->contentView()) {
        s.content = buildView(view, s.dialog, *s.index);
        s.content->move(0, 0);
        nameControlsByTheirLabels(*s.index);
        prepareForKeyboard(*s.index);
        fitToSize(s);
    }
}

void QtFrontEnd::fitToSize(Shown &s) {
    auto window = s.model.lock();
    if (!window || !s.dialog || !s.index || !s.content || !s.base.isValid()) return;
    stretchToFit(*s.index, window->contentView(), s.dialog->width() - s.base.width(), s.dialog->height() - s.base.height());
}

void QtFrontEnd::windowDidOpen(Window &window) {
    if (shownFor(window)) return;
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(), [](const auto &s) { return s->model.expired() || !s->dialog; }),
                 shown_.end());
    auto s = std::make_unique<Shown>();
    s->model = std::static_pointer_cast<Window>(window.shared_from_this());
    s->address = &window;
    QWidget *parent = modalParent();
    s->dialog = new WindowDialog(parent);
    if (!window.identifier().empty()) s->dialog->setObjectName(qs(window.identifier()));
    s->dialog->setWindowTitle(qs(window.title()));
    s->dialog->setAccessibleName(qs(window.title()));
    // Over another window it blocks only that one, as a sheet would.
    if (parent) s->dialog->setWindowModality(Qt::WindowModal);
    std::weak_ptr<Window> weak = s->model;
    s->dialog->cancel = [this, weak] {
        auto model = weak.lock();
        auto button = model ? model->buttonWithRole(ButtonRole::Cancel) : nullptr;
        ViewBinding *binding = button ? bindingFor(*button) : nullptr;
        if (auto *widget = binding ? qobject_cast<QAbstractButton *>(binding->widget()) : nullptr) widget->click();
    };
    buildContent(*s);
    QSize size(static_cast<int>(window.frame().width), static_cast<int>(window.frame().height));
    if (auto view = window.contentView(); view && (size.width() <= 0 || size.height() <= 0))
        size = QSize(static_cast<int>(view->frame().width), static_cast<int>(view->frame().height));
    // The layout's size is the least; the user may make the window larger, and it opens at
    // the size last given to it.
    s->base = size;
    s->name = !window.identifier().empty() ? window.identifier() : window.title();
    s->dialog->setMinimumSize(size);
    QSize opening = size;
    if (remembersSizes_ && !window.identifier().empty())
        if (auto kept = rememberedSize(window.identifier())) opening = kept->expandedTo(size);
    s->dialog->resize(opening);
    Shown *shown = s.get();
    s->dialog->resized = [this, shown] { fitToSize(*shown); };
    fitToSize(*s);
    if (screenshotDir_) {
        s->screenshotPending = true;
        Shown *raw = s.get();
        s->dialog->painted = [this, raw] { shoot(*raw, {}); };
    }
    s->dialog->show();
    s->dialog->raise();
    s->dialog->activateWindow();
    shown_.push_back(std::move(s));
}

void QtFrontEnd::windowDidClose(Window &window) {
    auto it = std::find_if(shown_.begin(), shown_.end(), [&](const auto &s) { return s->address == &window; });
    if (it == shown_.end()) return;
    // Its last look, before it goes (a window the last step closes shows what it held).
    if (screenshotDir_ && (*it)->dialog) shoot(**it, "closing");
    if (remembersSizes_ && (*it)->dialog && !window.identifier().empty() && (*it)->dialog->size() != (*it)->base)
        rememberSize(window.identifier(), (*it)->dialog->size());
    if ((*it)->dialog) (*it)->dialog->resized = nullptr;
    // The dialog may be inside one of its own button's signals right now.
    if ((*it)->dialog) {
        (*it)->dialog->hide();
        (*it)->dialog->deleteLater();
    }
    // The bindings go with the dialog; their widgets are its children.
    auto keep = std::move(*it);
    shown_.erase(it);
    if (keep->dialog) {
        BindingIndex *index = keep->index.release();
        QObject::connect(keep->dialog, &QObject::destroyed, [index] { delete index; });
    }
}

void QtFrontEnd::modalSessionDidBegin(ModalSession &session) {
    if (session.kind() == ModalSession::Kind::Alert) {
        auto alert = session.alert();
        QWidget *parent = modalParent();
        auto *box = new QMessageBox(parent);
        box->setObjectName("alert");
        const auto &titles = alert->buttonTitles();
        const int64_t escape = alert->cancelButtonIndex();
        const bool question = titles.size() > 1;
        box->setIcon(question ? QMessageBox::Question
                     : alert->alertStyle() == AlertStyle::Informational ? QMessageBox::Information
                                                                        : QMessageBox::Warning);
        box->setText(qs(alert->messageText()));
        box->setInformativeText(qs(alert->informativeText()));
        // The title bar names the dialog the alert belongs to; the message is the box's text,
        // which a window manager would only cut short up there.
        box->setWindowTitle(parent ? parent->windowTitle() : QApplication::applicationDisplayName());
        box->setAccessibleName(qs(alert->messageText()));
        if (parent) box->setWindowModality(Qt::WindowModal);
        for (size_t i = 0; i < titles.size(); ++i) {
            QPushButton *b = box->addButton(qs(titles[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
            b->setObjectName(QString("alertButton%1").arg(i));
            b->setProperty("alertIndex", static_cast<uint>(i));
            if (i == 0) box->setDefaultButton(b);
            if (static_cast<int64_t>(i) == escape) box->setEscapeButton(b);
        }
        if (auto *buttons = box->findChild<QDialogButtonBox *>()) {
            auto *order = new AffirmativeLastStyle();
            order->setParent(buttons);
            buttons->setStyle(order);
        }
        // Every way the box ends answers the alert: the button pressed, or, when its window's
        // close button (or the window manager's key) closed it, what its cancel button or its
        // only button answers, so that the dialog below never waits for an alert nobody sees.
        std::weak_ptr<Alert> weak = alert;
        QObject::connect(box, &QDialog::finished, box, [weak, escape, box] {
            auto a = weak.lock();
            if (!a || !a->isRunning()) return;
            QAbstractButton *clicked = box->clickedButton();
            if (clicked) a->pressButtonAtIndex(clicked->property("alertIndex").toUInt());
            else if (escape >= 0) a->pressButtonAtIndex(static_cast<size_t>(escape));
        });
        alertBox_ = box;
        box->open();
    } else if (session.kind() == ModalSession::Kind::OpenPanel) {
        auto panel = session.openPanel();
        auto *dialog = new QFileDialog(modalParent(), qs(panel->title()), qs(panel->directoryURL()));
        dialog->setObjectName("fileChooser");
        // Qt's own dialog: the same on every desktop, and it can be driven by a script.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        if (panel->canChooseDirectories() && !panel->canChooseFiles()) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog->setFileMode(panel->allowsMultipleSelection() ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        if (dialog->parentWidget()) dialog->setWindowModality(Qt::WindowModal);
        std::weak_ptr<OpenPanel> weak = panel;
        QFileDialog *raw = dialog;
        QObject::connect(dialog, &QDialog::finished, dialog, [weak, raw](int result) {
            auto p = weak.lock();
            if (!p || !p->isRunning()) return;
            if (result == QDialog::Accepted) {
                std::vector<std::string> paths;
                for (const auto &f : raw->selectedFiles()) paths.push_back(f.toStdString());
                std::string why;
                if (p->chooseURLs(paths, &why)) return;
                // The chooser refused these; the user tries again.
                QMessageBox::warning(raw->parentWidget(), QString(), qs(why));
                raw->open();
                return;
            }
            p->cancel();
        });
        fileDialog_ = dialog;
        dialog->open();
    }
}

void QtFrontEnd::modalSessionDidEnd(ModalSession &session) {
    if (session.kind() == ModalSession::Kind::Alert && alertBox_) {
        alertBox_->hide();
        alertBox_->deleteLater();
        alertBox_ = nullptr;
    } else if (session.kind() == ModalSession::Kind::OpenPanel && fileDialog_) {
        fileDialog_->hide();
        fileDialog_->deleteLater();
        fileDialog_ = nullptr;
    }
}

void QtFrontEnd::objectDidChangeValueForKey(Object &object, const std::string &key) {
    for (auto &s : shown_) {
        if (!s->dialog) continue;
        if (s->address == &object) {
            auto window = s->model.lock();
            if (!window) continue;
            if (key == "title") {
                s->dialog->setWindowTitle(qs(window->title()));
                s->dialog->setAccessibleName(qs(window->title()));
            } else if (key == "contentView") {
                buildContent(*s);
            } else if (key == "frame" && window->frame().width > 0 && window->frame().height > 0) {
                QSize size(static_cast<int>(window->frame().width), static_cast<int>(window->frame().height));
                s->base = size;
                s->dialog->setMinimumSize(size);
                s->dialog->resize(s->dialog->size().expandedTo(size));
                fitToSize(*s);
            }
            return;
        }
        if (!s->index) continue;
        auto it = s->index->byObject.find(&object);
        if (it == s->index->byObject.end()) continue;
        ViewBinding *b = it->second;
        if (b->changesStructure(key)) {
            // Rare (views added or removed): the window's widgets are made anew.
            buildContent(*s);
            if (s->content) s->content->show();
        } else {
            b->refresh(key);
            // A title that changed may take another access key, and free or need one.
            if (key == "title" || key == "stringValue") assignAccessKeys(*s->index);
        }
        return;
    }
}

std::filesystem::path QtFrontEnd::screenshotPath(const std::string &name, const std::string &suffix) {
    std::string safe;
    for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    std::string number = std::to_string(++screenshotCount_);
    if (number.size() < 2) number = "0" + number;
    return *screenshotDir_ / (number + "-" + safe + (suffix.empty() ? "" : "-" + suffix) + ".png");
}

std::filesystem::path QtFrontEnd::shoot(Shown &s, const std::string &suffix) {
    if (!screenshotDir_ || !s.dialog) return {};
    s.screenshotPending = false;
    std::filesystem::create_directories(*screenshotDir_);
    QPixmap picture;
    // On a real screen the picture is what the screen shows; elsewhere the widget paints it.
    QWindow *handle = s.dialog->windowHandle();
    if (QGuiApplication::platformName() == "xcb" && handle && handle->isExposed() && s.dialog->screen())
        picture = s.dialog->screen()->grabWindow(s.dialog->winId());
    if (picture.isNull()) picture = s.dialog->grab();
    auto path = screenshotPath(s.name, suffix);
    picture.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

std::vector<std::filesystem::path> QtFrontEnd::saveScreenshots(const std::string &suffix) {
    std::vector<std::filesystem::path> written;
    if (!screenshotDir_) return written;
    for (auto &s : shown_) {
        if (!s->dialog || !s->dialog->isVisible()) continue;
        written.push_back(shoot(*s, suffix));
    }
    return written;
}

bool QtFrontEnd::screenshotsPending() const {
    for (const auto &s : shown_)
        if (s->screenshotPending && s->dialog && s->dialog->isVisible()) return true;
    return false;
}

void QtFrontEnd::takePendingScreenshots() {
    for (auto &s : shown_)
        if (s->screenshotPending && s->dialog && s->dialog->isVisible()) {
            s->dialog->painted = nullptr;
            shoot(*s, {});
        }
}

}  // namespace vdz::qt
