#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>
#include <optional>

class QFileDevice;
class QTemporaryFile;

namespace textfile {

// The most a settings file, preset or sidecar may hold: far more than any
// real one, little enough that a wrong file named by mistake costs nothing.
constexpr qint64 kReadLimit = 1024 * 1024;

// Replaces each "\n" with the platform's line end.
QByteArray withPlatformLineEnds(const QByteArray &text);

// Forces what was written to an open file onto the disk; false with the
// reason when the system reports a failure (a full disk may only show here).
bool syncToDisk(QFileDevice &file, QString *error = nullptr);

// A file written through a temporary file that replaces the target only when
// every byte was written, flushed and synced, so a crash or a full disk never
// leaves a truncated file. Each step reports a failure; after one, the rest
// do nothing and the old file stays as it was.
class AtomicWriter
{
public:
    // What a symbolic link at the target's name means. Outputs replace it:
    // a link planted in a delivery folder must never steer the write into
    // another file. The user's own settings follow it, as editors do, so a
    // settings file kept elsewhere through a link stays where it is.
    enum class Links { Replace, Follow };

    explicit AtomicWriter(const QString &path, Links links = Links::Replace);
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter &) = delete;
    AtomicWriter &operator=(const AtomicWriter &) = delete;

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes, syncs and renames over the target.
    bool commit();
    // Drops the temporary file; the target is left as it was.
    void cancel();

    QString errorString() const { return m_error; }

private:
    bool fail(const QString &why);
    QFileDevice &file();

    QString m_path;
    QSaveFile m_file;
    std::unique_ptr<QTemporaryFile> m_temp; // Links::Replace, off Windows
    QString m_error;
    bool m_done = false;
};

// Writes the bytes through an AtomicWriter. On failure `error` says why and
// the old file is untouched.
bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                 AtomicWriter::Links links = AtomicWriter::Links::Replace);

// A text file: "\n" in `text` becomes the platform's line end.
bool writeText(const QString &path, const QByteArray &text, QString *error = nullptr);

// The whole of a regular file of at most `limit` bytes, or nothing when it
// cannot be opened or read, is no regular file (a FIFO, a device, a folder)
// or is larger. A FIFO is refused without waiting for a writer.
std::optional<QByteArray> readAll(const QString &path, QString *error = nullptr,
                                  qint64 limit = kReadLimit);

} // namespace textfile
