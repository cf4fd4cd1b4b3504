#pragma once
// What a front end (a renderer, the transcript) follows of the model: windows shown and
// hidden, modal runs, alerts and the file chooser, and every change of a view, window or
// their parts. A secure field's text is part of the model; a listener never shows it.
#include <string>
#include <vector>

namespace vdz::ui {

class Object;
class Window;
class Alert;
class OpenPanel;
class ModalSession;

class ModelListener {
public:
    virtual ~ModelListener() = default;
    virtual void windowDidOpen(Window &) {}
    virtual void windowDidClose(Window &) {}
    virtual void modalSessionDidBegin(ModalSession &) {}
    virtual void modalSessionDidEnd(ModalSession &) {}
    virtual void alertDidShow(Alert &) {}
    virtual void alertDidAnswer(Alert &, const std::string & /*button*/) {}
    virtual void openPanelDidShow(OpenPanel &) {}
    // The chosen paths; none when cancelled.
    virtual void openPanelDidAnswer(OpenPanel &, bool /*chose*/, const std::vector<std::string> & /*paths*/) {}
    // A key of a view, window, menu item, column or tab changed.
    virtual void objectDidChangeValueForKey(Object &, const std::string & /*key*/) {}
};

// Main thread. Listeners are called in the order they were added; they are not owned.
void addModelListener(ModelListener *listener);
void removeModelListener(ModelListener *listener);

}  // namespace vdz::ui
