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
class LineSplitter
{
public:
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

private:
    std::unique_ptr<QTextDecoder> m_decoder;
    QString m_partial;
    bool m_afterCr = false; // the last character seen was a "\r"
};
