#include "cli/cli_output.h"

#include <QDir>
#include <QFileInfo>

#include <QtGlobal>

#include <cstdio>
#include <limits>
#include <unistd.h>

namespace cliout {

void toStderr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void toStdout(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString barText(double fraction, const QString &label)
{
    const int width = 30;
    const int filled = qBound(0, int(fraction * width), width);
    return QStringLiteral("[%1%2] %3% %4")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
        .arg(qBound(0, int(fraction * 100), 100), 3)
        .arg(label);
}

Progress::Progress() : m_terminal(isatty(fileno(stderr)) != 0) {}

void Progress::bar(double fraction, const QString &label)
{
    if (!m_terminal)
        return;
    const QString line = QLatin1Char('\r') + barText(fraction, label);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
    m_open = true;
}

void Progress::line(const QString &text)
{
    if (m_terminal)
        bar(m_lastFraction, text);
    else
        toStderr(text);
}

void Progress::finish()
{
    if (m_open)
        std::fputc('\n', stderr);
    m_open = false;
}

QStringList distinctLabels(const QStringList &paths)
{
    QList<QStringList> parts;
    for (const QString &path : paths)
        parts << QDir::cleanPath(QFileInfo(path).absoluteFilePath())
                     .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList labels;
    for (int i = 0; i < parts.size(); ++i) {
        // Folders are added from the file outwards until no other video
        // ends the same way.
        const QStringList &mine = parts.at(i);
        int depth = 1;
        auto tail = [](const QStringList &p, int n) { return p.mid(qMax(0, p.size() - n)); };
        for (; depth < mine.size(); ++depth) {
            bool clash = false;
            for (int j = 0; j < parts.size() && !clash; ++j)
                clash =
                    j != i && parts.at(j) != mine && tail(parts.at(j), depth) == tail(mine, depth);
            if (!clash)
                break;
        }
        labels << tail(mine, depth).join(QLatin1Char('/'));
    }
    // The same file twice: a count tells the bars apart.
    const QStringList base = labels;
    for (int i = 0; i < labels.size(); ++i) {
        const int earlier = int(base.mid(0, i).count(base.at(i)));
        if (earlier > 0)
            labels[i] += QStringLiteral(" (%1)").arg(earlier + 1);
    }
    return labels;
}

} // namespace cliout
