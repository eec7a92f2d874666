#pragma once

#include <QString>

#include <memory>

class QApplication;

// Owns the application object and knows where the files shipped with the
// program are: the folder "resources" beside the executable in a build tree,
// the installed data folder otherwise (shippedfolder::find).
class AppContext
{
public:
    // The program's context: creates the application object.
    AppContext(int &argc, char **argv);
    // A context over an application that already exists, with its shipped
    // files in `resourceFolder` (tests point it at a folder they control).
    explicit AppContext(const QString &resourceFolder);
    ~AppContext();

    static const char *const appName;     // "Kestrune"
    static const char *const author;      // "Ombrelay"
    static const char *const version;     // the build's, Prefs::kVersion
    static const char *const environment; // "local"

    QString resourceFolder() const { return m_resourceFolder; }
    // The path of a shipped file or folder (whether or not it exists).
    QString resource(const QString &name) const;
    QString description() const;

private:
    std::unique_ptr<QApplication> m_app;
    QString m_resourceFolder;
};
