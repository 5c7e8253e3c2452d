#pragma once
// The titles of a notebook's tabs in as many rows as the width needs, so that every title shows
// at any window width: Qt's tab bar keeps one row and hides what does not fit behind scroll
// arrows. The notebook's own tab bar is hidden; the notebook still holds the pages, their titles
// and the current page, and the strip follows it. Each tab is drawn by the application style,
// in the notebook's palette, as Qt's tab bar would draw it.
//
// Keyboard: the current tab is the strip's one Tab stop; Left and Right choose the previous or
// next tab, Home and End the first or last, and Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Page Up and
// Ctrl+Page Down work as on the notebook. Assistive technology sees each tab as a page tab
// named by its title, with a Press action that shows its page.
//
// Usage (the tabs already added to the notebook; made before the notebook joins the window,
// the strip comes before the pages in the focus chain):
//   auto* strip = new NotebookTabs(notebook, card);
//   column->addWidget(strip);
//   column->addWidget(notebook);

#include <QPointer>
#include <QTabWidget>
#include <QWidget>
#include <vector>

#include "style/accessible.h"

namespace quintaro {

class NotebookTabs;

// One tab of the strip.
class NotebookTab : public QWidget, public Pressable {
    Q_OBJECT

public:
    NotebookTab(NotebookTabs* strip, int index, const QString& text);

    const QString& text() const { return text_; }
    bool current() const;

    QSize sizeHint() const override;
    QString accessible_text() const override { return text_; }
    QAccessible::Role accessible_role() const override { return QAccessible::PageTab; }
    void accessible_state(QAccessible::State& state) const override;
    void press() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    NotebookTabs* strip_;
    int index_;
    QString text_;
    bool hover_ = false;
};

class NotebookTabs : public QWidget {
    Q_OBJECT

public:
    // Takes the place of `notebook`'s tab bar, which it hides, with one tab per page it holds.
    NotebookTabs(QTabWidget* notebook, QWidget* parent);

    QTabWidget* notebook() const { return notebook_; }
    int count() const { return static_cast<int>(tabs_.size()); }
    NotebookTab* tab(int index) const { return tabs_.at(static_cast<std::size_t>(index)); }
    // The number of rows the tabs take at the strip's width.
    int rows() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Shows page `index` and, when a tab of the strip has keyboard focus, moves it there.
    void choose(int index);
    // The keys of the strip and of the notebook; false for any other key.
    bool handle_key(int from, const QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QRect> layout_for(int width) const;
    void place();
    void follow_current();

    QPointer<QTabWidget> notebook_;
    std::vector<NotebookTab*> tabs_;
    int shown_ = -1;  // the chosen tab as last announced
};

}  // namespace quintaro
