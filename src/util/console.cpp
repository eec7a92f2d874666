/*
 * Writes each line as UTF-8 plus a newline to standard output, or to standard error once chosen,
 * and flushes at once. While a capture list is set, the line is also appended to it; both settings
 * are process-wide globals.
 */
#include "console.h"

#include <cstdio>

namespace console {

namespace {
QStringList *g_capture = nullptr;
bool g_stderr = false;
} // namespace

void print(const QString &line)
{
    if (g_capture)
        g_capture->append(line);
    const QByteArray bytes = line.toUtf8();
    FILE *out = g_stderr ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fputc('\n', out);
    std::fflush(out);
}

void setCapture(QStringList *lines)
{
    g_capture = lines;
}

void useStandardError(bool toStderr)
{
    g_stderr = toStderr;
}

} // namespace console
