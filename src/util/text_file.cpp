#include "text_file.h"

#include "platform.h"

#include <QFile>
#include <QSaveFile>

namespace textfile {

QByteArray withPlatformLineEnds(const QByteArray &text)
{
    const QByteArray end = platform::lineEnd();
    if (end == "\n")
        return text;
    QByteArray out = text;
    return out.replace("\n", end);
}

bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool writeText(const QString &path, const QByteArray &text, QString *error)
{
    return writeAtomic(path, withPlatformLineEnds(text), error);
}

std::optional<QByteArray> readAll(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace textfile
