#include "platform.h"

#include <QSysInfo>

namespace platform {

namespace {
QString &overrideName()
{
    static QString name;
    return name;
}
} // namespace

QString systemName()
{
    if (!overrideName().isEmpty())
        return overrideName();
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("Darwin");
    if (kernel == QLatin1String("winnt"))
        return QStringLiteral("Windows");
    if (kernel.isEmpty())
        return QStringLiteral("Unknown");
    QString name = kernel;
    name[0] = name[0].toUpper();
    return name;
}

void setSystemName(const QString &name)
{
    overrideName() = name;
}

bool isMac()
{
    return systemName().toLower().contains(QLatin1String("dar"));
}

bool isWindows()
{
    return systemName() == QLatin1String("Windows");
}

QByteArray lineEnd()
{
    return isWindows() ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

} // namespace platform
