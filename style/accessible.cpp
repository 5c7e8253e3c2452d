#include "style/accessible.h"

#include <QAccessible>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace quintaro {

PressableAccessible::PressableAccessible(QWidget* widget, Pressable* pressable)
    : QAccessibleWidget(widget, pressable->accessible_role()), pressable_(pressable) {}

QAccessible::State PressableAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    pressable_->accessible_state(state);
    return state;
}

QString PressableAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name) {
        const QString explicit_name = widget()->accessibleName();
        return explicit_name.isEmpty() ? pressable_->accessible_text() : explicit_name;
    }
    return QAccessibleWidget::text(kind);
}

QStringList PressableAccessible::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled()) names.prepend(pressAction());
    return names;
}

void PressableAccessible::doAction(const QString& action_name) {
    if (action_name == pressAction()) {
        // The caller (a screen reader) must get its answer at once, even when the command
        // opens a modal dialog: run it on the next turn of the event loop.
        QPointer<QWidget> target = widget();
        Pressable* pressable = pressable_;
        QMetaObject::invokeMethod(
            target,
            [target, pressable] {
                if (target && target->isEnabled()) pressable->press();
            },
            Qt::QueuedConnection);
        return;
    }
    QAccessibleWidget::doAction(action_name);
}

QStringList PressableAccessible::keyBindingsForAction(const QString&) const {
    return {};  // only the pointer and assistive technology activate these controls
}

namespace {

// The program's main window: a frame named by its title, as every desktop window is.
class MainWindowAccessible : public QAccessibleWidget {
public:
    explicit MainWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return widget()->windowTitle();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* pressable_factory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    if (object->property(MAIN_WINDOW_PROPERTY).toBool()) {
        return new MainWindowAccessible(static_cast<QWidget*>(object));
    }
    auto* pressable = dynamic_cast<Pressable*>(object);
    if (pressable == nullptr) return nullptr;
    return new PressableAccessible(static_cast<QWidget*>(object), pressable);
}

}  // namespace

void install_accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(pressable_factory);
        return true;
    }();
    (void)installed;
}

void announce_name_change(QWidget* widget) {
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace quintaro
