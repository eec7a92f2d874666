// A tool's output arriving in chunks. The input's last byte says how many
// of the bytes before it are chunk sizes (0 to 15); the sizes are used in
// turn, and the rest of the input is the output stream.
#include "fuzz_check.h"

#include "tools/line_splitter.h"

#include <QTextCodec>
#include <QTextDecoder>

#include <memory>

namespace {

// The whole stream decoded at once, with what flush() makes of an unfinished
// character at its end.
QString decodedWhole(const QByteArray &stream)
{
    std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForName("UTF-8")->makeDecoder());
    QString text = decoder->toUnicode(stream);
    if (decoder->needsMoreData())
        text += QChar::ReplacementCharacter;
    return text;
}

// Qt's decoder gives a malformed sequence cut between two chunks fewer
// replacement characters than the same sequence read whole; the text around
// them is the same, and that is what the check compares.
QString oneReplacementPerRun(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QChar::ReplacementCharacter && !out.isEmpty() && out.back() == c)
            continue;
        out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t sizeCount = data[size - 1] % 16;
    if (sizeCount + 1 > size)
        return 0;
    const std::uint8_t *sizes = data + size - 1 - sizeCount;
    const QByteArray stream = fuzz::bytes(data, size - 1 - sizeCount);

    LineSplitter splitter;
    QStringList lines;
    int at = 0;
    std::size_t idle = 0;
    for (std::size_t turn = 0; at < stream.size(); ++turn) {
        // A size of 0 feeds an empty chunk, which must change nothing; a table
        // of zeros alone would never get through the stream.
        int chunk = sizeCount == 0 ? stream.size() : sizes[turn % sizeCount] % 32;
        if (chunk == 0 && ++idle > sizeCount)
            chunk = 1;
        if (chunk > 0)
            idle = 0;
        const QStringList got = splitter.feed(stream.mid(at, chunk));
        for (const QString &line : got)
            FUZZ_CHECK(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
        lines += got;
        at += chunk;
    }
    lines += splitter.flush();
    FUZZ_CHECK(splitter.pending().isEmpty());

    // However the stream was cut, the lines are the decoded text without its
    // line ends, one line per line end ("\r\n" being one) plus an unfinished last one.
    const QString whole = decodedWhole(stream);
    QString joined = whole;
    joined.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    FUZZ_CHECK(oneReplacementPerRun(lines.join(QString())) == oneReplacementPerRun(joined));
    int ends = 0;
    for (int i = 0; i < whole.size(); ++i) {
        if (whole[i] == QLatin1Char('\n') ||
            (whole[i] == QLatin1Char('\r') &&
             !(i + 1 < whole.size() && whole[i + 1] == QLatin1Char('\n'))))
            ++ends;
    }
    const bool tail =
        !whole.isEmpty() && whole.back() != QLatin1Char('\n') && whole.back() != QLatin1Char('\r');
    FUZZ_CHECK(lines.size() == ends + (tail ? 1 : 0));
    return 0;
}
