#include "util/tool_text.h"

#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace tooltext {

QString clean(QStringView text, int maxChars)
{
    QString out;
    out.reserve(qMin(int(text.size()), maxChars + 3));
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (u == '\t' || u == '\n' || u == '\r') {
            out += QLatin1Char(' ');
        } else if (u < 0x20 || (u >= 0x7f && u < 0xa0) || c.isSurrogate()) {
            out += QLatin1Char('?');
        } else {
            out += c;
        }
        // Far enough past the cut to know it is needed; the rest is not read.
        if (out.size() > maxChars + 2)
            break;
    }
    out = out.trimmed();
    if (out.size() > maxChars) {
        int cut = maxChars;
        if (cut > 0 && out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut) + QStringLiteral("...");
    }
    return out;
}

QString signalName(int number)
{
#ifdef Q_OS_UNIX
    const char *name = number > 0 && number < NSIG ? ::strsignal(number) : nullptr;
    if (name && *name && std::strncmp(name, "Unknown signal", 14) != 0 &&
        std::strncmp(name, "Real-time signal", 16) != 0) {
        QString text = QString::fromLocal8Bit(name);
        text[0] = text.at(0).toLower();
        return text;
    }
#else
    Q_UNUSED(number)
#endif
    return QStringLiteral("unknown signal");
}

QString ended(const QString &program, int exitCode, int signal, const QString &lastWords)
{
    const QString how =
        signal > 0 ? QStringLiteral("%1 ended by signal %2 (%3)")
                         .arg(program)
                         .arg(signal)
                         .arg(signalName(signal))
                   : QStringLiteral("%1 ended with exit code %2").arg(program).arg(exitCode);
    return lastWords.isEmpty() ? how : QStringLiteral("%1 (%2)").arg(how, lastWords);
}

QString systemError(int errnum)
{
    const char *text = std::strerror(errnum);
    if (!text || !*text)
        return QStringLiteral("system error %1").arg(errnum);
    return QString::fromLocal8Bit(text);
}

} // namespace tooltext
