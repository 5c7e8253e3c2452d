#pragma once
// The arithmetic of the gradient painters, kept free of drawing so that it can be tested
// without a screen: which colour each pixel column (or row) gets and how far a rounded
// plate's column is cut back at the corners.

#include <string>
#include <vector>

#include "style/kit_colours.h"

namespace quintaro {

// Colour of column `x` of `width` columns along an evenly spread ramp (at least one colour;
// a single colour is flat).
std::string ramp_colour(const Ramp& ramp, int x, int width);

// One colour per column, 0 .. width - 1.
std::vector<std::string> ramp_columns(const Ramp& ramp, int width);

// One colour per row of a vertical band from `top` to `bottom`, 0 .. height - 1.
std::vector<std::string> band_rows(const std::string& top, const std::string& bottom, int height);

struct PlateState {
    bool hover = false;
    bool pressed = false;
    bool enabled = true;
};

// A column of the gradient button's plate: drawn in `colour` from y = top down to, but not
// including, y = height - top.
struct PlateColumn {
    std::string colour;
    int top = 0;

    bool operator==(const PlateColumn&) const = default;
};

// The plate's colour shift: lighter under the pointer, darker while pressed (pressing wins),
// none when disabled.
double plate_shift(PlateState state);

// Every column of a plate `width` x `height` with corner `radius` (both sizes taken as at
// least 1).
std::vector<PlateColumn> plate_columns(const Ramp& ramp, int width, int height, int radius, PlateState state);

// Text colour of a plate's label.
std::string plate_text_colour(const std::string& fg, bool enabled);

}  // namespace quintaro
