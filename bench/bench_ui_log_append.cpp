// The activity log under load: a worker writes 100,000 lines through the window's thread-safe
// log while the window is shown. Prints the lines per second until the last line is on
// screen, the longest stall of the event loop meanwhile (the gap between two turns of a 0 ms
// timer), and the cost of one append at the start and at the end of a long log, which must
// stay flat. Asserts nothing.
//
// Usage: QT_QPA_PLATFORM=offscreen build/bench_ui_log_append [lines]
//        (or under xvfb-run for a real display server)

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ui/app.h"
#include "ui/work_pages.h"

namespace {

struct Figures {
    double seconds = 0;
    qint64 longest_gap_ns = 0;
    std::vector<qint64> gaps_ns;
};

// Mean cost of `count` appends through _log on the UI thread, in microseconds.
double append_cost_us(quintaro::ZeduZorivuApp& app, int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) app._log(QStringLiteral("probe line %1 with some words to wrap").arg(i));
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / count;
}

void settle_events() {
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    QWidget window;
    window.resize(1280, 900);
    auto* app = new quintaro::ZeduZorivuApp(&window);
    app->show_page(QStringLiteral("activity"));
    window.show();
    // The window's first expose and paint are start-up work, not the log's: let them pass.
    settle_events();
    const double first_cost = append_cost_us(*app, 1000);
    settle_events();  // the probe's own repaints are not the run's
    const int base_blocks = app->activity_page()->log_text->blockCount();

    Figures figures;
    QElapsedTimer clock;
    QElapsedTimer since_turn;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 gap = since_turn.nsecsElapsed();
        since_turn.restart();
        figures.gaps_ns.push_back(gap);
        figures.longest_gap_ns = std::max(figures.longest_gap_ns, gap);
        if (app->activity_page()->log_text->blockCount() >= base_blocks + lines) {
            figures.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            QApplication::quit();
        }
    });

    const quintaro::LogCallback log = app->thread_logger();
    clock.start();
    since_turn.start();
    turn.start();
    std::thread writer([log, lines] {
        for (int i = 0; i < lines; ++i) {
            log("[" + std::to_string(i + 1) + "/" + std::to_string(lines) +
                "] holiday_beach_sunset.mp4 -- Telegram sendVideo OK, message 4711 in chat -1001234567890");
        }
    });
    QApplication::exec();
    writer.join();
    const double last_cost = append_cost_us(*app, 1000);

    const qint64 first_turn = figures.gaps_ns.empty() ? 0 : figures.gaps_ns.front();
    std::sort(figures.gaps_ns.begin(), figures.gaps_ns.end());
    const qint64 median = figures.gaps_ns.empty() ? 0 : figures.gaps_ns[figures.gaps_ns.size() / 2];
    std::printf("lines written              %d\n", lines);
    std::printf("time until all shown       %.3f s\n", figures.seconds);
    std::printf("lines per second           %.0f\n", lines / figures.seconds);
    std::printf("event-loop turns           %zu\n", figures.gaps_ns.size());
    std::printf("longest UI stall           %.2f ms\n", static_cast<double>(figures.longest_gap_ns) / 1e6);
    std::printf("median gap                 %.2f ms\n", static_cast<double>(median) / 1e6);
    std::printf("first turn                 %.2f ms\n", static_cast<double>(first_turn) / 1e6);
    std::printf("append, empty log          %.1f us\n", first_cost);
    std::printf("append, %6d-line log     %.1f us\n", app->activity_page()->log_text->blockCount(), last_cost);
    return 0;
}
