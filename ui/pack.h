#pragma once
// Placing widgets in rows and columns with free space around them.

#include <QMargins>
#include <Qt>

class QBoxLayout;
class QWidget;

namespace quintaro {

// Horizontal margins around a placed widget; one number gives both sides.
struct PadX {
    PadX(int both = 0) : left(both), right(both) {}  // NOLINT: one number means both sides
    PadX(int left_, int right_) : left(left_), right(right_) {}
    int left;
    int right;
};

// Adds `widget` to `parent`'s row, after the widgets placed there before and with free space
// to its right. A parent without a layout gets a horizontal one; in a vertical layout the
// widget keeps to the left edge.
void pack_left(QWidget* parent, QWidget* widget, PadX pad = {});

// Adds `widget` to `box` with free space around it (outside the widget, so it shows the
// parent's background).
void add_padded(QBoxLayout* box, QWidget* widget, const QMargins& margins, int stretch = 0,
                Qt::Alignment alignment = {});

}  // namespace quintaro
