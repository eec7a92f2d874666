#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace testenv {

// Polls `done` every 50 ms for up to `ms`, processing events meanwhile;
// false when it never came true.
bool waitUntil(const std::function<bool()> &done, int ms);

// Ids of the live (not zombie) processes whose parent is `pid`, from /proc.
QList<qint64> childrenOf(qint64 pid);

// A captured tool output or other fixture in tests/data.
QString dataPath(const QString &name);
QByteArray readData(const QString &name);

// A whole file; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Writes a fixture file, making its folder first; a failure fails the test.
void writeFile(const QString &path, const QByteArray &bytes);

// Writes a file and gives it the Unix mode (0755 for a stand-in program);
// false when either fails.
bool writeFileMode(const QString &path, const QByteArray &bytes, int mode = 0644);
// A stand-in for a player at `stub` that writes each argument it is given,
// one per line, to `record`, then runs `rest` (its output and exit).
bool writeRecordingStub(const QString &stub, const QString &record,
                        const QByteArray &rest = "exit 0\n");

// For its lifetime no file of this process may grow past `limit` bytes, with
// SIGXFSZ ignored: a write past the limit fails with EFBIG as it would on a
// full disk. Only the soft limit is lowered, so it can be restored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    qint64 m_soft = -1;
    void (*m_handler)(int) = nullptr;
};

// The folder the build puts the shipped files in.
QString resourceDir();

// Points HOME, XDG_DATA_HOME, LOCALAPPDATA and TMPDIR at a fresh temporary
// folder for its lifetime, so no test touches the real user's files.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString root() const { return m_dir.path(); }
    // The program's data folder under this home on Linux.
    QString dataFolder() const;

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, QByteArray> m_saved;
    std::map<QByteArray, bool> m_wasSet;
};

} // namespace testenv
