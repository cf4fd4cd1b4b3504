#pragma once
// The registered names of the toolkit's classes. A view is "exactly" one of these kinds when
// its className() equals the name; a subclass reports its own name and so is none of them.
namespace vdz::ui {

inline constexpr const char *kObjectClassName = "Object";
inline constexpr const char *kViewClassName = "View";
inline constexpr const char *kBoxClassName = "Box";
inline constexpr const char *kScrollViewClassName = "ScrollView";
inline constexpr const char *kControlClassName = "Control";
inline constexpr const char *kButtonClassName = "Button";
inline constexpr const char *kPopUpButtonClassName = "PopUpButton";
inline constexpr const char *kMenuItemClassName = "MenuItem";
inline constexpr const char *kTextFieldClassName = "TextField";
inline constexpr const char *kSecureTextFieldClassName = "SecureTextField";
inline constexpr const char *kSearchFieldClassName = "SearchField";
inline constexpr const char *kTableViewClassName = "TableView";
inline constexpr const char *kTableColumnClassName = "TableColumn";
inline constexpr const char *kTabViewClassName = "TabView";
inline constexpr const char *kTabViewItemClassName = "TabViewItem";
inline constexpr const char *kDatePickerClassName = "DatePicker";
inline constexpr const char *kWindowClassName = "Window";
inline constexpr const char *kPanelClassName = "Panel";
inline constexpr const char *kAlertClassName = "Alert";
inline constexpr const char *kOpenPanelClassName = "OpenPanel";
inline constexpr const char *kArrayControllerClassName = "ArrayController";
inline constexpr const char *kDictionaryClassName = "Dictionary";

}  // namespace vdz::ui
