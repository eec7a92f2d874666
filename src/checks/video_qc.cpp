#include "checks/video_qc.h"

#include "loudness/meter_reader.h"
#include "util/number_text.h"
#include "util/tool_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace videoqc {

namespace {

// A finding of the picture over a stretch, its length as its value.
fileqc::Finding stretchFinding(double in, double out)
{
    fileqc::Finding f;
    f.group = fileqc::Group::Video;
    f.in = in;
    f.out = out;
    f.value = out - in;
    return f;
}

// The names the metadata filters are given in the graph, which FFmpeg puts
// at the head of their lines ("[metadata@YMIN @ 0x...]").
const char *const kLevelKeys[6] = {"YMIN", "YMAX", "UMIN", "UMAX", "VMIN", "VMAX"};
const char *const kAreaNames[3] = {"A0", "A1", "A2"};
const char kComponents[3] = {'Y', 'U', 'V'};

// "G07U": the grid cell 7's mean Cb; nothing for any other name.
std::optional<std::pair<int, int>> gridName(QStringView tag)
{
    if (tag.size() != 4 || tag.at(0) != QLatin1Char('G') || !tag.at(1).isDigit() ||
        !tag.at(2).isDigit())
        return std::nullopt;
    const int cell = (tag.at(1).unicode() - '0') * 10 + (tag.at(2).unicode() - '0');
    for (int c = 0; c < 3; ++c)
        if (tag.at(3) == QLatin1Char(kComponents[c]) && cell < kGridCells)
            return std::make_pair(cell, c);
    return std::nullopt;
}

// A number after `key` in `text` ("black_start:1.2"), or nothing.
std::optional<double> numberAfter(QStringView text, QStringView key)
{
    const int at = int(text.indexOf(key));
    if (at < 0)
        return std::nullopt;
    QStringView rest = text.mid(at + key.size()).trimmed();
    int end = 0;
    while (end < rest.size() && !rest.at(end).isSpace())
        ++end;
    bool ok = false;
    const double value = rest.left(end).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A count after `key` in an idet summary ("TFF:   750").
int countAfter(QStringView text, QStringView key)
{
    const auto value = numberAfter(text, key);
    return value && *value >= 0 && *value < 1e9 ? int(*value) : 0;
}

QString percent(double share)
{
    return QString::number(100.0 * share, 'f', 1) + QStringLiteral(" %");
}

bool topFirst(const QString &order)
{
    // FFmpeg names the coded order first, the displayed one second; "bt" is
    // shown top field first.
    return order == QLatin1String("tt") || order == QLatin1String("bt");
}

bool bottomFirst(const QString &order)
{
    return order == QLatin1String("bb") || order == QLatin1String("tb");
}

// One of the statistics the graph prints under its metadata filters' names.
bool isStatistic(QStringView tag)
{
    for (const char *key : kLevelKeys)
        if (tag == QLatin1String(key))
            return true;
    for (const char *name : kAreaNames)
        if (tag == QLatin1String(name))
            return true;
    return gridName(tag) || tag == QLatin1String("IDS") || tag == QLatin1String("IDM");
}

} // namespace

LevelLimits levelLimits(int bits)
{
    // EBU R 103 (v2.0, 2016, and v3.0, 2020) allows Y' and the R', G', B'
    // signals 5-246 at 8 bits and 20-984 at 10 bits: the nominal range
    // 16-235 (64-940) widened by about 5 % of it on each side. It gives no
    // separate figures for Cb and Cr, whose excursions it judges through the
    // R', G', B' they make. Working out R'G'B' for every pixel would cost more
    // than the checks may, so the colour difference signals are held to
    // their own nominal range, 16-240 (64-960), widened by the same 5 %:
    // 5-251 (20-1004). That catches gross chroma errors; it is not R 103's
    // gamut test.
    bits = std::clamp(bits, 8, 16);
    LevelLimits l;
    if (bits == 8) {
        l = {5, 246, 5, 251};
    } else if (bits == 10) {
        l = {20, 984, 20, 1004};
    } else {
        // The 10-bit figures carried to the deeper code words.
        const int up = 1 << (bits - 10);
        l = {20 * up, 984 * up + (up - 1), 20 * up, 1004 * up + (up - 1)};
    }
    return l;
}

double luminance(double y8)
{
    // ITU-R BT.1702 sets its thresholds in cd/m² of the screen. The signal is
    // taken to the screen with the BT.1886 display (gamma 2.4, black at 0) at
    // a peak white of 200 cd/m²: an assumption of this pre-screen, as the
    // conversion could not be checked against BT.1702's own text.
    const double v = std::clamp((y8 - 16.0) / 219.0, 0.0, 1.0);
    return 200.0 * std::pow(v, 2.4);
}

std::optional<QString> truncation(double declared, double decoded)
{
    if (!(declared >= 0))
        return std::nullopt;
    const double shortBy = declared - decoded;
    if (!(shortBy > meter::kShortfallSeconds && shortBy > meter::kShortfallShare * declared))
        return std::nullopt;
    return QStringLiteral("the file is truncated or damaged: its picture ends after %1 s, but "
                          "the file says it lasts %2 s")
        .arg(QString::number(std::max(decoded, 0.0), 'f', 2), QString::number(declared, 'f', 2));
}

QStringList arguments(const QString &video, const fileqc::Rules &rules)
{
    // One pass over the first video stream, kept cheap beside the decode.
    // Black, freeze, the levels and the flash pre-screen look at a picture a
    // sixteenth of the size (even sides): statistics at full size cost more
    // than the decode itself. The levels so see the picture after a spatial
    // low-pass (R 103 measures after one and tolerates small excursions): the
    // area filter averages each block, where a sampling filter would keep the
    // one-pixel overshoot that any sharpening or upscaling leaves on edges.
    // The share of the small picture beyond the allowance is measured by a
    // lookup that marks those pixels, averaged by signalstats. idet needs
    // both fields of every line and a run of frames: it sees every frame, cut
    // to the middle quarter of its width, on Y' alone (its votes on the
    // colour planes cost four times the luma's and changed no clip's
    // result). The grid's cells are averaged down to one 8-bit pixel each
    // for the flash pre-screen and the leader's bars, written raw.
    // Freeze looks at the picture an eighth of the size on the way down:
    // grain still shows there, so a dark scene that barely moves is not
    // taken for a still one, while coding noise is averaged away.
    // Each statistic goes through its own metadata filter so that only it is
    // printed. The small picture is brought into narrow range on the way, as
    // the delivery's transcode brings it: a full-range source's white at 255
    // is white, not super-white.
    QString levels;
    for (const char *key : kLevelKeys)
        levels += QStringLiteral(",metadata@%1=mode=print:key=lavfi.signalstats.%1")
                      .arg(QLatin1String(key));
    const char *const stats[3] = {"YAVG", "UAVG", "VAVG"};
    QString area;
    for (int c = 0; c < 3; ++c)
        area += QStringLiteral(",metadata@%1=mode=print:key=lavfi.signalstats.%2")
                    .arg(QLatin1String(kAreaNames[c]), QLatin1String(stats[c]));
    // clang-format off
    const QString graph =
        QStringLiteral("[0:v:0]split=2[f][s];"
                       "[f]crop=w=max(2\\,trunc(iw/8)*2):h=ih,extractplanes=y,idet,"
                       "metadata@IDS=mode=print:key=lavfi.idet.single.current_frame,"
                       "metadata@IDM=mode=print:key=lavfi.idet.multiple.current_frame,nullsink;"
                       "[s]scale=w=max(2\\,trunc(iw/16)*2):h=max(2\\,trunc(ih/16)*2):flags=area:out_range=tv,"
                       "freezedetect=n=-60dB:d=%2,"
                       "scale=w=max(2\\,trunc(iw/4)*2):h=max(2\\,trunc(ih/4)*2):flags=area,"
                       "blackdetect=d=%1:pix_th=0.10,split=3[l][x][q];"
                       "[l]signalstats%3[out];"
                       "[x]format=yuv444p,lutyuv=y='if(lt(val\\,5)+gt(val\\,246)\\,235\\,16)':"
                       "u='if(lt(val\\,5)+gt(val\\,251)\\,240\\,16)':v='if(lt(val\\,5)+gt(val\\,251)\\,240\\,16)',"
                       "signalstats%4,nullsink;"
                       "[q]scale=%5:%5:flags=area,format=yuv444p[grid]")
            .arg(std::min(rules.value("black", "shortest"), rules.value("black", "ends")))
            .arg(rules.value("freeze", "shortest"))
            .arg(levels, area)
            .arg(kGridSide);
    // One filter thread: the pictures are so small that handing slices to
    // threads costs more than it saves. The grid goes out raw, every frame
    // as it comes (no frame rate to keep), 48 bytes a frame on standard
    // output: printed, its 48 values cost more than the rest of the checks.
    return {"-hide_banner", "-nostdin", "-nostats", "-v", "info",
            "-i", video,
            "-filter_complex_threads", "1", "-filter_complex", graph,
            "-map", "[out]", "-f", "null", "-",
            "-map", "[grid]", "-fps_mode", "passthrough", "-f", "rawvideo", "pipe:1"};
    // clang-format on
}

LineReader::LineReader(const Context &context)
    : m_context(context), m_bound(context.duration, kLinesPerSecond)
{
}

bool LineReader::takeStretch(double start, double end)
{
    return m_bound.takeTime(start) && m_bound.takeTime(end) &&
           m_bound.takeCount(m_black.size() + m_freeze.size() + 1, kStretchesPerSecond,
                             "black and frozen stretches");
}

std::optional<QString> LineReader::readLine(QStringView line)
{
    if (!m_bound.takeLine())
        return std::nullopt;
    const QStringView text = line.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    // FFmpeg describes its input first; the first video stream there is the
    // one mapped, and its pixel format tells the depth of the samples.
    if (!m_inputDone) {
        if (text.startsWith(QLatin1String("Output #")) ||
            text.startsWith(QLatin1String("Stream mapping:"))) {
            m_inputDone = true;
        } else if (text.startsWith(QLatin1String("Stream #")) &&
                   text.contains(QLatin1String(": Video: "))) {
            static const QRegularExpression format(
                QStringLiteral(": Video: [^,]*, ([a-z]+[a-z0-9]*?)(\\d+)?(le|be)?[(,\\s]"));
            const auto m = format.match(text.toString() + QLatin1Char(' '));
            if (m.hasMatch()) {
                const int bits = m.captured(2).toInt();
                m_bits = bits >= 8 && bits <= 16 && !m.captured(3).isEmpty() ? bits : 8;
            }
            m_inputDone = true;
            return std::nullopt;
        }
    }
    if (text.contains(QLatin1String("matches no streams")) ||
        text.contains(QLatin1String("Output file #0 does not contain any stream"))) {
        m_noVideo = true;
    }

    if (text.startsWith(QLatin1Char('['))) {
        const int close = int(text.indexOf(QLatin1Char(']')));
        if (close > 0) {
            QStringView name = text.mid(1, close - 1);
            const int at = int(name.indexOf(QLatin1String(" @ ")));
            if (at >= 0)
                name = name.left(at);
            const QStringView rest = text.mid(close + 1).trimmed();
            if (name.startsWith(QLatin1String("metadata@"))) {
                const QStringView tag = name.mid(9);
                if (rest.startsWith(QLatin1String("frame:"))) {
                    const auto n = numberAfter(rest, u"frame:");
                    const auto t = numberAfter(rest, u"pts_time:");
                    if (!n || !t || *n < 0 || *n > 1e9 || *t < -1e6 || *t > 1e7)
                        return std::nullopt;
                    // Only the graph's own statistics: a name never asked
                    // for would each take a place of its own.
                    if (!isStatistic(tag) || !m_bound.takeTime(*t))
                        return std::nullopt;
                    const long long frame = (long long)(*n);
                    if (!m_frames.contains(frame) &&
                        !m_bound.takeCount(m_frames.size() + 1, kFramesPerSecond, "picture frames"))
                        return std::nullopt;
                    m_current.insert(tag.toString(), frame);
                    const bool added = !m_frames.contains(frame);
                    Frame &f = m_frames[frame];
                    if (added)
                        takeGrid(frame, f);
                    f.t = *t;
                    // The progress follows the first statistic of a frame.
                    if (tag == QLatin1String(kLevelKeys[0])) {
                        const double before = m_lastT;
                        m_lastT = std::max(m_lastT, *t);
                        const double mark = std::floor(*t / 10.0) * 10.0;
                        if (mark >= 10 && before < mark && *t >= mark)
                            return QStringLiteral("Checking picture at: ") +
                                   fileqc::timecodeAt(mark, QString(), m_context.rate);
                    }
                    return std::nullopt;
                }
                readMetadata(tag, rest);
                return std::nullopt;
            }
            if (rest.startsWith(QLatin1String("black_start:"))) {
                const auto start = numberAfter(rest, u"black_start:");
                const auto end = numberAfter(rest, u"black_end:");
                if (start && end && *end >= *start && takeStretch(*start, *end))
                    m_black.append({*start, *end});
                return std::nullopt;
            }
            if (rest.startsWith(QLatin1String("lavfi.freezedetect."))) {
                readFreeze(rest);
                return std::nullopt;
            }
            if (rest.contains(QLatin1String("frame detection:")) ||
                rest.startsWith(QLatin1String("Repeated Fields:"))) {
                readIdet(rest);
                return std::nullopt;
            }
        }
    }
    m_lastOther = tooltext::clean(text);
    return std::nullopt;
}

void LineReader::readMetadata(QStringView name, QStringView rest)
{
    const auto current = m_current.constFind(name.toString());
    if (current == m_current.constEnd())
        return;
    const int eq = int(rest.indexOf(QLatin1Char('=')));
    if (eq < 0)
        return;
    Frame &f = m_frames[*current];
    if (rest.startsWith(QLatin1String("lavfi.idet."))) {
        const QStringView vote = rest.mid(eq + 1).trimmed();
        const char c = vote == QLatin1String("tff")            ? 't'
                       : vote == QLatin1String("bff")          ? 'b'
                       : vote == QLatin1String("progressive")  ? 'p'
                       : vote == QLatin1String("undetermined") ? 'u'
                                                               : 0;
        (name == QLatin1String("IDS") ? f.single : f.multi) = c;
        return;
    }
    if (!rest.startsWith(QLatin1String("lavfi.signalstats.")))
        return;
    bool ok = false;
    const double value = rest.mid(eq + 1).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 65535)
        return;
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(kLevelKeys[i]))
            f.levels[i] = int(value);
    // The marked pixels are 235 (240) and the rest 16: the mean says their share.
    for (int c = 0; c < 3; ++c)
        if (name == QLatin1String(kAreaNames[c]))
            f.beyond[c] = float(std::clamp((value - 16.0) / (c == 0 ? 219.0 : 224.0), 0.0, 1.0));
    if (const auto cell = gridName(name))
        f.grid[cell->first][cell->second] = short(std::lround(std::min(value, 255.0)));
}

