#include "report/report_file.h"

#include "report/ebu_qc_report.h"
#include "report/loudness_plot.h"
#include "result/guidance.h"
#include "util/text_file.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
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

QString findingsHtml(const qc::CheckFigures &r)
{
    auto group = [&r](const char *title, fileqc::List list) {
        QString items;
        for (const qc::Finding &f : r.findings) {
            if (f.list != list)
                continue;
            items += QStringLiteral("<li>%1").arg(esc(f.text.trimmed()));
            // How sure the check is: a small margin is one to look at twice.
            if (f.check && f.check->margin)
                items += QStringLiteral(" (margin %1 past its threshold)")
                             .arg(*f.check->margin, 0, 'f', 2);
            const QString remedy = guidance::remedy(f);
            if (!remedy.isEmpty())
                items += QStringLiteral("<br><i>What to do: %1</i>").arg(esc(remedy));
            items += QStringLiteral("</li>");
        }
        if (items.isEmpty())
            return QString();
        return QStringLiteral("<p><b>%1</b></p><ul>%2</ul>").arg(QLatin1String(title), items);
    };
    // The groups and their order of the window's findings.
    QString html = group("Cannot be fixed", fileqc::List::Fatal) +
                   group("Fixable without altering the video", fileqc::List::Minor) +
                   group("Fixable with a transcode", fileqc::List::Medium);
    const QString notes = group("For your information (not errors)", fileqc::List::Note);
    return (html.isEmpty() ? QStringLiteral("<p>Nothing wrong with this file.</p>") : html) + notes;
}

// One line of the timed list: a loudness event or a file check's stretch.
struct Timed
{
    double at = 0;
    QString in, out, kind, what;
};

// The loudness events and the file checks' findings that have a time, in
// the order they happen: what the client looks for in the clip.
QList<Timed> timedList(const qc::Report &r)
{
    QList<Timed> list;
    for (const qc::Event &e : r.events)
        list.append({e.in, e.timecodeIn, e.timecodeOut, e.kind, e.action});
    for (const fileqc::Finding &f : r.qc) {
        if (f.in < 0)
            continue;
        list.append({f.in, fileqc::timecodeAt(f.in, r.startTimecode, r.rate),
                     fileqc::timecodeAt(qMax(f.in, f.out), r.startTimecode, r.rate), f.kind,
                     f.message});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const Timed &a, const Timed &b) { return a.at < b.at; });
    return list;
}

// Black on white, whatever theme the window runs with: the report is paper.
QPalette printPalette()
{
    QPalette p;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Text, Qt::black);
        p.setColor(g, QPalette::WindowText, Qt::black);
        p.setColor(g, QPalette::Base, Qt::white);
        p.setColor(g, QPalette::Window, Qt::white);
        p.setColor(g, QPalette::Link, QColor(0, 0, 160));
    }
    return p;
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

int findingCount(const qc::CheckFigures &r)
{
    return int(r.findings.size());
}

} // namespace

QString verdictColour(qc::Verdict v)
{
    switch (v) {
    case qc::Verdict::Fail:
        return QStringLiteral("#c00000");
    case qc::Verdict::PassAfterFixing:
        return QStringLiteral("#b35900");
    default:
        return QStringLiteral("#007a1f");
    }
}

