#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace testenv {

QString dataPath(const QString &name)
{
    return QStringLiteral(KESTRUNE_TEST_DATA "/") + name;
}

QByteArray readData(const QString &name)
{
    QFile f(dataPath(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test fixture %s", qPrintable(dataPath(name)));
    return f.readAll();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        QTest::qFail(qPrintable("could not write the fixture " + path), __FILE__, __LINE__);
}

FileSizeLimit::FileSizeLimit(qint64 limit)
{
    rlimit r{};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0)
        QTest::qFail("getrlimit failed", __FILE__, __LINE__);
    m_soft = qint64(r.rlim_cur);
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    r.rlim_cur = rlim_t(limit);
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
        QTest::qFail("setrlimit failed", __FILE__, __LINE__);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = rlim_t(m_soft);
    ::setrlimit(RLIMIT_FSIZE, &r);
    ::signal(SIGXFSZ, m_handler);
}

bool writeRecordingStub(const QString &stub, const QString &record, const QByteArray &rest)
{
    return writeFileMode(
        stub, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n" + rest, 0755);
}

bool writeFileMode(const QString &path, const QByteArray &bytes, int mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QString resourceDir()
{
    return QStringLiteral(KESTRUNE_RESOURCE_DIR);
}

static const char *const kVars[] = {"HOME", "XDG_DATA_HOME", "LOCALAPPDATA", "TMPDIR"};

TempHome::TempHome()
{
    for (const char *var : kVars) {
        m_wasSet[var] = qEnvironmentVariableIsSet(var);
        m_saved[var] = qgetenv(var);
    }
    const QString root = m_dir.path();
    QDir().mkpath(root + "/home");
    QDir().mkpath(root + "/data");
    QDir().mkpath(root + "/local");
    QDir().mkpath(root + "/tmp");
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("LOCALAPPDATA", QFile::encodeName(root + "/local"));
    qputenv("TMPDIR", QFile::encodeName(root + "/tmp"));
}

TempHome::~TempHome()
{
    for (const char *var : kVars) {
        if (m_wasSet[var])
            qputenv(var, m_saved[var]);
        else
            qunsetenv(var);
    }
}

QString TempHome::dataFolder() const
{
    return m_dir.path() + QStringLiteral("/data/Kestrune");
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = readFile("/proc/" + entry + "/stat");
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid && fields.at(0) != "Z")
            children << id;
    }
    return children;
}

} // namespace testenv
