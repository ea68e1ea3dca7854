#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QString>

namespace TestSupport {

// Registers the embedded resources and gives the application its identity,
// as start-up does, so tests see what the program sees.
void initApplication();

// Path of a file in the source tree.
QString sourcePath(const QString &relative);

} // namespace TestSupport

#endif
