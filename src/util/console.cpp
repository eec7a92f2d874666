#include "console.h"

#include <cstdio>

namespace console {

namespace {
QStringList *g_capture = nullptr;
}

void print(const QString &line)
{
    if (g_capture)
        g_capture->append(line);
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setCapture(QStringList *lines) { g_capture = lines; }

} // namespace console
