#pragma once
// One view of the model and the Qt widget that renders it. The widget shows every change of
// the view at once (refresh); what the user does to the widget goes to the view through the
// same user entry points the scripted driver uses, never around them.
//
// Each toolkit kind has one Qt adapter (ViewBindings.cpp): the widget it is drawn with, its
// binding, and its actuator (`actuate`), which carries out a script's checked step with Qt
// input events on that widget, as a person would. A plug-in's subclass of a kind is drawn by
// the adapter of the nearest kind it derives from.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vdz::ui {
class Object;
class View;
struct UserAct;
}  // namespace vdz::ui

namespace vdz::qt {

class ViewBinding {
public:
    ViewBinding(std::shared_ptr<vdz::ui::View> view, QWidget *widget);
    virtual ~ViewBinding();
    ViewBinding(const ViewBinding &) = delete;
    ViewBinding &operator=(const ViewBinding &) = delete;

    // A key of the view (or of one of its parts: an item, a column, a tab) changed.
    virtual void refresh(const std::string &key);
    // Whether the change of the key means the widgets below must be made anew.
    virtual bool changesStructure(const std::string &key) const;
    // The text a user reads as this control's name; empty when it has none of its own.
    virtual std::string ownLabel() const { return {}; }
    // Does to the widget what a person does for the act (already checked against the model);
    // a kind without user actions fails the step.
    virtual void actuate(const vdz::ui::UserAct &act);

    QWidget *widget() const { return widget_; }
    const std::shared_ptr<vdz::ui::View> &view() const { return view_; }

    // Room the user's resize of the window gives this widget beyond its frame in the layout:
    // it moves by (dx, dy) and grows by (dw, dh).
    void setStretch(QRect stretch) {
        stretch_ = stretch;
        refresh("frame");
    }
    QRect stretch() const { return stretch_; }

    // The control's access key (Alt and it), a letter or digit of its text, or none (0).
    QChar accessKey() const { return accessKey_; }
    void setAccessKey(QChar key) {
        accessKey_ = key;
        refresh("accessKey");
    }

protected:
    // A model change being shown; the widget's signals it causes are not user input.
    bool showing_ = false;
    struct Showing {
        ViewBinding &b;
        bool was;
        explicit Showing(ViewBinding &binding) : b(binding), was(binding.showing_) { b.showing_ = true; }
        ~Showing() { b.showing_ = was; }
    };

    // The text with the access key marked as Qt shows it (and a literal "&" doubled): at the
    // start of a word where it can, as it was chosen.
    QString withAccessKey(const QString &text) const;

private:
    std::shared_ptr<vdz::ui::View> view_;
    QPointer<QWidget> widget_;
    QChar accessKey_;
    QRect stretch_{0, 0, 0, 0};
};

// The bindings of one window's widgets, found by the model object they show.
struct BindingIndex {
    std::vector<std::unique_ptr<ViewBinding>> owned;
    std::unordered_map<const vdz::ui::Object *, ViewBinding *> byObject;
    void add(std::unique_ptr<ViewBinding> binding, const vdz::ui::Object *object);
};

// Makes the widget of the view and of everything inside it, in layout order (which is the
// tab order), as children of `parent`.
QWidget *buildView(const std::shared_ptr<vdz::ui::View> &view, QWidget *parent, BindingIndex &index);

// Qt input as a person gives it. A check box or radio button is clicked on its box.
void clickWidget(QWidget *widget, QPoint at = {}, Qt::KeyboardModifiers modifiers = {});
// Lets Qt deliver what the last input caused (repaints, queued signals, deferred deletes).
void settleInput();

// Names each control by its label in the model (the accessible name) and ties the label to it.
void nameControlsByTheirLabels(BindingIndex &index);

// What a keyboard user needs of one window, after its widgets are made and named: an access
// key for each button and labelled control, unique in the window and found from its text in
// either language; a name for every table and search field a screen reader can say; Delete
// in a table presses the window's Delete or Remove button beside it; Home and End go to the
// first and last row; an empty table shows that it has the focus.
void prepareForKeyboard(BindingIndex &index);
// Gives a window's widgets the room of a resize: (dw, dh) more than the layout's size. Tables
// (with what holds them) take the room; what lies right of or below them moves along; a window
// without a table keeps the controls of its right and bottom halves at those edges.
void stretchToFit(BindingIndex &index, const std::shared_ptr<vdz::ui::View> &content, int dw, int dh);

// Chooses the window's access keys again after a text changed; answers whether one moved.
bool assignAccessKeys(BindingIndex &index);

}  // namespace vdz::qt
