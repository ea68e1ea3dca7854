#include "testsupport.h"

#include <QDir>

#include "startup.h"

namespace TestSupport {

void initApplication()
{
    Startup::registerResources();
    Startup::setApplicationIdentity();
}

QString sourcePath(const QString &relative)
{
    return QDir(QString::fromLocal8Bit(qgetenv("ZENTOR3_SOURCE_DIR"))).filePath(relative);
}

} // namespace TestSupport