void LineReader::readGrid(const QByteArray &bytes)
{
    if (m_bound.refused())
        return;
    const long long before = m_grid.size() / kGridBytes;
    m_grid += bytes;
    const long long after = m_grid.size() / kGridBytes;
    if (after > before && !m_bound.takeCount(after, kFramesPerSecond, "picture frames")) {
        m_grid.clear();
        return;
    }
    for (long long n = before; n < after; ++n) {
        const auto f = m_frames.find(n);
        if (f != m_frames.end())
            takeGrid(n, *f);
    }
}

void LineReader::takeGrid(long long frame, Frame &f) const
{
    if (frame < 0 || (frame + 1) * kGridBytes > m_grid.size())
        return;
    // Planar: the Y' of the 16 cells, then their Cb, then their Cr.
    const auto *at =
        reinterpret_cast<const unsigned char *>(m_grid.constData()) + frame * kGridBytes;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kGridCells; ++i)
            f.grid[i][c] = short(at[c * kGridCells + i]);
}

bool LineReader::Frame::gridRead() const
{
    return std::none_of(&grid[0][0], &grid[0][0] + kGridCells * 3, [](short v) { return v < 0; });
}

void LineReader::readFreeze(QStringView rest)
{
    if (const auto start = numberAfter(rest, u"freeze_start:")) {
        if (takeStretch(*start, *start))
            m_freeze.append({*start, -1});
    } else if (const auto end = numberAfter(rest, u"freeze_end:")) {
        if (!m_bound.takeTime(*end))
            return;
        if (!m_freeze.isEmpty() && m_freeze.last().end < 0 && *end >= m_freeze.last().start)
            m_freeze.last().end = *end;
    }
}

