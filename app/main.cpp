// Starts the program: the main window, its interface, and the event loop until it closes; or,
// with `publish`, `check` or `accounts`, the same run without any window, in the command-line
// program (app/command_main.cpp) that this one hands over to.
//
// QUINTARO_QUIT_AFTER_SHOW=1 ends the program as soon as the window has been shown and
// painted once (for measuring start-up); QUINTARO_SCREENSHOT=<file.png> saves a picture of
// the window once it is shown (QUINTARO_SCREENSHOT_MS=<ms> after it, 300 unless given), then
// ends the program; QUINTARO_PAGE=<key> shows that page
// first, QUINTARO_TAB=<title> that tab of the accounts notebook and QUINTARO_SIZE=<w>x<h>
// gives the window that size and QUINTARO_THEME=light starts in the light theme (for
// pictures of each page at several widths and in both themes).

#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "engine/module.h"
#include "memory/keychain_store.h"
#include "memory/settings.h"
#include "publishing/history.h"
#include "style/window_helpers.h"
#include "ui/app.h"

namespace {

constexpr int MIN_WIDTH = 1180;
constexpr int MIN_HEIGHT = 760;
constexpr int SCREENSHOT_DELAY_MS = 300;  // lets the first frames settle
constexpr char COMMAND_LINE_PROGRAM[] = "quintaro-cli";

// Whether `object` is a widget of a window that the display has shown.
bool on_screen(QObject* object) {
    const auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isVisible()) return false;
    const QWindow* window = widget->window()->windowHandle();
    return window != nullptr && window->isExposed();
}

// Ends the event loop once the window has painted for the first time. It watches the whole
// application: the window itself gets no paint event while its children cover it.
class QuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a paint of what is on screen counts: a widget drawn into a picture before the
        // window is shown also gets a paint event.
        if (event->type() == QEvent::Paint && on_screen(watched)) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

// Arranges for the program to end right after the first show, or after a screenshot,
// when the environment asks for it.
void schedule_early_exit(QWidget& window) {
    const QString screenshot = qEnvironmentVariable("QUINTARO_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        bool given = false;
        const int delay = qEnvironmentVariableIntValue("QUINTARO_SCREENSHOT_MS", &given);
        QTimer::singleShot(given ? delay : SCREENSHOT_DELAY_MS, &window, [&window, screenshot] {
            window.grab().save(screenshot);
            QCoreApplication::quit();
        });
    } else if (qEnvironmentVariable("QUINTARO_QUIT_AFTER_SHOW") == QLatin1String("1")) {
        qApp->installEventFilter(new QuitAfterFirstPaint(&window));
    }
}

// `publish`, `check` and `accounts` run in the command-line program, which loads no widget
// library: it takes this process over with the same arguments.
int start_command_line(char* argv[]) {
    const std::string program = quintaro::companion_program(COMMAND_LINE_PROGRAM);
    if (!program.empty()) ::execv(program.c_str(), argv);
    std::cerr << "quintaro: cannot start " << COMMAND_LINE_PROGRAM << " ("
              << (program.empty() ? std::string("not found") : std::strerror(errno)) << "). Reinstall Quintaro.\n";
    return quintaro::EXIT_USAGE;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace quintaro;
    const std::optional<CommandLine> line = read_command_line(argc, argv, std::cerr);
    if (!line) return EXIT_USAGE;
    if (line->command == Subcommand::Help) {
        std::cout << command_line_help();
        return EXIT_ALL_POSTED;
    }
    if (line->command != Subcommand::Window) return start_command_line(argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);

    QWidget window;
    window.setWindowTitle(WINDOW_TITLE);
    window.setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    set_window_icon(&window);
    centre(&window, 1280, 920);
    if (const QStringList size = qEnvironmentVariable("QUINTARO_SIZE").split(QLatin1Char('x')); size.size() == 2) {
        window.resize(size[0].toInt(), size[1].toInt());
    }

    // Remembered accounts: secrets in the desktop's secret store, the choices beside them in the
    // user's settings (~/.config/Orvanel/Quintaro.ini); both only once the user asks for it.
    // The choices are read here; the secrets once the window shows (the keyring may first ask
    // to be unlocked), and their checks run when they are in.
    auto memory = std::make_unique<AccountMemory>(
        std::make_unique<KeychainStore>(),
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, VENDOR, APP_NAME));
    auto* main_ui = new ZeduZorivuApp(&window, std::move(memory));
    main_ui->_log(APP_NAME + QStringLiteral(" ready."));
    // The publishing history, as the command line finds it (QUINTARO_HISTORY, XDG_STATE_HOME, HOME).
    try {
        main_ui->history_file = history_path([](const char* name) -> std::optional<std::string> {
            const QByteArray value = qgetenv(name);
            if (value.isNull()) return std::nullopt;
            return value.toStdString();
        });
    } catch (const AppError& error) {
        main_ui->_log(QString::fromUtf8(error.what()) + QStringLiteral(" Runs keep no publishing history."));
    }
    main_ui->_refresh_history();
    const QString first_page = qEnvironmentVariable("QUINTARO_PAGE");
    if (!first_page.isEmpty()) main_ui->show_page(first_page);
    if (quintaro::theme_named(qEnvironmentVariable("QUINTARO_THEME").toStdString()) == quintaro::ThemeName::Light) {
        main_ui->theme_name = quintaro::ThemeName::Light;
        main_ui->_apply_theme_snapshot(main_ui->theme_name);
    }
    const QString first_tab = qEnvironmentVariable("QUINTARO_TAB");
    if (!first_tab.isEmpty()) main_ui->show_account_tab(first_tab);

    schedule_early_exit(window);
    window.show();
    main_ui->load_remembered_accounts();
    main_ui->check_remembered_accounts();
    const int status = QApplication::exec();
    // Detached workers (a run, a connection check) may still be running and using the
    // program's static objects: destroying those under them could crash or print errors.
    // The process ends here, with the output flushed and without static destructors; the
    // window's state is held in memory, and what is remembered was saved as it changed (the
    // last edit when the event loop ended), so nothing is lost.
    std::fflush(nullptr);
    std::quick_exit(status);
}
