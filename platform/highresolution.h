#ifndef HIGHRESOLUTION_H
#define HIGHRESOLUTION_H

#include <QSize>

// Whether the VGA look applies: a work area of at least 480x640 logical pixels.
namespace HighResolution {

bool isHighResolution(const QSize &availableSize);

// The same test for the primary screen's available area; false without a screen.
bool isHighResolutionScreen();

} // namespace HighResolution

#endif // HIGHRESOLUTION_H
