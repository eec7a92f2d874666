#include "app_context.h"

#include "prefs/prefs.h"
#include "util/shipped_folder.h"

#include <QApplication>
#include <QDir>

const char *const AppContext::appName = "Kestrune";
const char *const AppContext::author = "Ombrelay";
const char *const AppContext::version = Prefs::kVersion;
const char *const AppContext::environment = "local";

AppContext::AppContext(int &argc, char **argv)
{
    m_app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QLatin1String(appName));
    QApplication::setOrganizationName(QLatin1String(author));
    QApplication::setApplicationVersion(QLatin1String(version));
    m_resourceFolder = shippedfolder::find(QApplication::applicationDirPath());
}

AppContext::AppContext(const QString &resourceFolder) : m_resourceFolder(resourceFolder) {}

AppContext::~AppContext() = default;

QString AppContext::resource(const QString &name) const
{
    return QDir(m_resourceFolder).filePath(name);
}

QString AppContext::description() const
{
    return QStringLiteral("AppContext(app_name=%1, author=%2, version=%3, environment=%4, "
                          "resources=%5)")
        .arg(QLatin1String(appName), QLatin1String(author), QLatin1String(version),
             QLatin1String(environment), m_resourceFolder);
}
