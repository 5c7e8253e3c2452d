#pragma once
// Images beside the program and the main window's icon and placement.

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace quintaro {

// The folder `brand` beside the program; the environment variable QUINTARO_BRAND_DIR, when
// set, names another folder (tests and packaged layouts use it).
QString assets_dir();

// How many times an image `height` pixels high is reduced for `target_height`: the whole
// part of height / target, at least 1, and 1 when the image is not higher than the target.
int subsample_factor(int height, int target_height);

// Every `factor`-th pixel in both directions, starting with the first; no smoothing.
QImage subsample(const QImage& image, int factor);

// The image `name` from the assets folder reduced to about `target_height` pixels high;
// a null image when the file is missing or unreadable. Decoded images are cached for the
// life of the process.
QImage load_icon_image(const QString& name, int target_height);

// As load_icon_image, as a pixmap for a label or an icon (null when absent).
QPixmap load_icon(const QString& name, int target_height);

// Gives `window` and every top-level window made later the program's icon; a missing or
// unreadable icon leaves the system's default. Never fails.
void set_window_icon(QWidget* window);

// Where a window of the wanted size goes on a screen of `screen` size: shrunk to fit with
// room for the desktop's panels, centred across, a third of the free height from the top.
QRect centred_geometry(QSize screen, int width, int height);

// Sizes and places `window` on its screen as centred_geometry says.
void centre(QWidget* window, int width, int height);

}  // namespace quintaro
