#pragma once

#include <QString>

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

} // namespace privatetemp
