#pragma once
// A tab's status line: one line whose width never follows its text, so that a new status
// never moves the row it sits in (the entries and buttons stay under the pointer). A text
// too long for the line is cut with "…"; the whole text is the tooltip and the accessible
// name, so it stays readable.
#include <QLabel>
#include <QString>

namespace quintaro {

class StatusLine : public QLabel {
    Q_OBJECT

public:
    // `width_text`: the text whose width the line asks for (the first status shown).
    StatusLine(QWidget* parent, const QString& width_text);

    void set_status(const QString& text);
    const QString& status() const { return full_; }
    // The text on screen, cut to the width the line has.
    QString shown_text() const;

    QSize sizeHint() const override;
    // Never narrower than the first text, which thus always shows whole.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString full_;
    QString width_text_;
};

}  // namespace quintaro
