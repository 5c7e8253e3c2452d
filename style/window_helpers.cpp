#include "style/window_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <map>
#include <utility>

namespace quintaro {

namespace {

constexpr const char* ICON_FILE = "quintaro_icon_128.png";
constexpr const char* BRAND_FOLDER = "brand";
constexpr const char* GUIDE_PDF_FILE = "Quintaro_User_Guide.pdf";
// Where `cmake --install` puts the data files, relative to the installed executable.
constexpr const char* INSTALLED_DATA_FOLDER = "../share/quintaro";
constexpr int SCREEN_SIDE_ROOM = 80;
constexpr int SCREEN_TOP_BOTTOM_ROOM = 100;

using IconKey = std::pair<QString, int>;  // (absolute file path, target height)

std::map<IconKey, QImage>& image_cache() {
    static std::map<IconKey, QImage> cache;
    return cache;
}

QImage read_image(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

}  // namespace

QString app_folder() {
    const QDir beside(QCoreApplication::applicationDirPath());
    if (QFileInfo(beside.filePath(QString::fromLatin1(BRAND_FOLDER))).isDir()) return beside.absolutePath();
    const QDir installed(QDir::cleanPath(beside.filePath(QString::fromLatin1(INSTALLED_DATA_FOLDER))));
    if (QFileInfo(installed.filePath(QString::fromLatin1(BRAND_FOLDER))).isDir()) return installed.absolutePath();
    return beside.absolutePath();
}

QString assets_dir() {
    const QString override_dir = qEnvironmentVariable("QUINTARO_BRAND_DIR");
    if (!override_dir.isEmpty()) return override_dir;
    return QDir(app_folder()).filePath(QString::fromLatin1(BRAND_FOLDER));
}

QString guide_pdf_path() { return QDir(app_folder()).filePath(QString::fromLatin1(GUIDE_PDF_FILE)); }

int subsample_factor(int height, int target_height) {
    if (target_height <= 0 || height <= target_height) return 1;
    return std::max(1, height / target_height);
}

QImage subsample(const QImage& image, int factor) {
    if (factor <= 1 || image.isNull()) return image;
    const QImage source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int out_width = (source.width() + factor - 1) / factor;
    const int out_height = (source.height() + factor - 1) / factor;
    QImage out(out_width, out_height, source.format());
    for (int y = 0; y < out_height; ++y) {
        const auto* in_row = reinterpret_cast<const QRgb*>(source.constScanLine(y * factor));
        auto* out_row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out_width; ++x) out_row[x] = in_row[x * factor];
    }
    return out;
}

QImage load_icon_image(const QString& name, int target_height) {
    const QFileInfo file(QDir(assets_dir()).filePath(name));
    if (!file.isFile()) return {};
    const IconKey key{file.absoluteFilePath(), target_height};
    auto& cache = image_cache();
    if (const auto hit = cache.find(key); hit != cache.end()) return hit->second;

    QImage image = read_image(key.first);
    if (image.isNull()) return {};
    image = subsample(image, subsample_factor(image.height(), target_height));
    cache.emplace(key, image);
    return image;
}

QPixmap load_icon(const QString& name, int target_height) {
    const QImage image = load_icon_image(name, target_height);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void set_window_icon(QWidget* window) {
    if (window == nullptr) return;
    const QFileInfo file(QDir(assets_dir()).filePath(QString::fromLatin1(ICON_FILE)));
    if (!file.isFile()) return;
    const QImage image = read_image(file.absoluteFilePath());
    if (image.isNull()) return;
    const QIcon icon(QPixmap::fromImage(image));
    window->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

QRect centred_geometry(QSize screen, int width, int height) {
    const int sw = screen.width();
    const int sh = screen.height();
    width = std::max(1, std::min(width, sw - SCREEN_SIDE_ROOM));
    height = std::max(1, std::min(height, sh - SCREEN_TOP_BOTTOM_ROOM));
    const int x = std::max(0, (sw - width) / 2);
    const int y = std::max(0, (sh - height) / 3);
    return {x, y, width, height};
}

void centre(QWidget* window, int width, int height) {
    if (window == nullptr) return;
    const QScreen* screen = window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect whole = screen->geometry();
    const QRect place = centred_geometry(whole.size(), width, height);
    window->resize(place.size());
    window->move(whole.topLeft() + place.topLeft());
}

}  // namespace quintaro
