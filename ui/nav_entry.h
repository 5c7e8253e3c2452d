#pragma once
// A navigation entry of the sidebar: a frame with a 3-pixel marker strip at its left and the
// entry's text beside it. A press anywhere on it shows its page; the pointer entering and
// leaving it reports hovering. Assistive technology sees a button named by the page's label
// with a Press action that shows the page.

#include <QFrame>
#include <QLabel>
#include <functional>
#include <string_view>

#include "style/accessible.h"

namespace quintaro {

class FocusOverlay;

class NavEntry : public QFrame, public Pressable {
    Q_OBJECT

public:
    NavEntry(QWidget* parent, QString key, const QString& icon, QString label_text, std::function<void()> on_press,
             std::function<void(bool entering)> on_hover);

    const QString& key() const { return key_; }
    QLabel* label() const { return label_; }
    QWidget* strip() const { return strip_; }

    // Background of the frame and the label, text colour, and the strip's colour.
    void recolour(std::string_view bg, std::string_view fg, std::string_view strip_colour);
    void set_bold(bool bold);

    QString accessible_text() const override { return label_text_; }
    void press() override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString key_;
    QString label_text_;
    QWidget* strip_;
    QLabel* label_;
    FocusOverlay* focus_mark_ = nullptr;
    std::function<void()> on_press_;
    std::function<void(bool)> on_hover_;
};

}  // namespace quintaro
