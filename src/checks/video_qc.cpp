#include "checks/video_qc.h"

#include "loudness/meter_reader.h"
#include "util/number_text.h"
#include "util/tool_text.h"

#include <QRegularExpression>

#include <algorithm>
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
const char *const kQuarterNames[4] = {"Q0", "Q1", "Q2", "Q3"};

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
    for (const char *name : kQuarterNames)
        if (tag == QLatin1String(name))
            return true;
    return false;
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

QStringList arguments(const QString &video)
{
    // One pass over the first video stream, kept cheap beside the decode.
    // Black, freeze, the levels and the flash pre-screen look at a picture a
    // sixteenth of the size (even sides): statistics at full size cost more
    // than the decode itself. The levels so see the picture after a spatial
    // low-pass (R 103 measures after one and tolerates small excursions): the
    // area filter averages each block, where a sampling filter would keep the
    // one-pixel overshoot that any sharpening or upscaling leaves on edges. A
    // patch of 32 x 32 pixels or more still shows. idet needs whole frames
    // with both fields, and a run of frames for its multi-frame votes: it
    // sees five frames in every 25, which is plenty for the order of a clip.
    // The quarters are averaged down to one 8-bit pixel each for the flash
    // pre-screen. Each statistic goes through its own metadata filter so that
    // only it is printed. The small picture is brought into narrow range on
    // the way, as the delivery's transcode brings it: a full-range source's
    // white at 255 is white, not super-white.
    // Freeze allows -50 dB of difference: the intra pictures of a GOP code a
    // still picture afresh, with new quantisation noise, which the filter's
    // -60 dB takes for motion.
    QString levels;
    for (const char *key : kLevelKeys)
        levels += QStringLiteral(",metadata@%1=mode=print:key=lavfi.signalstats.%1")
                      .arg(QLatin1String(key));
    QString quarters;
    for (int i = 0; i < 4; ++i)
        quarters += QStringLiteral(";[q%1]crop=1:1:%2:%3,signalstats,metadata@%4=mode=print:"
                                   "key=lavfi.signalstats.YAVG,nullsink")
                        .arg(i)
                        .arg(i % 2)
                        .arg(i / 2)
                        .arg(QLatin1String(kQuarterNames[i]));
    // clang-format off
    const QString graph =
        QStringLiteral("[0:v:0]split=2[f][s];"
                       "[f]select='lt(mod(n\\,25)\\,5)',idet,nullsink;"
                       "[s]scale=w=max(2\\,trunc(iw/32)*2):h=max(2\\,trunc(ih/32)*2):flags=area:out_range=tv,"
                       "blackdetect=d=%1:pix_th=0.10,freezedetect=n=-50dB:d=0.5,split=2[l][q];"
                       "[l]signalstats%2[out];"
                       "[q]scale=2:2:flags=area,format=yuv444p,split=4[q0][q1][q2][q3]%3")
            .arg(kBlackShortest)
            .arg(levels, quarters);
    // One filter thread: the pictures are so small that handing slices to
    // threads costs more than it saves.
    return {"-hide_banner", "-nostdin", "-nostats", "-v", "info",
            "-i", video,
            "-filter_complex_threads", "1", "-filter_complex", graph, "-map", "[out]",
            "-f", "null", "-"};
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
                    Frame &f = m_frames[frame];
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
    if (eq < 0 || !rest.startsWith(QLatin1String("lavfi.signalstats.")))
        return;
    bool ok = false;
    const double value = rest.mid(eq + 1).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 65535)
        return;
    Frame &f = m_frames[*current];
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(kLevelKeys[i]))
            f.levels[i] = int(value);
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kQuarterNames[i]))
            f.quarters[i] = value;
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

