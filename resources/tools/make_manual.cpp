// Prints the Markdown user manual to an A4 PDF with Qt's own Markdown reader
// and PDF writer, so the manual needs nothing beyond the toolkit the program
// is built with.
//
// Usage: make_manual INPUT.md OUTPUT.pdf
// Needs a QGuiApplication for its fonts; run it with QT_QPA_PLATFORM=offscreen
// where there is no display.

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableFormat>

#include <cstdio>

namespace {

// Markdown tables arrive without spacing; give them thin rules and some air.
void styleTables(QTextFrame *frame)
{
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            QTextTableFormat format = table->format();
            format.setBorder(1);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(QColor(0x99, 0x99, 0x99));
            format.setBorderCollapse(true);
            format.setCellPadding(3);
            format.setCellSpacing(0);
            format.setTopMargin(4);
            format.setBottomMargin(8);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(format);
        }
        styleTables(child);
    }
}

// Headings get room above them, body paragraphs a little below, and code
// blocks (one block per line) an indent and no gaps between their lines, so
// the printed page reads like a manual rather than a wall of text.
void spaceBlocks(QTextDocument &doc)
{
    QTextCursor cursor(&doc);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        cursor.setPosition(block.position());
        QTextBlockFormat format = block.blockFormat();
        const int level = format.headingLevel();
        if (level == 1) {
            format.setTopMargin(6);
            format.setBottomMargin(10);
        } else if (level == 2) {
            format.setTopMargin(16);
            format.setBottomMargin(6);
        } else if (level >= 3) {
            format.setTopMargin(10);
            format.setBottomMargin(4);
        } else if (format.hasProperty(QTextFormat::BlockCodeLanguage)) {
            const bool last = !block.next().isValid() || !block.next().blockFormat().hasProperty(
                                                             QTextFormat::BlockCodeLanguage);
            format.setLeftMargin(14);
            format.setTopMargin(0);
            format.setBottomMargin(last ? 8 : 0);
        } else if (!block.textList() && !cursor.currentTable()) {
            format.setBottomMargin(6);
        } else {
            continue;
        }
        cursor.setBlockFormat(format);
    }
}

// Code, in blocks and inline, in the same monospaced family as the body's
// sans serif and a touch smaller, so it does not stand out of the line.
void setCodeFont(QTextDocument &doc)
{
    const QString systemMono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QTextCharFormat mono;
    mono.setFontFamily(QStringLiteral("Liberation Mono"));
    mono.setFontPointSize(9);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().fontFamily() != systemMono)
                continue;
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(mono);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_manual INPUT.md OUTPUT.pdf\n");
        return 2;
    }
    const QString inputPath = QString::fromLocal8Bit(argv[1]);
    const QString outputPath = QString::fromLocal8Bit(argv[2]);

    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_manual: cannot read %s: %s\n", argv[1],
                     qPrintable(input.errorString()));
        return 1;
    }
    const QString markdown = QString::fromUtf8(input.readAll());

    QTextDocument doc;
    QFont body(QStringLiteral("Liberation Sans"));
    body.setPointSizeF(10);
    doc.setDefaultFont(body);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    if (doc.isEmpty()) {
        std::fprintf(stderr, "make_manual: %s holds no text\n", argv[1]);
        return 1;
    }
    styleTables(doc.rootFrame());
    spaceBlocks(doc);
    setCodeFont(doc);

    // Written whole or not at all, so a failed run never leaves a broken
    // file that the build would take as up to date.
    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "make_manual: cannot write %s: %s\n", argv[2],
                     qPrintable(output.errorString()));
        return 1;
    }
    {
        QPdfWriter writer(&output);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // QTextDocument::print() adds its own 2 cm margin around the text.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("Kestrune user manual"));
        writer.setCreator(QStringLiteral("Kestrune"));
        doc.print(&writer);
    }
    if (!output.commit()) {
        std::fprintf(stderr, "make_manual: cannot write %s: %s\n", argv[2],
                     qPrintable(output.errorString()));
        return 1;
    }
    return 0;
}