void LineReader::readIdet(QStringView rest)
{
    // A graph that is set up twice prints an empty summary first; the last
    // summary is the run's.
    const bool multi = rest.startsWith(QLatin1String("Multi frame detection:"));
    if (!multi && !rest.startsWith(QLatin1String("Single frame detection:")))
        return;
    Votes &v = multi ? m_multi : m_single;
    v.tff = countAfter(rest, u"TFF:");
    v.bff = countAfter(rest, u"BFF:");
    v.progressive = countAfter(rest, u"Progressive:");
    v.undetermined = countAfter(rest, u"Undetermined:");
    m_idetRead = m_idetRead || multi;
}

QString LineReader::tc(double seconds) const
{
    return fileqc::timecodeAt(seconds, m_context.startTimecode, m_context.rate);
}

double LineReader::frameSeconds() const
{
    if (m_frames.size() >= 2) {
        const double first = m_frames.first().t;
        const double last = m_frames.last().t;
        const double step = (last - first) / double(m_frames.lastKey() - m_frames.firstKey());
        // Down to one frame in two seconds: a slide show at 1 fps is video too.
        if (std::isfinite(step) && step > 0.001 && step <= 2.0)
            return step;
    }
    const double rate = numtext::parse(m_context.rate).value_or(25.0);
    return rate > 0 ? 1.0 / rate : 0.04;
}

