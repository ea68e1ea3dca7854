/*
 * Starts the monitor: one instance per executable path, then resources, identity, the Windows
 * style and a style sheet chosen by screen resolution, then the main window and the event loop.
 * Quitting follows the last window's close. The window is destroyed inside its own scope before
 * pending keep-awake calls get up to a second to finish.
 */
#include <QApplication>
#include <QEvent>
#include <QStyleFactory>

#include "highresolution.h"
#include "keepawake.h"
#include "maindialog.h"
#include "singleinstance.h"
#include "startup.h"

namespace {

// For the start-up benchmark: ends the program once the window has been painted.
class QuitWhenPainted : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        // Returning false lets the paint go through, and the queued quit runs only after it.
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    SingleInstance instance(SingleInstance::nameFor(QCoreApplication::applicationFilePath()));
    // A failed start ends the program with status 0 before any style or window is set up.
    if (!instance.start())
        return 0;

    Startup::registerResources();
    Startup::setApplicationIdentity();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));

    Startup::applyStyleSheet(app, Startup::styleSheetPath(QCoreApplication::applicationDirPath(),
                                                          HighResolution::isHighResolutionScreen()));

    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    int status = 0;
    {
        MainDialog window;
        QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
            window.activateWindow();
            window.showMaximized();
            window.raise();
        });
        // The filter is parented to the window, so it goes with it.
        if (qEnvironmentVariableIsSet("ZENTOR3_QUIT_WHEN_PAINTED"))
            window.installEventFilter(new QuitWhenPainted(&window));
        Startup::showMainWindow(window, HighResolution::isHighResolutionScreen());
        status = app.exec();
    }
    // The window's end let the desktop's inhibitors go; those releases must not race the exit.
    KeepAwake::finishCalls(1000);
    return status;
}