QList<fileqc::Finding> LineReader::findings() const
{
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
    for (const Stretch &found : m_black) {
        const Stretch s = blackReach(found);
        const double length = s.end - s.start;
        if (length < kBlackShortest - half)
            continue;
        fileqc::Finding f = stretchFinding(s.start, s.end);
        const QString span = QStringLiteral("%1 s (%2 to %3)")
                                 .arg(QString::number(length, 'f', 2), tc(s.start), tc(s.end));
        const bool head = s.start <= half;
        const bool tail = s.end >= end - half;
        const bool fatal = length >= kBlackFatal - half;
        if (head || tail) {
            f.kind = head ? QStringLiteral("black-head") : QStringLiteral("black-tail");
            f.list = fatal ? fileqc::List::Fatal : fileqc::List::Note;
            f.message = (head ? QStringLiteral("Black picture at the head: ")
                              : QStringLiteral("Black picture at the tail: ")) +
                        span +
                        (fatal ? QStringLiteral(". The programme must fill the spot; a "
                                                "transcode cannot mend this.")
                               : QStringLiteral("."));
        } else {
            f.kind = QStringLiteral("black");
            f.list = fileqc::List::Note;
            f.message = QStringLiteral("Black picture inside the programme: ") + span + '.';
        }
        out << f;
    }
}