double LineReader::decodedSeconds() const
{
    if (m_frames.isEmpty())
        return 0;
    double last = 0;
    for (const Frame &f : m_frames)
        last = std::max(last, f.t);
    return last + frameSeconds();
}

double LineReader::endSeconds() const
{
    return m_frames.isEmpty() ? std::max(0.0, m_context.duration) : decodedSeconds();
}

fileqc::Programme LineReader::scope() const
{
    fileqc::Programme p = m_context.programme;
    if (p.from < 0) {
        const auto l = leader();
        p.from = l ? l->end : 0;
    }
    if (p.to < 0 || p.to > endSeconds())
        p.to = endSeconds();
    return p;
}

bool LineReader::inScope(double t) const
{
    return t >= m_scope.from - 1e-6 && t < m_scope.to - 1e-6;
}

QList<fileqc::Finding> LineReader::findings() const
{
    // The scope is worked out once; the checks below read it.
    m_scope = scope();
    QList<fileqc::Finding> out;
    addBlack(out);
    addFreeze(out);
    addFieldOrder(out);
    addLevels(out);
    addFlash(out);
    // A long file can hold thousands of each; one line per kind says it.
    const QString &start = m_context.startTimecode;
    fileqc::mergeRepeats(out, QStringLiteral("black"),
                         QStringLiteral("Black picture inside the programme"), QString(), start,
                         m_context.rate);
    fileqc::mergeRepeats(
        out, QStringLiteral("freeze"), QStringLiteral("Frozen picture inside the programme"),
        QStringLiteral("A still card can be meant; please look at it."), start, m_context.rate);
    fileqc::mergeRepeats(out, QStringLiteral("flash"), QStringLiteral("Possible flashing hazard"),
                         QStringLiteral("Pre-screen, not a certificate: have it tested."), start,
                         m_context.rate);
    return out;
}

LineReader::Stretch LineReader::blackReach(Stretch s) const
{
    const double end = endSeconds();
    if (s.end >= end - frameSeconds() * 1.5)
        s.end = std::max(s.end, end);
    return s;
}

