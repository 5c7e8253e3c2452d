#pragma once
// One scrollable page of the main window: a scrolling area over the page's content and a
// themed scrollbar at its right (4 pixels from the edge, 6 from the top and bottom).
//
// The wheel scrolls one unit (a tenth of the visible height) per event, and only over the
// page's own background and its scrollbar: over a card, a field or any other widget inside
// the content it does nothing. When the content shrinks (or the view grows) so that the old
// position would lie past the end, the page returns to the top rather than to its end.

#include <QPointer>
#include <QWidget>

#include "style/kit_colours.h"

class QScrollArea;
class QScrollBar;

namespace quintaro {

// Whether a view scrolled `offset` pixels down must go back to the top once its content is
// `content_height` high and the view `visible_height` high.
bool should_scroll_back(int offset, int content_height, int visible_height);

// Units to scroll for a wheel turn: 1 (down) for a negative delta, -1 (up) for a positive
// one, 0 for a turn without vertical part.
int wheel_units(int vertical_delta);

class ScrollPage : public QWidget {
    Q_OBJECT

public:
    // Holder, canvas and content in `pal`'s root colour.
    ScrollPage(QWidget* parent, const ThemeColours& pal);

    QScrollArea* canvas() const { return canvas_; }
    // The page builders' frame; its QVBoxLayout keeps what is added at the top.
    QWidget* content() const { return content_; }
    QScrollBar* scrollbar() const { return bar_; }

    // Pixels scrolled from the top.
    int offset() const;
    void scroll_units(int units);
    // Brings the layout up to date, then applies the scroll-back rule. (The content's width
    // follows the view by itself.)
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync_scrollbar();
    void range_changed(int maximum);
    bool wheel_over_background(QObject* watched, const QPoint& global_position) const;

    QScrollArea* canvas_;
    QWidget* content_;
    QScrollBar* bar_;
};

}  // namespace quintaro
