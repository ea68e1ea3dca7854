#ifndef STARTUP_H
#define STARTUP_H

#include <QString>

QT_BEGIN_NAMESPACE
class QApplication;
class QWidget;
QT_END_NAMESPACE

namespace Startup {

// Registers the embedded resources once and unregisters them at exit.
void registerResources();

// Name, version, organization domain and organization name, in that order.
void setApplicationIdentity();

// "application.qss" in appDir when it exists, else the built-in sheet for the screen.
QString styleSheetPath(const QString &appDir, bool highResolution);

// Makes the whole file the application's style sheet; a file that does not open
// gives a warning and leaves the application without a sheet.
bool applyStyleSheet(QApplication &app, const QString &path);

// Sizes the window for a high-resolution screen, then shows it maximized.
void showMainWindow(QWidget &window, bool highResolution);

} // namespace Startup

#endif // STARTUP_H
