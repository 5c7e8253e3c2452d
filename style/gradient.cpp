#include "style/gradient.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quintaro {

namespace {

constexpr double HOVER_SHIFT = 0.14;
constexpr double PRESS_SHIFT = -0.1;
constexpr const char* DISABLED_TINT = "#64748b";
constexpr double DISABLED_BLEND = 0.6;
constexpr const char* DISABLED_TEXT = "#e2e8f0";

// Distance the plate's outline lies below the top edge at a column `d` pixels inside the
// corner's straight edge: the circle of radius r drawn back from that edge.
double corner_inset(int r, int d) {
    return r - std::sqrt(std::max(0.0, static_cast<double>(r) * r - static_cast<double>(d) * d));
}

}  // namespace

std::string ramp_colour(const Ramp& ramp, int x, int width) {
    const int n = static_cast<int>(ramp.size());
    if (n == 0) throw std::invalid_argument("a colour ramp needs at least one colour");
    if (n == 1) return mix(ramp[0], ramp[0], 0.0);
    const double pos = static_cast<double>(x) / std::max(1, width - 1) * (n - 1);
    const int i = std::clamp(static_cast<int>(pos), 0, n - 2);
    return mix(ramp[static_cast<std::size_t>(i)], ramp[static_cast<std::size_t>(i) + 1], pos - i);
}

std::vector<std::string> ramp_columns(const Ramp& ramp, int width) {
    std::vector<std::string> columns;
    if (ramp.empty()) return columns;
    columns.reserve(static_cast<std::size_t>(std::max(0, width)));
    for (int x = 0; x < width; ++x) columns.push_back(ramp_colour(ramp, x, width));
    return columns;
}

std::vector<std::string> band_rows(const std::string& top, const std::string& bottom, int height) {
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(std::max(0, height)));
    for (int y = 0; y < height; ++y) {
        rows.push_back(mix(top, bottom, static_cast<double>(y) / std::max(1, height - 1)));
    }
    return rows;
}

double plate_shift(PlateState state) {
    if (!state.enabled) return 0.0;
    if (state.pressed) return PRESS_SHIFT;
    if (state.hover) return HOVER_SHIFT;
    return 0.0;
}

std::vector<PlateColumn> plate_columns(const Ramp& ramp, int width, int height, int radius, PlateState state) {
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    const int r = std::max(0, std::min({radius, w / 2, h / 2}));
    const double shift = plate_shift(state);

    std::vector<PlateColumn> columns;
    if (ramp.empty()) return columns;
    columns.reserve(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        std::string colour = ramp_colour(ramp, x, w);
        if (shift > 0) colour = lighten(colour, shift);
        if (shift < 0) colour = darken(colour, -shift);
        if (!state.enabled) colour = mix(colour, DISABLED_TINT, DISABLED_BLEND);

        double inset = 0.0;
        if (r > 0 && x < r) inset = corner_inset(r, r - x);
        else if (r > 0 && x > w - 1 - r) inset = corner_inset(r, x - (w - 1 - r));
        columns.push_back({std::move(colour), static_cast<int>(std::nearbyint(inset))});
    }
    return columns;
}

std::string plate_text_colour(const std::string& fg, bool enabled) { return enabled ? fg : std::string(DISABLED_TEXT); }

}  // namespace quintaro