void LineReader::addBlack(QList<fileqc::Finding> &out) const
{
    const double half = frameSeconds() / 2;
    const double end = endSeconds();
    const double shortest = m_context.rules.value("black", "shortest");
    const double ends = m_context.rules.value("black", "ends");
    for (const Stretch &found : m_black) {
        Stretch s = blackReach(found);
        // Only the programme's part counts; its head and tail are the programme's.
        s.start = std::max(s.start, m_scope.from);
        s.end = std::min(s.end, m_scope.to);
        if (s.end - s.start < half)
            continue;
        const double length = s.end - s.start;
        const bool head = s.start <= m_scope.from + half;
        const bool tail = s.end >= std::min(end, m_scope.to) - half;
        const bool fatal = (head || tail) && length >= ends - half;
        if (length < shortest - half && !fatal)
            continue;
        fileqc::Finding f = stretchFinding(s.start, s.end);
        const QString span = QStringLiteral("%1 s (%2 to %3)")
                                 .arg(QString::number(length, 'f', 2), tc(s.start), tc(s.end));
        if (head || tail) {
            f.kind = head ? QStringLiteral("black-head") : QStringLiteral("black-tail");
            f.list = fatal ? fileqc::List::Fatal : fileqc::List::Note;
            f.margin = length - (fatal ? ends : shortest);
            f.message = (head ? QStringLiteral("Black picture at the head: ")
                              : QStringLiteral("Black picture at the tail: ")) +
                        span +
                        (fatal ? QStringLiteral(". The programme must fill the spot; a "
                                                "transcode cannot mend this.")
                               : QStringLiteral("."));
        } else {
            f.kind = QStringLiteral("black");
            f.list = fileqc::List::Note;
            f.margin = length - shortest;
            f.message = QStringLiteral("Black picture inside the programme: ") + span + '.';
        }
        out << f;
    }
}

void LineReader::addFreeze(QList<fileqc::Finding> &out) const
{
    const double half = frameSeconds() / 2;
    const double end = endSeconds();
    const double shortest = m_context.rules.value("freeze", "shortest");
    for (Stretch s : m_freeze) {
        if (s.end < 0)
            s.end = end; // still frozen when the picture ended
        s.start = std::max(s.start, m_scope.from);
        s.end = std::min(s.end, m_scope.to);
        const double length = s.end - s.start;
        // The same picture at least twice: FFmpeg takes any frame that lasts
        // longer than its minimum (each frame of a 1 fps clip) for frozen.
        if (length < std::max(shortest, 2 * frameSeconds()) - half)
            continue;
        // Black is also still; it has its own finding.
        const bool black = std::any_of(m_black.begin(), m_black.end(), [&](const Stretch &found) {
            const Stretch b = blackReach(found);
            return b.start <= s.start + half && b.end >= s.end - half;
        });
        if (black)
            continue;
        fileqc::Finding f = stretchFinding(s.start, s.end);
        f.list = fileqc::List::Note;
        f.margin = length - shortest;
        const bool head = s.start <= m_scope.from + half;
        const bool tail = s.end >= std::min(end, m_scope.to) - half;
        f.kind = head   ? QStringLiteral("freeze-head")
                 : tail ? QStringLiteral("freeze-tail")
                        : QStringLiteral("freeze");
        const QString where = head   ? QStringLiteral("at the head")
                              : tail ? QStringLiteral("at the tail")
                                     : QStringLiteral("inside the programme");
        f.message = QStringLiteral("Frozen picture %1: %2 s (%3 to %4). A still card can be "
                                   "meant; please look at it.")
                        .arg(where, QString::number(length, 'f', 2), tc(s.start), tc(s.end));
        out << f;
    }
}

