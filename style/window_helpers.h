#pragma once
// Images beside the program and the main window's icon and placement.

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace quintaro {

// The program's own folder, the one that holds `brand` and the PDF guide: the executable's
// folder when `brand` lies beside it (a build tree), otherwise <prefix>/share/quintaro for an
// executable installed as <prefix>/bin/quintaro, whatever the prefix, when `brand` is there.
// Falls back to the executable's folder, so missing images stay missing rather than failing.
QString app_folder();

// The folder `brand` in app_folder(); the environment variable QUINTARO_BRAND_DIR, when set,
// names another folder (tests use it).
QString assets_dir();

// The optional PDF user guide in app_folder(); the file may not exist.
QString guide_pdf_path();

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
