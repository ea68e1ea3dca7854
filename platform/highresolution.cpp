/*
 * Both tests share one rule: a work area at least 480 wide and 640 tall.
 */
#include "highresolution.h"

#include <QGuiApplication>
#include <QScreen>

namespace HighResolution {

bool isHighResolution(const QSize &availableSize)
{
    // Both bounds must hold, so a 640x480 landscape area fails.
    return availableSize.width() >= 480 && availableSize.height() >= 640;
}

bool isHighResolutionScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && isHighResolution(screen->availableGeometry().size());
}

} // namespace HighResolution
