#include "tools/line_splitter.h"

#include <QTextCodec>
#include <QTextDecoder>

LineSplitter::LineSplitter() : m_decoder(QTextCodec::codecForName("UTF-8")->makeDecoder()) {}

LineSplitter::~LineSplitter() = default;

QStringList LineSplitter::feed(const QByteArray &chunk)
{
    QStringList lines;
    // The decoder takes an empty chunk for the end of the stream: a character
    // split around it would come out as replacement characters.
    if (chunk.isEmpty())
        return lines;
    const QString text = m_decoder->toUnicode(chunk);
    const QChar *data = text.constData();
    const int size = text.size();
    int start = 0;
    int i = 0;
    // A "\n" right after a "\r" that ended the previous chunk belongs to it.
    if (m_afterCr && size > 0 && data[0] == QLatin1Char('\n')) {
        start = i = 1;
    }
    if (size > 0)
        m_afterCr = false;
    for (; i < size; ++i) {
        const QChar c = data[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        endLine(lines, data + start, i - start);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < size) {
                if (data[i + 1] == QLatin1Char('\n'))
                    ++i;
            } else {
                m_afterCr = true;
            }
        }
        start = i + 1;
    }
    if (start < size)
        hold(data + start, size - start);
    return lines;
}

void LineSplitter::hold(const QChar *from, int size)
{
    if (m_cut)
        return;
    if (size > m_maxLine - m_partial.size()) {
        m_partial.append(from, m_maxLine - m_partial.size());
        m_cut = true;
        return;
    }
    m_partial.append(from, size);
}

void LineSplitter::endLine(QStringList &lines, const QChar *from, int size)
{
    if (!m_cut && m_partial.isEmpty() && size <= m_maxLine) {
        lines.append(QString(from, size));
        return;
    }
    hold(from, size);
    if (m_cut)
        ++m_overlong;
    else
        lines.append(m_partial);
    m_partial.clear();
    m_cut = false;
}

QStringList LineSplitter::flush()
{
    QStringList lines;
    // Bytes of a character the stream never finished stand as one
    // replacement character rather than vanishing.
    if (m_decoder->needsMoreData()) {
        const QChar replacement = QChar::ReplacementCharacter;
        hold(&replacement, 1);
    }
    if (m_cut)
        ++m_overlong;
    else if (!m_partial.isEmpty())
        lines.append(m_partial);
    m_partial.clear();
    m_cut = false;
    m_afterCr = false;
    m_decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    return lines;
}
