// The baseline of the start-up benchmark: a bare Qt Widgets window with one label, built with
// the same compiler and flags as Corvanta. With CORVANTA_FIRST_FRAME_PROBE set it prints
// "bare.first_frame" once its first frame has been painted and quits.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

namespace {

class FirstFrameProbe final : public QObject {
public:
    explicit FirstFrameProbe(QWidget* window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!fired_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            fired_ = true;
            QTimer::singleShot(0, this, [] {
                std::fputs("bare.first_frame\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget* window_;
    bool fired_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setCentralWidget(new QLabel(QStringLiteral("Hello"), &window));
    window.resize(1280, 820);
    FirstFrameProbe probe(&window);
    if (!qEnvironmentVariableIsEmpty("CORVANTA_FIRST_FRAME_PROBE"))
        app.installEventFilter(&probe);
    window.show();
    return app.exec();
}
