/*
 * Start-up helpers: one-time registration of the embedded resources, the application's name,
 * version and organization, choice and loading of the style sheet, and showing the main window.
 * The benches call registerResources and setApplicationIdentity right after building the
 * QApplication, because the default QSettings and the ":/files" sheet paths depend on them.
 */
#include "startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <QtDebug>

#include <cstdlib>

static void initEmbeddedResources()
{
    Q_INIT_RESOURCE(resources);
}

static void cleanupEmbeddedResources()
{
    Q_CLEANUP_RESOURCE(resources);
}

namespace Startup {

void registerResources()
{
    // The flag turns repeat calls into no-ops, so the resource is registered and the exit handler
    // installed just once.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    initEmbeddedResources();
    std::atexit(cleanupEmbeddedResources);
}

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("zentor3"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("mardek.example.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("Mardek"));
}

QString styleSheetPath(const QString &appDir, bool highResolution)
{
    // A sheet named application.qss beside the executable wins over both built-in sheets.
    const QString override = appDir + QLatin1Char('/') + QStringLiteral("application.qss");
    if (QFile::exists(override))
        return override;
    return highResolution ? QStringLiteral(":/files/application-vga.qss")
                          : QStringLiteral(":/files/application-qvga.qss");
}

bool applyStyleSheet(QApplication &app, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Unable to open :/files/application.qss");
        return false;
    }
    // The bytes are read as Latin-1, one character per byte.
    app.setStyleSheet(QString::fromLatin1(file.readAll()));
    file.close();
    return true;
}

void showMainWindow(QWidget &window, bool highResolution)
{
    if (highResolution)
        window.resize(480, 640);
    window.showMaximized();
}

} // namespace Startup
