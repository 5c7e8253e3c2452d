#pragma once
// A label that runs a command when clicked (a press and release on it), with the hand
// cursor; assistive technology sees a button named by its text with a Press action.

#include <QLabel>

#include "style/accessible.h"
#include "style/button.h"

namespace quintaro {

class ClickableLabel : public QLabel, public Pressable {
    Q_OBJECT

public:
    ClickableLabel(QWidget* parent, const QString& text, Command command);

    QString accessible_text() const override { return text(); }
    void press() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Command command_;
    bool pressed_ = false;
};

}  // namespace quintaro