void LineReader::addFieldOrder(QList<fileqc::Finding> &out) const
{
    const double majority = m_context.rules.value("field-order", "majority");
    const QString declared = m_context.declaredFieldOrder;
    const QString declaredText = declared.isEmpty()      ? QStringLiteral("no field order")
                                 : topFirst(declared)    ? QStringLiteral("top field first")
                                 : bottomFirst(declared) ? QStringLiteral("bottom field first")
                                 : declared == QLatin1String("progressive")
                                     ? QStringLiteral("progressive")
                                     : declared;
    // Whether votes say bottom (or top) field first, by the rule above.
    const auto decide = [&](const Votes &multi, const Votes &single, bool bottom) {
        const int interlaced = multi.tff + multi.bff;
        const int decided = interlaced + multi.progressive;
        if (interlaced < kFieldVotesLeast || interlaced < kFieldInterlacedShare * decided)
            return false;
        const int singleInterlaced = single.tff + single.bff;
        const int singleAll = singleInterlaced + single.progressive + single.undetermined;
        if (singleInterlaced == 0 || single.undetermined > kFieldUndecidedShare * singleAll)
            return false;
        return bottom
                   ? multi.bff >= majority * interlaced && single.bff >= majority * singleInterlaced
                   : multi.tff >= majority * interlaced &&
                         single.tff >= majority * singleInterlaced;
    };
    // The clip's votes: idet's summary, or the frames' own votes when a
    // leader or a given range leaves part of the clip out.
    Votes clipMulti = m_multi, clipSingle = m_single;
    const bool scoped = m_scope.from > 0 || m_scope.to < endSeconds() - frameSeconds() / 2;
    const auto tally = [](Votes &v, char c, int by) {
        (c == 't' ? v.tff : c == 'b' ? v.bff : c == 'p' ? v.progressive : v.undetermined) += by;
    };
    if (scoped) {
        clipMulti = clipSingle = Votes();
        for (const Frame &fr : m_frames)
            if (fr.single && fr.multi && inScope(fr.t)) {
                tally(clipMulti, fr.multi, 1);
                tally(clipSingle, fr.single, 1);
            }
    }
    fileqc::Finding f;
    f.group = fileqc::Group::Video;
    f.kind = QStringLiteral("field-order");
    if (m_idetRead && decide(clipMulti, clipSingle, true)) {
        const int interlaced = clipMulti.tff + clipMulti.bff;
        f.value = double(clipMulti.bff) / interlaced;
        f.margin = f.value - majority;
        f.list = fileqc::List::Fatal;
        f.message = QStringLiteral("The picture is bottom field first (%1 of interlaced frames; "
                                   "the file declares %2). The delivery is top field first, and "
                                   "a transcode changes the flag but does not reorder the "
                                   "fields: the picture would judder.")
                        .arg(percent(f.value), declaredText);
        out << f;
        return;
    }
    if (m_idetRead && decide(clipMulti, clipSingle, false) &&
        (bottomFirst(declared) || declared == QLatin1String("progressive"))) {
        const int interlaced = clipMulti.tff + clipMulti.bff;
        f.value = double(clipMulti.tff) / interlaced;
        f.margin = f.value - majority;
        f.list = fileqc::List::Medium;
        f.message = QStringLiteral("The picture is top field first (%1 of interlaced frames) "
                                   "but the file declares %2. A transcode writes the right "
                                   "flag.")
                        .arg(percent(f.value), declaredText);
        out << f;
    }
    // Stretches of bottom field first inside a clip that is top field first
    // by a clear majority: the same vote over the second around each frame.
    // Sharp progressive pictures draw votes for both orders; a clip without
    // that majority is left to the vote above.
    const int votes = clipMulti.tff + clipMulti.bff;
    const int singleVotes = clipSingle.tff + clipSingle.bff;
    if (!m_idetRead || votes < kFieldVotesLeast ||
        votes < kFieldInterlacedShare * (votes + clipMulti.progressive) ||
        clipMulti.tff < kFieldStretchBase * votes ||
        clipSingle.tff < kFieldStretchBase * singleVotes)
        return;
    QVector<const Frame *> frames;
    for (const Frame &fr : m_frames)
        if (fr.single && fr.multi && inScope(fr.t))
            frames << &fr;
    const int n = frames.size();
    if (n == 0)
        return;
    Votes multi, single;
    QVector<bool> bottom(n, false);
    for (int i = 0, lo = 0, hi = -1; i < n; ++i) {
        const double t = frames[i]->t;
        while (hi + 1 < n && frames[hi + 1]->t <= t + 0.5) {
            ++hi;
            tally(multi, frames[hi]->multi, 1);
            tally(single, frames[hi]->single, 1);
        }
        while (frames[lo]->t < t - 0.5) {
            tally(multi, frames[lo]->multi, -1);
            tally(single, frames[lo]->single, -1);
            ++lo;
        }
        bottom[i] = decide(multi, single, true);
    }
    const double step = frameSeconds();
    QList<fileqc::Finding> stretches;
    for (int i = 0; i < n;) {
        if (!bottom[i]) {
            ++i;
            continue;
        }
        int first = i, last = i;
        while (last + 1 < n && bottom[last + 1])
            ++last;
        i = last + 1;
        // The window blurs the edges: from the first to the last frame that
        // votes bottom first, within half a second of them.
        const double lo = frames[first]->t - 0.5, hi = frames[last]->t + 0.5;
        while (first > 0 && frames[first - 1]->t >= lo)
            --first;
        while (last + 1 < n && frames[last + 1]->t <= hi)
            ++last;
        while (first < last && frames[first]->single != 'b')
            ++first;
        while (last > first && frames[last]->single != 'b')
            --last;
        fileqc::Finding g = f;
        g.in = frames[first]->t;
        g.out = frames[last]->t + step;
        int bff = 0, interlaced = 0;
        for (int k = first; k <= last; ++k) {
            bff += frames[k]->single == 'b';
            interlaced += frames[k]->single == 'b' || frames[k]->single == 't';
        }
        g.value = interlaced ? double(bff) / interlaced : 0;
        g.margin = g.value - majority;
        g.list = fileqc::List::Fatal;
        g.message = QStringLiteral("The picture is bottom field first from %1 to %2 (%3 of its "
                                   "interlaced frames; the file declares %4). The delivery is "
                                   "top field first, and a transcode does not reorder the "
                                   "fields: the picture would judder there.")
                        .arg(tc(g.in), tc(g.out), percent(g.value), declaredText);
        stretches << g;
    }
    // A stretch that is nearly the whole clip is the clip's own order, told
    // above when the clip's votes bear it out.
    const double length = m_scope.to - m_scope.from;
    for (const fileqc::Finding &g : stretches)
        if (length <= 0 || g.out - g.in < kFieldWholeShare * length)
            out << g;
}

