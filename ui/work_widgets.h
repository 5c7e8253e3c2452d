#pragma once
// Building blocks of the work pages (platforms, media, publish, activity), made in the dark
// colours that the pages are built with; a theme snapshot recolours the registered ones.

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <string_view>

#include "style/kit_colours.h"
#include "ui/themes.h"

class QAbstractScrollArea;
class QWidget;

namespace quintaro::work {

// A frame filled with `bg`, without border.
QFrame* frame(QWidget* parent, std::string_view bg = ui::CARD);

// A label in `font` and `fg` on `bg`, its text at the left.
QLabel* label(QWidget* parent, const QString& text, const FontSpec& font, std::string_view fg,
              std::string_view bg = ui::CARD);

// A word-wrapped label no wider than `max_width`, whose height is always that of its text
// wrapped at the width it really gets (a layout may ask for a wider one than it can have).
class CappedWrapLabel : public QLabel {
public:
    CappedWrapLabel(QWidget* parent, int max_width);
    int heightForWidth(int width) const override;
};

// A column or row layout on `widget` with `margins` and no spacing.
QVBoxLayout* column(QWidget* widget, const QMargins& margins = {});
QHBoxLayout* row(QWidget* widget, const QMargins& margins = {});

// A card of the page: a CARD frame across the page with 10 pixels below it. `stretch` lets it
// take the height left over.
QFrame* card(QWidget* page, int stretch = 0);

// Pixels for `chars` characters of `font` (the width of "0", as text fields count).
int chars_wide(const QFont& font, int chars);

// Makes a list or text box `lines` lines of its font high, frame included.
void set_lines_high(QAbstractScrollArea* area, int lines, int extra = 0);

}  // namespace quintaro::work
