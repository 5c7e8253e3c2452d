#pragma once
// Assistive-technology access for the self-drawn controls (kit buttons, gradient buttons,
// hover buttons, navigation entries, clickable rows).
//
// Usage: derive the widget from Pressable as well as from its Qt class, implement the two
// functions, and call install_accessibility() once before the widget is queried (the kit's
// own buttons call it in their constructors). The widget then reports the Button role (or the
// one it names), its visible text as name and a Press action that runs the same command as a
// click.
//
// A label subclass must not pass its text to the QLabel constructor: QLabel announces the
// new text while the object is still only a QLabel, which makes Qt create and cache the
// plain label interface before the factory can recognise the Pressable. Set the text in
// the constructor's body instead.

#include <QAccessibleWidget>
#include <QString>

namespace quintaro {

class Pressable {
public:
    virtual ~Pressable() = default;
    // The text the user sees on the control.
    virtual QString accessible_text() const = 0;
    // What a click does; does nothing while the control is disabled.
    virtual void press() = 0;
    // What assistive technology calls the control, and what it says of its state.
    virtual QAccessible::Role accessible_role() const { return QAccessible::Button; }
    virtual void accessible_state(QAccessible::State&) const {}
};

class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QWidget* widget, Pressable* pressable);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action_name) override;
    QStringList keyBindingsForAction(const QString& action_name) const override;

private:
    Pressable* pressable_;
};

// A top-level widget with this property set to true is reported as the program's main
// window (role Window, named by its title). Set it before the window is first queried.
inline constexpr const char* MAIN_WINDOW_PROPERTY = "quintaro_main_window";

// Registers the factory with Qt; calling it again does nothing.
void install_accessibility();

// Tells assistive technology that a Pressable's visible text changed.
void announce_name_change(QWidget* widget);

}  // namespace quintaro
