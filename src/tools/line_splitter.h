#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QTextDecoder;

// Turns a tool's output, arriving in chunks of any size, into complete text
// lines. The bytes are decoded as UTF-8 by one decoder that keeps its state
// between chunks, so a character split across two chunks comes out whole.
// "\n", "\r" and "\r\n" all end a line (FFmpeg ends its progress lines with a
// bare "\r"); a "\r\n" split across two chunks is still one line end. An
// unfinished last line is held back until its line end arrives or flush().
//
// A line longer than the limit is cut: its first characters up to the limit
// are held, the rest is dropped, and when it ends it is not handed on but
// counted as malformed (no tool's real line is that long, and a reader would
// only misread a cut one). So the memory a stream without line ends can take
// is bounded.
class LineSplitter
{
public:
    // The default limit: 1 MB of text.
    static constexpr int kDefaultMaxLine = 1 << 20;

    LineSplitter();
    ~LineSplitter();
    LineSplitter(const LineSplitter &) = delete;
    LineSplitter &operator=(const LineSplitter &) = delete;

    // The complete lines the chunk finishes, without their line ends.
    QStringList feed(const QByteArray &chunk);

    // The held-back tail as a last line, if there is one; the splitter is
    // then empty and ready for a new stream.
    QStringList flush();

    // The unfinished line held back so far.
    QString pending() const { return m_partial; }

    // The longest line handed on, in characters. Set before the first feed.
    void setMaxLineLength(int chars) { m_maxLine = chars > 0 ? chars : 1; }
    // Lines dropped for being too long so far.
    int overlongLines() const { return m_overlong; }

private:
    void hold(const QChar *from, int size);
    void endLine(QStringList &lines, const QChar *from, int size);

    std::unique_ptr<QTextDecoder> m_decoder;
    QString m_partial;
    bool m_afterCr = false; // the last character seen was a "\r"
    bool m_cut = false;     // the line held back has already passed the limit
    int m_maxLine = kDefaultMaxLine;
    int m_overlong = 0;
};
