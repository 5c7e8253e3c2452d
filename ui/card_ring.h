#pragma once
// The one-pixel outline of a section card. It is painted around the card's edge, outside its
// contents (the card keeps one pixel of contents margin for it), in a colour held by the card
// itself rather than by its palette, so that the fields inside keep their own rings.
//
// Usage: set_card_ring(card, ui::CARD_EDGE); a theme snapshot calls it again with `edge`.

#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

namespace quintaro {

void set_card_ring(QWidget* card, std::string_view colour);
// The card's ring colour as "#rrggbb", or nothing when it has none.
std::optional<std::string> card_ring(const QWidget* card);

// Sets the free space below `widget` in its parent's vertical layout to `pixels`.
void set_space_below(QWidget* widget, int pixels);

}  // namespace quintaro
