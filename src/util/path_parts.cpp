#include "util/path_parts.h"

#include "util/platform.h"

namespace pathparts {

namespace {

// Where the extension's dot stands in `fileName`, -1 without one.
int extensionDot(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    int firstNonDot = 0;
    while (firstNonDot < fileName.size() && fileName.at(firstNonDot) == QLatin1Char('.'))
        ++firstNonDot;
    return dot < firstNonDot ? -1 : dot;
}

} // namespace

int nameStart(const QString &path, Separators separators)
{
    int slash = path.lastIndexOf(QLatin1Char('/'));
    const bool backslash = separators == Separators::SlashAndBackslash ||
                           (separators == Separators::Platform && platform::isWindows());
    if (backslash)
        slash = qMax(slash, path.lastIndexOf(QLatin1Char('\\')));
    return slash + 1;
}

QString fileName(const QString &path, Separators separators)
{
    return path.mid(nameStart(path, separators));
}

QString folder(const QString &path, Separators separators)
{
    const int start = nameStart(path, separators);
    return path.left(start <= 1 ? start : start - 1);
}

QString extension(const QString &fileName)
{
    const int dot = extensionDot(fileName);
    return dot < 0 ? QString() : fileName.mid(dot);
}

QString stem(const QString &fileName)
{
    const int dot = extensionDot(fileName);
    return dot < 0 ? fileName : fileName.left(dot);
}

QString withoutExtension(const QString &path, Separators separators)
{
    const int start = nameStart(path, separators);
    return path.left(start) + stem(path.mid(start));
}

} // namespace pathparts