void LineReader::addLevels(QList<fileqc::Finding> &out) const
{
    const LevelLimits l = levelLimits(m_bits);
    const int lows[6] = {l.lumaLow, 0, l.chromaLow, 0, l.chromaLow, 0};
    const int highs[6] = {0, l.lumaHigh, 0, l.chromaHigh, 0, l.chromaHigh};
    const char *const names[6] = {"Y'", "Y'", "Cb", "Cb", "Cr", "Cr"};
    const double area = m_context.rules.value("levels", "area") / 100.0;
    const double fatalShare = m_context.rules.value("levels", "frames") / 100.0;
    struct Beyond
    {
        double t;
        int excess;
        int component;
        int value;
    };
    QList<Beyond> beyond;
    int counted = 0;
    double largest = 0; // the largest share of a frame beyond
    for (const Frame &f : m_frames) {
        if (std::any_of(std::begin(f.levels), std::end(f.levels), [](int v) { return v < 0; }) ||
            !inScope(f.t))
            continue;
        ++counted;
        // A small area beyond is tolerated; without the share (an older
        // FFmpeg's output) every excursion counts.
        const float share = *std::max_element(std::begin(f.beyond), std::end(f.beyond));
        if (share >= 0 && share <= area)
            continue;
        Beyond worst{f.t, 0, -1, 0};
        for (int i = 0; i < 6; ++i) {
            const int excess = i % 2 == 0 ? lows[i] - f.levels[i] : f.levels[i] - highs[i];
            if (excess > worst.excess)
                worst = {f.t, excess, i, f.levels[i]};
        }
        if (worst.component >= 0) {
            beyond << worst;
            largest = std::max(largest, double(share));
        }
    }
    if (beyond.isEmpty() || counted == 0)
        return;
    const double share = double(beyond.size()) / counted;
    fileqc::Finding f;
    f.group = fileqc::Group::Video;
    f.kind = QStringLiteral("levels");
    f.in = beyond.first().t;
    f.out = beyond.last().t + frameSeconds();
    f.value = 100.0 * share;
    f.margin = 100.0 * (share - fatalShare);
    f.list = share > fatalShare ? fileqc::List::Fatal : fileqc::List::Note;
    QList<Beyond> worst = beyond;
    std::stable_sort(worst.begin(), worst.end(),
                     [](const Beyond &a, const Beyond &b) { return a.excess > b.excess; });
    QStringList at;
    for (int i = 0; i < worst.size() && i < 3; ++i)
        at << QStringLiteral("%1 (%2 %3)")
                  .arg(tc(worst[i].t), QLatin1String(names[worst[i].component]))
                  .arg(worst[i].value);
    f.message = QStringLiteral("Video levels beyond the EBU R 103 allowance (Y' %1-%2, Cb/Cr "
                               "%3-%4 at %5 bits) in %6 of frames, %7 to %8; worst at %9.")
                    .arg(l.lumaLow)
                    .arg(l.lumaHigh)
                    .arg(l.chromaLow)
                    .arg(l.chromaHigh)
                    .arg(m_bits)
                    .arg(percent(share), tc(f.in), tc(f.out), at.join(QStringLiteral(", ")));
    if (largest > 0)
        f.message += QStringLiteral(" Up to %1 of the picture is beyond it.").arg(percent(largest));
    out << f;
}

namespace {

// A series that makes a transition when it has moved by `step` from its
// last turning point and `counts` holds for the two ends; the turning point
// follows the series while it keeps its direction.
struct Series
{
    double turn = 0;
    int direction = 0;
    bool started = false;
    // -1, 0 or +1: the transition this value makes.
    template <typename Counts> int feed(double value, double step, Counts counts)
    {
        if (!started) {
            started = true;
            turn = value;
            return 0;
        }
        const double delta = value - turn;
        const int sign = delta > 0 ? 1 : delta < 0 ? -1 : 0;
        if (sign != 0 && sign == direction) {
            turn = value; // further the same way: the turn moves along
            return 0;
        }
        if (std::fabs(delta) >= step && counts(value, turn)) {
            direction = sign;
            turn = value;
            return sign;
        }
        return 0;
    }
};

// Linear R, G, B (0-1) of an 8-bit narrow-range Y'CbCr (BT.709).
std::array<double, 3> linearRgb(const short *ycc)
{
    const double y = (ycc[0] - 16.0) / 219.0;
    const double cb = (ycc[1] - 128.0) / 224.0;
    const double cr = (ycc[2] - 128.0) / 224.0;
    const double r = y + 1.5748 * cr;
    const double g = y - 0.1873 * cb - 0.4681 * cr;
    const double b = y + 1.8556 * cb;
    const auto lin = [](double v) { return std::pow(std::clamp(v, 0.0, 1.0), 2.4); };
    return {lin(r), lin(g), lin(b)};
}

// The share of red in a cell's light; 0 for a cell too dark to have a colour.
double redShare(const short *ycc)
{
    const auto rgb = linearRgb(ycc);
    const double sum = rgb[0] + rgb[1] + rgb[2];
    return sum < 0.005 ? 0 : rgb[0] / sum;
}

} // namespace

