// The baseline of bench/startup.sh: an empty Qt Widgets window of the same size, built with the
// same compiler and flags, that quits after its first paint as the program does under
// QUINTARO_QUIT_AFTER_SHOW=1. Links Qt Widgets and nothing of ours.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Whether `object` is a widget of a window that the display has shown.
bool on_screen(QObject* object) {
    const auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isVisible()) return false;
    const QWindow* window = widget->window()->windowHandle();
    return window != nullptr && window->isExposed();
}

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

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 920);
    app.installEventFilter(new QuitAfterFirstPaint(&window));
    window.show();
    return QApplication::exec();
}
