// The yardstick for start-up and memory: a bare Qt Widgets window with a tab widget and a label.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
class QuitWhenPainted : public QObject
{
public:
    using QObject::QObject;
    // Lets every event through, but on a paint it queues a quit. Because the quit is queued, it
    // runs after the paint finishes, so the process ends once the window has been drawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto *central = new QWidget(&window);
    auto *layout = new QVBoxLayout(central);
    auto *tabs = new QTabWidget(central);
    // The tab widget takes ownership of each page it is given.
    tabs->addTab(new QWidget, QStringLiteral("Data"));
    tabs->addTab(new QWidget, QStringLiteral("Graph"));
    layout->addWidget(tabs);
    layout->addWidget(new QLabel(QStringLiteral("Not connected."), central));
    window.setCentralWidget(central);
    // The filter is installed on the window itself, so it sees only the window's own events.
    window.installEventFilter(new QuitWhenPainted(&window));
    window.showMaximized();
    return app.exec();
}
