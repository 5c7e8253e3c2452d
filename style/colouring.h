#pragma once
// Giving plain widgets their colours through the palette, so that a later palette change
// (a theme snapshot) recolours them without touching style sheets.

#include <QWidget>
#include <string_view>

namespace quintaro {

// The widget fills its background with `colour` (Window role).
void fill_background(QWidget* widget, std::string_view colour);

// The widget's text in `colour` (WindowText and Text roles).
void set_text_colour(QWidget* widget, std::string_view colour);

}  // namespace quintaro
