#include <QApplication>
#include <QStyleFactory>

#include "highresolution.h"
#include "maindialog.h"
#include "singleinstance.h"
#include "startup.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    SingleInstance instance(SingleInstance::nameFor(QCoreApplication::applicationFilePath()));
    if (!instance.start())
        return 0;

    Startup::registerResources();
    Startup::setApplicationIdentity();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));

    Startup::applyStyleSheet(app, Startup::styleSheetPath(QCoreApplication::applicationDirPath(),
                                                          HighResolution::isHighResolutionScreen()));

    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    MainDialog window;
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.activateWindow();
        window.showMaximized();
        window.raise();
    });
    Startup::showMainWindow(window, HighResolution::isHighResolutionScreen());

    return app.exec();
}