void LineReader::addFreeze(QList<fileqc::Finding> &out) const
{
    const double half = frameSeconds() / 2;
    const double end = endSeconds();
    for (Stretch s : m_freeze) {
        if (s.end < 0)
            s.end = end; // still frozen when the picture ended
        const double length = s.end - s.start;
        // The same picture at least twice: FFmpeg takes any frame that lasts
        // longer than its minimum (each frame of a 1 fps clip) for frozen.
        if (length < std::max(kFreezeShortest, 2 * frameSeconds()) - half)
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
        const bool head = s.start <= half;
        const bool tail = s.end >= end - half;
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
    if (!m_idetRead)
        return;
    const int interlaced = m_multi.tff + m_multi.bff;
    const int decided = interlaced + m_multi.progressive;
    if (interlaced < kFieldVotesLeast || interlaced < kFieldInterlacedShare * decided)
        return;
    const int singleInterlaced = m_single.tff + m_single.bff;
    const int singleAll = singleInterlaced + m_single.progressive + m_single.undetermined;
    if (singleInterlaced == 0 || m_single.undetermined > kFieldUndecidedShare * singleAll)
        return;
    const bool bff = m_multi.bff >= kFieldMajority * interlaced &&
                     m_single.bff >= kFieldMajority * singleInterlaced;
    const bool tff = m_multi.tff >= kFieldMajority * interlaced &&
                     m_single.tff >= kFieldMajority * singleInterlaced;
    const QString declared = m_context.declaredFieldOrder;
    const QString declaredText = declared.isEmpty()      ? QStringLiteral("no field order")
                                 : topFirst(declared)    ? QStringLiteral("top field first")
                                 : bottomFirst(declared) ? QStringLiteral("bottom field first")
                                 : declared == QLatin1String("progressive")
                                     ? QStringLiteral("progressive")
                                     : declared;
    fileqc::Finding f;
    f.group = fileqc::Group::Video;
    f.kind = QStringLiteral("field-order");
    if (bff) {
        f.value = double(m_multi.bff) / interlaced;
        f.list = fileqc::List::Fatal;
        f.message = QStringLiteral("The picture is bottom field first (%1 of interlaced frames; "
                                   "the file declares %2). The delivery is top field first, and "
                                   "a transcode changes the flag but does not reorder the "
                                   "fields: the picture would judder.")
                        .arg(percent(f.value), declaredText);
        out << f;
    } else if (tff && (bottomFirst(declared) || declared == QLatin1String("progressive"))) {
        f.value = double(m_multi.tff) / interlaced;
        f.list = fileqc::List::Medium;
        f.message = QStringLiteral("The picture is top field first (%1 of interlaced frames) "
                                   "but the file declares %2. A transcode writes the right "
                                   "flag.")
                        .arg(percent(f.value), declaredText);
        out << f;
    }
}

void LineReader::addLevels(QList<fileqc::Finding> &out) const
{
    const LevelLimits l = levelLimits(m_bits);
    const int lows[6] = {l.lumaLow, 0, l.chromaLow, 0, l.chromaLow, 0};
    const int highs[6] = {0, l.lumaHigh, 0, l.chromaHigh, 0, l.chromaHigh};
    const char *const names[6] = {"Y'", "Y'", "Cb", "Cb", "Cr", "Cr"};
    struct Beyond
    {
        double t;
        int excess;
        int component;
        int value;
    };
    QList<Beyond> beyond;
    int counted = 0;
    for (const Frame &f : m_frames) {
        if (std::any_of(std::begin(f.levels), std::end(f.levels), [](int v) { return v < 0; }))
            continue;
        ++counted;
        Beyond worst{f.t, 0, -1, 0};
        for (int i = 0; i < 6; ++i) {
            const int excess = i % 2 == 0 ? lows[i] - f.levels[i] : f.levels[i] - highs[i];
            if (excess > worst.excess)
                worst = {f.t, excess, i, f.levels[i]};
        }
        if (worst.component >= 0)
            beyond << worst;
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
    f.list = share > kLevelsFatalShare ? fileqc::List::Fatal : fileqc::List::Note;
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
    out << f;
}

void LineReader::addFlash(QList<fileqc::Finding> &out) const
{
    // Four series of screen luminance, one per quarter of the picture. A
    // series makes a transition when it has moved by kFlashStep from its last
    // turning point with the darker end below kFlashDark; the turning point
    // follows the series while it keeps its direction. A frame is a flash
    // transition when two quarters or more make one in the same direction:
    // half the screen, where BT.1702 asks for more than a quarter. A quarter's
    // luminance is taken from its mean Y', which overstates small bright
    // patches: the pre-screen errs towards asking for a test.
    struct Series
    {
        double turn = 0;
        int direction = 0;
        bool started = false;
        // -1, 0 or +1: the transition this value makes.
        int feed(double value)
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
            if (std::fabs(delta) >= kFlashStep && std::min(value, turn) < kFlashDark) {
                direction = sign;
                turn = value;
                return sign;
            }
            return 0;
        }
    };
    Series series[4];
    QList<double> transitions;
    for (const Frame &f : m_frames) {
        if (std::any_of(std::begin(f.quarters), std::end(f.quarters),
                        [](double v) { return v < 0; }))
            continue;
        int up = 0, down = 0;
        for (int i = 0; i < 4; ++i) {
            const int s = series[i].feed(luminance(f.quarters[i]));
            up += s > 0;
            down += s < 0;
        }
        if (up >= 2 || down >= 2)
            transitions << f.t;
    }
    // Stretches where some one-second window holds too many transitions.
    struct Hazard
    {
        double in, out;
        int most;
    };
    QList<Hazard> hazards;
    for (int i = 0, j = 0; i < transitions.size(); ++i) {
        while (j < transitions.size() && transitions[j] < transitions[i] + 1.0)
            ++j;
        const int count = j - i;
        if (count <= kFlashTransitions)
            continue;
        const double in = transitions[i], last = transitions[j - 1];
        if (!hazards.isEmpty() && in <= hazards.last().out) {
            hazards.last().out = std::max(hazards.last().out, last);
            hazards.last().most = std::max(hazards.last().most, count);
        } else {
            hazards << Hazard{in, last, count};
        }
    }
    for (const Hazard &h : hazards) {
        fileqc::Finding f;
        f.group = fileqc::Group::Video;
        f.kind = QStringLiteral("flash");
        f.in = h.in;
        f.out = h.out;
        f.value = h.most / 2.0;
        f.list = fileqc::List::Fatal;
        f.message = QStringLiteral("Possible flashing hazard from %1 to %2: up to %3 flashes in "
                                   "one second (pre-screen, not a certificate: have it tested).")
                        .arg(tc(f.in), tc(f.out), QString::number(f.value, 'f', 1));
        out << f;
    }
}

} // namespace videoqc