void LineReader::addFlash(QList<fileqc::Finding> &out) const
{
    // A cell's luminance is taken from its mean Y', which overstates small
    // bright patches: the pre-screen errs towards asking for a test.
    const double step = m_context.rules.value("flash", "step");
    const double allowed = m_context.rules.value("flash", "flashes");
    // More than the area: a quarter of the screen is not yet a hazard.
    const int cellsNeeded =
        int(std::floor(m_context.rules.value("flash", "area") / 100.0 * kGridCells + 1e-9)) + 1;
    Series light[kGridCells];
    Series red[kGridCells];
    QList<double> general, reds;
    for (const Frame &f : m_frames) {
        if (!f.gridRead() || !inScope(f.t))
            continue;
        int up = 0, down = 0, redUp = 0, redDown = 0;
        for (int i = 0; i < kGridCells; ++i) {
            const int s = light[i].feed(luminance(f.grid[i][0]), step, [](double a, double b) {
                return std::min(a, b) < kFlashDark;
            });
            up += s > 0;
            down += s < 0;
            const int r = red[i].feed(redShare(f.grid[i]), kRedStep, [](double a, double b) {
                return std::max(a, b) >= kRedShare;
            });
            redUp += r > 0;
            redDown += r < 0;
        }
        if (up >= cellsNeeded || down >= cellsNeeded)
            general << f.t;
        if (redUp >= cellsNeeded || redDown >= cellsNeeded)
            reds << f.t;
    }
    // Stretches where some one-second window holds too many transitions.
    struct Hazard
    {
        double in, out;
        int most;
    };
    const auto hazardsOf = [&](const QList<double> &transitions) {
        QList<Hazard> hazards;
        for (int i = 0, j = 0; i < transitions.size(); ++i) {
            while (j < transitions.size() && transitions[j] < transitions[i] + 1.0)
                ++j;
            const int count = j - i;
            if (count <= 2 * allowed)
                continue;
            const double in = transitions[i], last = transitions[j - 1];
            if (!hazards.isEmpty() && in <= hazards.last().out) {
                hazards.last().out = std::max(hazards.last().out, last);
                hazards.last().most = std::max(hazards.last().most, count);
            } else {
                hazards << Hazard{in, last, count};
            }
        }
        return hazards;
    };
    QList<fileqc::Finding> found;
    for (const bool isRed : {false, true}) {
        for (const Hazard &h : hazardsOf(isRed ? reds : general)) {
            fileqc::Finding f;
            f.group = fileqc::Group::Video;
            f.kind = QStringLiteral("flash");
            f.in = h.in;
            f.out = h.out;
            f.value = h.most / 2.0;
            f.margin = f.value - allowed;
            f.list = fileqc::List::Fatal;
            f.message = QStringLiteral("Possible %1flashing hazard from %2 to %3: up to %4 flashes "
                                       "in one second (pre-screen, not a certificate: have it "
                                       "tested).")
                            .arg(isRed ? QStringLiteral("red ") : QString(), tc(f.in), tc(f.out),
                                 QString::number(f.value, 'f', 1));
            found << f;
        }
    }
    std::stable_sort(
        found.begin(), found.end(),
        [](const fileqc::Finding &a, const fileqc::Finding &b) { return a.in < b.in; });
    out << found;
}

bool LineReader::barsAt(const Frame &f) const
{
    if (!f.gridRead())
        return false;
    // The top row of cells: clearly coloured, and not all of one hue.
    int coloured = 0;
    double widest = 0;
    for (int i = 0; i < kGridSide; ++i) {
        const double u = f.grid[i][1] - 128.0, v = f.grid[i][2] - 128.0;
        if (std::hypot(u, v) >= kBarsChroma)
            ++coloured;
        for (int k = 0; k < i; ++k)
            widest = std::max(widest, std::hypot(double(f.grid[i][1] - f.grid[k][1]),
                                                 double(f.grid[i][2] - f.grid[k][2])));
    }
    // Bars are vertical stripes: the second row of cells repeats the first.
    bool stripes = true;
    for (int i = 0; i < kGridSide; ++i)
        for (int c = 0; c < 3; ++c)
            stripes = stripes && std::abs(f.grid[i][c] - f.grid[kGridSide + i][c]) <= 6;
    return coloured >= 3 && widest >= 2 * kBarsChroma && stripes;
}

bool LineReader::frozenAt(double t) const
{
    const double end = endSeconds();
    return std::any_of(m_freeze.begin(), m_freeze.end(), [&](const Stretch &s) {
        return s.start <= t + 1e-6 && (s.end < 0 ? end : s.end) >= t - 1e-6;
    });
}

std::optional<fileqc::Leader> LineReader::leader() const
{
    const double longest = m_context.rules.value("leader", "longest");
    if (longest <= 0 || m_frames.isEmpty())
        return std::nullopt;
    const double step = frameSeconds();
    const auto blackAt = [&](double t) {
        return std::any_of(m_black.begin(), m_black.end(), [&](const Stretch &found) {
            const Stretch b = blackReach(found);
            return b.start <= t + 1e-6 && b.end > t + 1e-6;
        });
    };
    // Walk the head while it is bars, a still picture or black.
    fileqc::Leader l;
    double reached = -1;
    for (const Frame &f : m_frames) {
        if (f.t > longest)
            break;
        const bool black = blackAt(f.t);
        const bool bars = !black && barsAt(f);
        const bool still = !black && frozenAt(f.t);
        if (!black && !bars && !still)
            break;
        fileqc::Range &part = black ? l.black : bars ? l.bars : l.slate;
        // Each part counts once, in its order: a second still after black
        // is the programme's own.
        if (part.in < 0)
            part = {f.t, f.t + step};
        else if (part.out >= f.t - step * 1.5)
            part.out = f.t + step;
        else
            break;
        reached = f.t + step;
    }
    // Black alone at the head is a fault of the spot, not a leader; a leader
    // has bars, or a slate that black follows.
    const bool hasBars = l.bars.in >= 0 && l.bars.out - l.bars.in >= 0.5;
    const bool slateThenBlack = l.slate.in >= 0 && l.black.in > l.slate.in;
    if (reached <= 0 || (!hasBars && !slateThenBlack) || reached >= endSeconds() - step / 2)
        return std::nullopt;
    l.end = reached;
    return l;
}

} // namespace videoqc
