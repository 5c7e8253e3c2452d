#include "style/accessible.h"

#include <QAccessible>
#include <QWidget>

namespace quintaro {

PressableAccessible::PressableAccessible(QWidget* widget, Pressable* pressable)
    : QAccessibleWidget(widget, QAccessible::Button), pressable_(pressable) {}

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
        if (widget()->isEnabled()) pressable_->press();
        return;
    }
    QAccessibleWidget::doAction(action_name);
}

QStringList PressableAccessible::keyBindingsForAction(const QString&) const {
    return {};  // only the pointer and assistive technology activate these controls
}

namespace {

QAccessibleInterface* pressable_factory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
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
