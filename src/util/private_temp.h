#pragma once

#include <QString>

class QUrl;

#include <memory>

class QTemporaryDir;

// A temporary folder of the program's own: "kestrune-XXXXXX" (an unpredictable
// name) made in the system's temporary folder with mode 0700, so no other user
// can read, plant or replace anything in it. Removed with everything in it
// when the object goes.
class PrivateTempFolder
{
public:
    // Makes the folder in `parent`; in the system's temporary folder when
    // `parent` is empty.
    explicit PrivateTempFolder(const QString &parent = QString());
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder &) = delete;
    PrivateTempFolder &operator=(const PrivateTempFolder &) = delete;

    bool isValid() const;
    // Empty when the folder could not be made.
    QString path() const;
    // Why the folder could not be made, in words for the user.
    QString errorString() const { return m_error; }
    // Removes the folder and its content now.
    void remove();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
};

// The run's private temporary folder, shared by the window and the command
// line: the temporary WAV, the subtitle file, downloaded archives and links
// to files whose names cannot be passed on go here.
namespace privatetemp {

// The folder, made on first use. Made again when it has gone (a cleaner of
// the temporary folder removed it) or the system's temporary folder has
// changed. Empty when it cannot be made; `error` then says why and what to do.
QString folder(QString *error = nullptr);

// Removes the folder with everything in it, at once. It is also removed at
// normal exit; a path that ends the program in another way (a signal) calls
// this after the child processes have stopped. Not async-signal-safe: call
// it from the event loop or main(), never from inside a signal handler.
void cleanup();

// A name, in the local encoding's bytes, as a path that opens that file. A
// name the encoding cannot carry (bytes that are not UTF-8 under a UTF-8
// locale) would open another file or none: for a regular file it becomes a
// link under a plain name in the folder above, made on the raw bytes, so the
// program and the tools it runs open the file itself. Any other name is
// decoded as it is; `problem` says why when a needed link could not be made.
QString openableName(const QByteArray &raw, QString *problem = nullptr);

// A dropped file's path by openableName, from the URL's own bytes (a name
// that is not UTF-8 stays percent-encoded in the URL).
QString openableLocalFile(const QUrl &url);

// The name a link made by openableName stands for, as near as it can be
// shown; any other path as it is.
QString shownName(const QString &path);

} // namespace privatetemp
