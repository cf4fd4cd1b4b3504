// The toolkit's own classes in the registry. Each kind describes itself in its own file (its
// properties with their layout names, its layout attributes, user actions and roles); this is
// only the order they are registered in, a superclass before its subclasses.
#include "platform/ui/Alert.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/Panel.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/SecureTextField.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TabViewItem.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

void registerToolkitClasses(ClassRegistry &r) {
    r.define<Object>(kObjectClassName);
    View::describeKind(r);
    Box::describeKind(r);
    ScrollView::describeKind(r);
    Control::describeKind(r);
    Button::describeKind(r);
    PopUpButton::describeKind(r);
    MenuItem::describeKind(r);
    TextField::describeKind(r);
    SecureTextField::describeKind(r);
    SearchField::describeKind(r);
    TableColumn::describeKind(r);
    TableView::describeKind(r);
    TabViewItem::describeKind(r);
    TabView::describeKind(r);
    DatePicker::describeKind(r);
    Window::describeKind(r);
    Panel::describeKind(r);
    Alert::describeKind(r);
    OpenPanel::describeKind(r);
    ArrayController::describeKind(r);
    r.define<Dictionary>(kDictionaryClassName);
}

}  // namespace vdz::ui
