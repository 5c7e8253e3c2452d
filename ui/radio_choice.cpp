#include "ui/radio_choice.h"

#include <QSignalBlocker>

namespace quintaro {

RadioChoice::RadioChoice(QObject* parent, QString initial) : QObject(parent), value_(std::move(initial)) {
    group_.setExclusive(true);
}

QRadioButton* RadioChoice::add(QWidget* parent, const QString& text, const QString& value) {
    auto* button = new QRadioButton(text, parent);
    group_.addButton(button);
    buttons_.emplace_back(button, value);
    show_value();
    connect(button, &QRadioButton::toggled, this, [this, value](bool on) {
        if (on && value != value_) {
            value_ = value;
            emit changed(value_);
        }
    });
    return button;
}

void RadioChoice::set_value(const QString& value) {
    if (value == value_) return;
    value_ = value;
    show_value();
    emit changed(value_);
}

QRadioButton* RadioChoice::button_for(const QString& value) const {
    for (const auto& [button, stands_for] : buttons_) {
        if (button && stands_for == value) return button;
    }
    return nullptr;
}

// An exclusive group cannot uncheck its last button, so it lets go while it does.
void RadioChoice::show_value() {
    group_.setExclusive(false);
    for (const auto& [button, stands_for] : buttons_) {
        if (!button) continue;
        const QSignalBlocker quiet(button);
        button->setChecked(stands_for == value_);
    }
    group_.setExclusive(true);
}

}  // namespace quintaro