bool isPdf(const QString &path)
{
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

bool isXml(const QString &path)
{
    return path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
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
    // The clip by its name: a client has no use for the path on our disks.
    const QString clipName = QFileInfo(r.file).fileName();
    const QString tool = qc::toolName();
    writer.setTitle(QStringLiteral("QC report: ") + clipName);
    writer.setCreator(tool);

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
    // Drawn with the print palette: drawContents would take the
    // application's, and a dark theme's pale text would reach the paper.
    const QPalette paper = printPalette();
    auto draw = [&](QTextDocument &doc, const QRectF &clip) {
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = paper;
        if (clip.isValid()) {
            painter.setClipRect(clip);
            context.clip = clip;
        }
        doc.documentLayout()->draw(&painter, context);
        painter.setClipping(false);
    };
    auto block = [&](const QString &html, int top, int blockWidth) {
        QTextDocument doc;
        layOut(doc, html, blockWidth);
        painter.save();
        painter.translate(0, top);
        draw(doc, QRectF());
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
            draw(doc, slice);
            painter.restore();
        }
    };

    QString head = QStringLiteral("<h2>QC report</h2><p><b>%1</b><br>Report %2, made %3 "
                                  "by %4</p>")
                       .arg(esc(clipName), esc(r.reportId()), esc(r.date), esc(tool));
    y += qMax(block(head, y, width * 2 / 3), image.isNull() ? 0 : 90) + 5;

    QString facts = QStringLiteral("<table cellspacing=0 cellpadding=2>");
    // The spot as the broadcaster knows it, when the details are known.
    for (const auto &d : r.details)
        if (!d.second.trimmed().isEmpty())
            facts += row(esc(d.first), esc(d.second));
    if (!r.details.isEmpty())
        facts += QStringLiteral("<tr><td colspan=3>&nbsp;</td></tr>");
    facts += row(QStringLiteral("Preset"), esc(r.preset), esc(limitsSentence(r.limits)));
    facts +=
        row(QStringLiteral("Duration"), QString::number(r.duration, 'f', 2) + QStringLiteral(" s"));
    facts += row(QStringLiteral("Start timecode"), esc(r.startTimecode));
    facts += row(QStringLiteral("Picture"),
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

    const qc::Verdict verdict = qc::verdictOf(r.lists);
    y += block(QStringLiteral("<h3>Verdict: <span style=\"color:%1\">%2</span></h3><p>%3<br>"
                              "Loudness: %4</p>")
                   .arg(verdictColour(verdict), esc(r.verdictWord()), esc(r.conclusion()),
                        esc(r.verdictText())),
               y, width);
    // The findings stay on the first page while the graph keeps its room
    // there; a longer list follows the graph on pages of its own.
    const QString findings = QStringLiteral("<h3>Findings</h3>") + findingsHtml(r) +
                             QStringLiteral("<p>%1</p>").arg(esc(checksSentence(r)));
    const bool findingsFit = height(findings) <= page.height() - y - kLeastGraph - 40;
    if (findingsFit)
        y += block(findings, y, width) + 5;
    else
        y += block(QStringLiteral("<h3>Findings</h3><p>%1 findings, listed after the graph.</p>")
                       .arg(findingCount(r)),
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
    const QList<Timed> timed = timedList(r);
    if (timed.isEmpty()) {
        if (findingsFit)
            block(QStringLiteral("<p>No events: nothing out of the limits at any time.</p>"),
                  qMin(y, page.height() - 30), width);
    } else {
        writer.newPage();
        QString events = QStringLiteral("<h3>Events (%1)</h3><table cellspacing=0 cellpadding=2>"
                                        "<tr><th align=left>In</th><th align=left>Out</th>"
                                        "<th align=left>Kind</th><th align=left>What</th></tr>")
                             .arg(timed.size());
        const int shown = qMin(int(timed.size()), kEventRows);
        for (int i = 0; i < shown; ++i) {
            const Timed &e = timed.at(i);
            events += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                          .arg(e.in, e.out, esc(e.kind), esc(e.what));
        }
        events += QStringLiteral("</table>");
        if (shown < timed.size())
            events += QStringLiteral("<p>… and %1 more events: the JSON report lists them all.</p>")
                          .arg(timed.size() - shown);
        block(events, 0, width);
    }
    painter.end();
    return bytes;
}

namespace {

bool writeBytes(const QByteArray &bytes, const QString &path, QString *error)
{
    QString why;
    if (!textfile::writeAtomic(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("The report could not be written to %1: %2").arg(path, why);
        return false;
    }
    return true;
}

} // namespace

bool write(const qc::Report &report, const QString &path, const QString &logo, QString *error)
{
    const QByteArray bytes = isPdf(path)   ? pdf(report, logo)
                             : isXml(path) ? ebuqc::reportXml(report)
                                           : QByteArray::fromStdString(qc::reportJson(report).dump(
                                                 1, ' ', false, Json::error_handler_t::replace)) +
                                                 '\n';
    return writeBytes(bytes, path, error);
}

bool writeNotAnalysed(const qc::Report &report, const QString &failure, const QString &path,
                      QString *error)
{
    return writeBytes(ebuqc::reportXml(report, failure), path, error);
}

} // namespace qcfile
