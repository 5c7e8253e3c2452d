#pragma once
// Giving plain widgets their colours through the palette, so that a later palette change
// (a theme snapshot) recolours them without touching style sheets.

#include <QPalette>
#include <QWidget>
#include <span>
#include <string_view>

namespace quintaro {

// The widget fills its background with `colour` (Window role).
void fill_background(QWidget* widget, std::string_view colour);

// The widget's text in `colour` (WindowText and Text roles).
void set_text_colour(QWidget* widget, std::string_view colour);

// The widget gives up the colours it holds in `roles`, in every colour group, and shows its
// parent's from then on: a palette set on an ancestor recolours it.
void follow_parent(QWidget* widget, std::span<const QPalette::ColorRole> roles);

}  // namespace quintaro
