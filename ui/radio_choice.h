#pragma once
// A choice held by a group of radio buttons: each button stands for one value, and the
// button whose value is the current one is checked. A value no button stands for leaves all
// of them unchecked.
//
// Usage:
//     content_mode = new RadioChoice(this, "post");
//     content_mode->add(group, "Post (image / normal video)", "post");
//     connect(content_mode, &RadioChoice::changed, this, [this] { _refresh_stats(); });

#include <QButtonGroup>
#include <QObject>
#include <QPointer>
#include <QRadioButton>
#include <QString>
#include <utility>
#include <vector>

namespace quintaro {

class RadioChoice : public QObject {
    Q_OBJECT

public:
    RadioChoice(QObject* parent, QString initial);

    // A new radio button in `parent` standing for `value`; the caller places it.
    QRadioButton* add(QWidget* parent, const QString& text, const QString& value);

    const QString& value() const { return value_; }
    std::string value_std() const { return value_.toStdString(); }
    void set_value(const QString& value);
    QRadioButton* button_for(const QString& value) const;

signals:
    // The value changed, by the user or by set_value.
    void changed(const QString& value);

private:
    void show_value();

    QString value_;
    QButtonGroup group_;
    std::vector<std::pair<QPointer<QRadioButton>, QString>> buttons_;
};

}  // namespace quintaro
