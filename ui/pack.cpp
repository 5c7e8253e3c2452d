#include "ui/pack.h"

#include <QBoxLayout>
#include <QWidget>

namespace quintaro {

namespace {

constexpr const char* ROW_MARK = "quintaro_packed_row";

// A row made here ends with a stretch that keeps the packed widgets at the left.
QBoxLayout* packed_row(QWidget* parent) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->setProperty(ROW_MARK, true);
    return row;
}

}  // namespace

void pack_left(QWidget* parent, QWidget* widget, PadX pad) {
    QLayout* layout = parent->layout();
    if (layout == nullptr) layout = packed_row(parent);
    auto* box = qobject_cast<QBoxLayout*>(layout);
    const bool horizontal =
        box != nullptr && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
    if (!horizontal) {
        if (box != nullptr) box->addWidget(widget, 0, Qt::AlignLeft);
        else layout->addWidget(widget);
        return;
    }
    int at = box->property(ROW_MARK).toBool() ? box->count() - 1 : box->count();
    if (pad.left > 0) box->insertSpacing(at++, pad.left);
    box->insertWidget(at++, widget);
    if (pad.right > 0) box->insertSpacing(at, pad.right);
}

void add_padded(QBoxLayout* box, QWidget* widget, const QMargins& margins, int stretch, Qt::Alignment alignment) {
    auto* wrap = new QVBoxLayout;
    wrap->setContentsMargins(margins);
    wrap->setSpacing(0);
    wrap->addWidget(widget, 0, alignment);
    box->addLayout(wrap, stretch);
}

}  // namespace quintaro
