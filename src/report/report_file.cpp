#include "report/report_file.h"

#include "report/loudness_plot.h"
#include "util/text_file.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cmath>

namespace qcfile {

namespace {

// A preset limit; 100 (and the silence threshold's -200) stand for "not set".
std::optional<double> limit(double v)
{
    if (v >= 100 || v <= -200)
        return std::nullopt;
    return v;
}

QString fixed(std::optional<double> v, const char *unit)
{
    if (!v || !std::isfinite(*v))
        return QStringLiteral("not measured");
    return QString::number(*v, 'f', 1) + QLatin1Char(' ') + QLatin1String(unit);
}

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString row(const QString &a, const QString &b, const QString &c = QString())
{
    return QStringLiteral("<tr><td>%1</td><td><b>%2</b></td><td>%3</td></tr>").arg(a, b, c);
}

QString limitsSentence(const EbuLimits &L)
{
    QStringList parts;
    parts << QStringLiteral("target %1").arg(fixed(L.TLUFS, "LUFS"));
    if (limit(L.TDIFF))
        parts << QStringLiteral("tolerance ±%1").arg(fixed(L.TDIFF, "LU"));
    if (limit(L.TLRA))
        parts << QStringLiteral("LRA at most %1").arg(fixed(L.TLRA, "LU"));
    if (limit(L.TTP))
        parts << QStringLiteral("true peak at most %1").arg(fixed(L.TTP, "dBTP"));
    if (limit(L.TM))
        parts << QStringLiteral("M at most %1 above I").arg(fixed(L.TM, "LU"));
    if (limit(L.TS))
        parts << QStringLiteral("S at most %1 above I").arg(fixed(L.TS, "LU"));
    return parts.join(QStringLiteral(", "));
}

QString findingsHtml(const ProblemLists &lists)
{
    auto group = [](const char *title, const QStringList &items) {
        if (items.isEmpty())
            return QString();
        QString html = QStringLiteral("<p><b>%1</b></p><ul>").arg(QLatin1String(title));
        for (const QString &i : items)
            html += QStringLiteral("<li>%1</li>").arg(esc(i.trimmed()));
        return html + QStringLiteral("</ul>");
    };
    // The groups and their order of the window's findings.
    QString html = group("Cannot be fixed", lists.fatalError) +
                   group("Fixable without altering the video", lists.minorError) +
                   group("Fixable with a transcode", lists.mediumError);
    const QString notes = group("For your information (not errors)", lists.notes);
    return (html.isEmpty() ? QStringLiteral("<p>Nothing wrong with this file.</p>") : html) + notes;
}

// How the file checks beyond loudness went, in a sentence.
QString checksSentence(const qc::CheckFigures &f)
{
    auto state = [](const QString &s) {
        if (s == QLatin1String("done"))
            return QStringLiteral("done");
        if (s == QLatin1String("off"))
            return QStringLiteral("switched off");
        if (s == QLatin1String("running"))
            return QStringLiteral("still running when this report was made");
        return QStringLiteral("not run (%1)").arg(s);
    };
    return QStringLiteral("Audio checks: %1. Picture checks: %2.")
        .arg(state(f.audioQc), state(f.videoQc));
}

// Rows of the event table that fit the second page; the rest are counted.
const int kEventRows = 48;
// The least height of the graph on the first page, at the page's resolution.
const int kLeastGraph = 300;

int findingCount(const ProblemLists &lists)
{
    return int(lists.fatalError.size() + lists.minorError.size() + lists.mediumError.size() +
               lists.notes.size());
}

} // namespace

bool isPdf(const QString &path)
{
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

QByteArray pdf(const qc::Report &r, const QString &logo)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(150);
    writer.setTitle(QStringLiteral("Loudness QC report: ") + r.file);
    writer.setCreator(QStringLiteral("Kestrune"));

    QPainter painter(&writer);
    const QRect page = painter.viewport();
    const int width = page.width();
    int y = 0;

    // The user's logo, when it reads as an image; a broken one is left out.
    QImageReader reader(logo);
    const QImage image = logo.isEmpty() ? QImage() : reader.read();
    if (!image.isNull()) {
        const QImage scaled =
            image.scaled(width / 3, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QPoint(width - scaled.width(), 0), scaled);
    }

    auto layOut = [&](QTextDocument &doc, const QString &html, int blockWidth) {
        doc.setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 9));
        // Laid out for the page, not the screen.
        doc.documentLayout()->setPaintDevice(&writer);
        doc.setHtml(html);
        doc.setTextWidth(blockWidth);
    };
    auto block = [&](const QString &html, int top, int blockWidth) {
        QTextDocument doc;
        layOut(doc, html, blockWidth);
        painter.save();
        painter.translate(0, top);
        doc.drawContents(&painter);
        painter.restore();
        return int(doc.size().height());
    };
    auto height = [&](const QString &html) {
        QTextDocument doc;
        layOut(doc, html, width);
        return int(doc.size().height());
    };
    // Text longer than a page goes on over as many new pages as it needs;
    // the layout moves a line that would straddle two pages to the next.
    auto pages = [&](const QString &html) {
        QTextDocument doc;
        layOut(doc, html, width);
        doc.setPageSize(QSizeF(width, page.height()));
        for (int i = 0; i < doc.pageCount(); ++i) {
            writer.newPage();
            const QRectF slice(0, double(i) * page.height(), width, page.height());
            painter.save();
            painter.translate(0, -slice.top());
            doc.drawContents(&painter, slice);
            painter.restore();
        }
    };

    QString head = QStringLiteral("<h2>Loudness QC report</h2><p><b>%1</b><br>%2</p>")
                       .arg(esc(r.file), esc(r.date));
    y += qMax(block(head, y, width * 2 / 3), image.isNull() ? 0 : 90) + 5;

    QString facts = QStringLiteral("<table cellspacing=0 cellpadding=2>");
    facts += row(QStringLiteral("Preset"), esc(r.preset), esc(limitsSentence(r.limits)));
    facts +=
        row(QStringLiteral("Duration"), QString::number(r.duration, 'f', 2) + QStringLiteral(" s"));
    facts += row(QStringLiteral("Start timecode"), esc(r.startTimecode));
    facts += row(QStringLiteral("Video"),
                 r.videoFormat.isEmpty() ? QStringLiteral("none") : esc(r.videoFormat));
    facts += row(QStringLiteral("Audio tracks"), esc(r.audioTracks.join(QStringLiteral(", "))));
    facts += QStringLiteral("<tr><td colspan=3>&nbsp;</td></tr>");
    const EbuLimits &L = r.limits;
    facts +=
        row(QStringLiteral("Integrated loudness"), fixed(r.integrated, "LUFS"),
            limit(L.TDIFF)
                ? QStringLiteral("target %1 ±%2").arg(fixed(L.TLUFS, "LUFS"), fixed(L.TDIFF, "LU"))
                : QStringLiteral("target %1").arg(fixed(L.TLUFS, "LUFS")));
    facts += row(QStringLiteral("Loudness range"), fixed(r.lra, "LU"),
                 limit(L.TLRA) ? QStringLiteral("at most %1").arg(fixed(L.TLRA, "LU")) : QString());
    facts += row(QStringLiteral("Highest true peak"), fixed(r.truePeak, "dBTP"),
                 limit(L.TTP) ? QStringLiteral("at most %1 after correction (%2)")
                                    .arg(fixed(L.TTP, "dBTP"), fixed(r.correctedPeak, "dBTP"))
                              : QString());
    facts += QStringLiteral("</table>");
    y += block(facts, y, width) + 5;

    y += block(QStringLiteral("<h3>Verdict: %1</h3><p>%2</p>")
                   .arg(esc(r.verdictWord()), esc(r.verdictText())),
               y, width);
    // The findings stay on the first page while the graph keeps its room
    // there; a longer list follows the graph on pages of its own.
    const QString findings = QStringLiteral("<h3>Findings</h3>") + findingsHtml(r.lists) +
                             QStringLiteral("<p>%1</p>").arg(esc(checksSentence(r)));
    const bool findingsFit = height(findings) <= page.height() - y - kLeastGraph - 40;
    if (findingsFit)
        y += block(findings, y, width) + 5;
    else
        y += block(QStringLiteral("<h3>Findings</h3><p>%1 findings, listed after the graph.</p>")
                       .arg(findingCount(r.lists)),
                   y, width) +
             5;

    // The graph, drawn as on screen, in the space left on the page.
    const int graphHeight = qMax(kLeastGraph, page.height() - y - 40);
    {
        // As a picture: the plot lays its text out for the screen, which
        // does not match the page's resolution. At its own size: a scaled
        // painter strokes the dense curves on Qt's slow path (0.8 s against
        // 40 ms for an hour).
        const int logicalWidth = 1000;
        const int logicalHeight = logicalWidth * graphHeight / width;
        LoudnessPlot plot;
        plot.resize(logicalWidth, logicalHeight);
        plot.setReport(r);
        const QPixmap picture = plot.toPixmap(logicalWidth, logicalHeight, 1.0);
        painter.drawPixmap(QRect(0, y, width, graphHeight), picture);
        y += graphHeight;
    }
    if (!findingsFit)
        pages(findings);
    if (r.events.isEmpty()) {
        if (findingsFit)
            block(QStringLiteral("<p>No events.</p>"), qMin(y, page.height() - 30), width);
    } else {
        writer.newPage();
        QString events = QStringLiteral("<h3>Events (%1)</h3><table cellspacing=0 cellpadding=2>"
                                        "<tr><th align=left>In</th><th align=left>Out</th>"
                                        "<th align=left>Kind</th><th align=left>Action</th></tr>")
                             .arg(r.events.size());
        const int shown = qMin(int(r.events.size()), kEventRows);
        for (int i = 0; i < shown; ++i) {
            const qc::Event &e = r.events.at(i);
            events += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                          .arg(e.timecodeIn, e.timecodeOut, esc(e.kind), esc(e.action));
        }
        events += QStringLiteral("</table>");
        if (shown < r.events.size())
            events += QStringLiteral("<p>… and %1 more events: the JSON report lists them all.</p>")
                          .arg(r.events.size() - shown);
        block(events, 0, width);
    }
    painter.end();
    return bytes;
}

bool write(const qc::Report &report, const QString &path, const QString &logo, QString *error)
{
    const QByteArray bytes = isPdf(path) ? pdf(report, logo)
                                         : QByteArray::fromStdString(qc::reportJson(report).dump(
                                               1, ' ', false, Json::error_handler_t::replace)) +
                                               '\n';
    QString why;
    if (!textfile::writeAtomic(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("The report could not be written to %1: %2").arg(path, why);
        return false;
    }
    return true;
}

} // namespace qcfile
