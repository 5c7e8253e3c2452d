// The theme switch on the full window: one snapshot (recolour and repaint) next to a bare
// repaint of the same window in the same run, and the whole animated switch from the press to
// the final snapshot. Asserts nothing.
//
// Usage: xvfb-run -a -s '-screen 0 1600x1000x24' build/bench_ui_theme [repeats]

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/themes.h"

namespace {

// Milliseconds for `work` followed by a full paint of the whole window.
double frame_ms(QWidget& window, const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    QApplication::processEvents();  // the palette changes' own events
    // Every widget painted once, whether or not it changed: what the screen shows next.
    const QPixmap painted = window.grab();
    (void)painted;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QWidget window;
    window.resize(1600, 1000);
    auto* ui = new quintaro::ZeduZorivuApp(&window);
    ui->show_page(QStringLiteral("accounts"));
    window.show();
    // Until the window is on screen, a repaint draws nothing.
    QElapsedTimer exposing;
    exposing.start();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (exposing.elapsed() > 5000) break;
    }
    QApplication::processEvents();

    std::vector<double> bare, dark, light, frames;
    for (int i = 0; i < repeats; ++i) {
        bare.push_back(frame_ms(window, [] {}));
        light.push_back(frame_ms(window, [&] { ui->_apply_theme_snapshot(quintaro::ThemeName::Light); }));
        dark.push_back(frame_ms(window, [&] { ui->_apply_theme_snapshot(quintaro::ThemeName::Dark); }));
        const quintaro::ThemeColours mid = quintaro::mix(quintaro::DARK_THEME, quintaro::LIGHT_THEME, 0.5);
        frames.push_back(frame_ms(window, [&] { ui->_apply_theme_snapshot(mid, std::nullopt); }));
    }
    const double bare_ms = median(bare);
    std::printf("bare repaint of the window (%lld widgets): %.1f ms\n",
                static_cast<long long>(window.findChildren<QWidget*>().size()), bare_ms);
    std::printf("snapshot + repaint: dark %.1f ms (%.2fx), light %.1f ms (%.2fx), animation frame %.1f ms (%.2fx)\n",
                median(dark), median(dark) / bare_ms, median(light), median(light) / bare_ms, median(frames),
                median(frames) / bare_ms);

    QElapsedTimer whole;
    whole.start();
    ui->_toggle_theme();
    while (ui->_theme_anim_running) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("whole switch (15 frames 28 ms apart, then the named snapshot): %.0f ms\n",
                static_cast<double>(whole.nsecsElapsed()) / 1e6);
    return 0;
}
