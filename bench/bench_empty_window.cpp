// The baseline of bench/startup.sh: an empty Qt Widgets window of the same size, built with the
// same compiler and flags, that quits after its first paint as the program does under
// QUINTARO_QUIT_AFTER_SHOW=1. Links Qt Widgets and nothing of ours.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class QuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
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
