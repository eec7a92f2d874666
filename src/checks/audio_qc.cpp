/*
 * Builds the FFmpeg filter-graph text for audio quality checks that run beside the loudness
 * measurement, and turns the log lines those filters print into findings. plan lists the non-video
 * tracks with the first overall channel index of each and notes whether a mix or a pair was
 * picked. onMix and branches produce the chain text that measureGraph passes to
 * measure::analyzeGraph. readLine takes each log line into a Reader and sends it, by filter and
 * instance name, to a parser that collects phase blocks, silences, gaps, quiet stretches, clipped
 * blocks or DC sums. Every kept event counts against the OutputBound that setDeclaredDuration sets
 * up. After the run, findings turns that state into fileqc::Finding entries for phase, silence,
 * drop-outs, DC offset and clipping.
 */
#include "checks/audio_qc.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace audioqc {

namespace {

// Digital silence: below 1.5 LSB of 16-bit audio, so a 16-bit zero is
// silent and a 16-bit 1 is not whatever format FFmpeg hands the detector.
constexpr char kSilenceLevel[] = "0.0000458";
// Samples per aphasemeter block: at 48 kHz, 1920 samples is 40 ms, which gives the 25 phase blocks
// a second that the line estimate below counts.
constexpr int kPhaseSamples = 1920;
// Samples per astats block for peaks and DC: at 48 kHz that is 0.1 s, the same as clipFindings'
// fallback block length and the ten peak blocks a second counted below.
constexpr int kBlockSamples = 4800;
constexpr int kDcEvery = 20; // blocks between two readings of the running sum
// The phase is judged over a second around each block.
constexpr double kPhaseWindow = 0.5;
// How far a stretch reaches out to blocks that still read negative.
constexpr double kPhaseReach = 0.5;
// Seconds of sounding phase blocks needed before identical channels are reported as dual mono.
constexpr double kLeastSound = 1.0;
// The sound around a drop-out: the quiet stretch holding the gap may start
// and end this much before and after it (the samples of a cut waveform near
// its zero crossing are quiet too).
constexpr double kAround = 0.01;
// A quiet stretch this long is reported: shorter dips are a waveform
// crossing zero.
constexpr double kQuietShortest = 0.005;
// A clipped block that starts less than this many seconds after the current stretch ends is merged
// into that stretch.
constexpr double kClipMerge = 1.0;
// Caps on the messages each kind of finding produces; any stretches beyond the cap are summed up
// in the last message.
constexpr int kClipMessages = 5;
constexpr int kPhaseMessages = 10;
constexpr int kDropoutMessages = 10;
// The checks' lines for a second of sound: 25 phase blocks of two lines and
// the pair's silences; per channel, ten peak blocks of four lines, and the
// silences and quiet stretches of speech. Generous, as the bound is for floods.
constexpr double kLinesPerSecond = 200;
// Added once per channel in linesPerSecond; a stereo plan allows 200 + 400 × 2 = 1000 lines a
// second.
constexpr double kEventsPerChannelSecond = 400;

// Instance names of the ametadata printers; the per-stream ones have the source's index appended,
// such as "qcclip0".
const QString kPhaseName = QStringLiteral("qcphase");
const QString kDcName = QStringLiteral("qcdc");
const QString kClipName = QStringLiteral("qcclip");
const QString kGapName = QStringLiteral("qcgap");
const QString kQuietName = QStringLiteral("qcquiet");

// "[name@id @ 0x55d0c0ffee00] text": the filter, its instance name and the text.
struct Tagged
{
    // instance is empty when the tag has no "@name" part.
    QString filter;
    QString instance;
    QString text;
};

std::optional<Tagged> tagged(const QString &line)
{
    // Matches a lowercase filter name, an optional @instance and the object address with or
    // without 0x; "[ametadata@qcclip0 @ 0x1f] x" gives ametadata, qcclip0 and x.
    static const QRegularExpression re(
        QStringLiteral("^\\[([a-z0-9_]+)(?:@([A-Za-z0-9_]+))? @ (?:0x)?[0-9a-fA-F]+\\] (.*)$"));
    const auto m = re.match(line.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return Tagged{m.captured(1), m.captured(2), m.captured(3)};
}

// A number FFmpeg printed; nullopt for anything else, "inf" and "nan" too.
std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Rejects non-finite values, so the "-inf" that astats prints for a silent block never becomes
    // a value.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "key: value" out of "a: 1 | key: value | b: 2".
std::optional<double> field(const QString &text, const QString &key)
{
    // Returns the first part whose key matches; with colon > 0, a part without a key is skipped.
    // "silence_end: 3.2 | silence_duration: 1.1" with key silence_end gives 3.2.
    for (const QString &part : text.split(QLatin1Char('|'))) {
        const int colon = part.indexOf(QLatin1Char(':'));
        if (colon > 0 && part.left(colon).trimmed() == key)
            return number(part.mid(colon + 1));
    }
    return std::nullopt;
}

// One branch per source. The first silencedetect finds gaps at the digital-silence level, at least
// the drop-out rule's shortest length, per channel (m=1). The second finds quiet stretches at the
// drop-out "around" rule in dB. astats then reports peaks per 4800-sample block. Last, aintegral
// keeps a running sum, and every 20th block's DC_offset of that sum is printed.
QString chainOf(const Source &source, int index, const fileqc::Rules &rules)
{
    // The detectors' own lines do not say which stream they are about, so
    // their events are read from the metadata they set, printed under a name
    // that carries the stream's index; channel numbers are the stream's own.
    // Each print is followed by a delete, so the next printer shows only its
    // own detector's keys.
    const QString n = QString::number(index);
    return QLatin1Char('[') + source.label + QLatin1Char(']') +
           QStringLiteral("silencedetect=n=%1:d=%2:m=1,ametadata@%3=mode=print,"
                          "ametadata=mode=delete,"
                          "silencedetect=n=%4dB:d=%5:m=1,ametadata@%6=mode=print,"
                          "ametadata=mode=delete,"
                          "asetnsamples=n=%7,astats=metadata=1:reset=1:measure_perchannel="
                          "Peak_level+Flat_factor+Peak_count:measure_overall=none,"
                          "ametadata@%8=mode=print,ametadata=mode=delete,"
                          "aintegral,aselect='not(mod(n\\,%9))',astats=metadata=1:"
                          "reset=1:measure_perchannel=DC_offset:measure_overall=none,"
                          "ametadata@%10=mode=print,anullsink")
               .arg(QLatin1String(kSilenceLevel))
               .arg(rules.value("dropout", "shortest"))
               .arg(kGapName + n)
               .arg(rules.value("dropout", "around"))
               .arg(kQuietShortest)
               .arg(kQuietName + n)
               .arg(kBlockSamples)
               .arg(kClipName + n)
               .arg(kDcEvery)
               .arg(kDcName + n);
}

QString seconds(double s)
{
    // Two decimals under ten seconds and one from ten on: 3.456 gives "3.46" and 12.34 gives
    // "12.3".
    return QString::number(s, 'f', s < 10 ? 2 : 1);
}

} // namespace

Plan plan(const QList<TrackEntry> &tracklist, const measure::TrackScan &scan)
{
    Plan p;
    // first counts up the channels of earlier audio tracks, so with tracks of 2 and 6 channels the
    // sources start at channels 0 and 2.
    int first = 0;
    for (const TrackEntry &track : tracklist) {
        if (track.isVideo())
            continue;
        p.sources.append({track.label, track.channels, first});
        first += track.channels;
    }
    // A mix is measured when any channel was picked, and a pair when at least two were.
    p.mixed = !scan.picked.isEmpty();
    p.pair = scan.picked.size() >= 2;
    return p;
}

QString onMix(const Plan &plan)
{
    // Without a mix, no check filters are added to the mix.
    if (!plan.mixed)
        return QString();
    QString chain = QStringLiteral("silencedetect=n=%1:d=0.005").arg(QLatin1String(kSilenceLevel));
    // The phase is read on a band of its own, in a branch beside the meter's
    // chain, which goes on with the mix as it was. The last block is left
    // short rather than padded: a padded block would read as silence.
    if (plan.pair)
        chain += QStringLiteral(",asplit=2[qcmix][qcband];[qcband]highpass=f=60,lowpass=f=1000,"
                                "asetnsamples=n=%1:pad=0,aphasemeter=video=0,ametadata@%2="
                                "mode=print:key=lavfi.aphasemeter.phase,anullsink;[qcmix]anull")
                     .arg(kPhaseSamples)
                     .arg(kPhaseName);
    return chain;
}

QString branches(const Plan &plan, const fileqc::Rules &rules)
{
    // The position k also ends up in the instance names, which readLine's source lookup checks
    // against the plan.
    if (!plan.mixed)
        return QString();
    QStringList chains;
    for (int k = 0; k < plan.sources.size(); ++k)
        chains << chainOf(plan.sources.at(k), k, rules);
    return chains.join(QLatin1Char(';'));
}

QString measureGraph(const measure::TrackScan &scan, const Plan &plan, const fileqc::Rules &rules)
{
    return measure::analyzeGraph(scan, onMix(plan), branches(plan, rules));
}

// The per-source vectors are sized to the plan, and -1 marks a time, block length or frame not
// seen yet.
Reader::Reader(const Plan &plan, const QString &startTimecode, const QString &rate,
               const fileqc::Rules &rules)
    : m_plan(plan), m_start(startTimecode), m_rate(rate), m_rules(rules),
      m_peakFrameT(plan.sources.size(), -1), m_peakBlockLength(plan.sources.size(), -1),
      m_dcFirst(plan.sources.size()), m_dcLast(plan.sources.size()),
      m_dcFrame(plan.sources.size(), -1)
{
}

void Reader::setDeclaredDuration(double seconds)
{
    m_bound = OutputBound(seconds, linesPerSecond());
}

double Reader::linesPerSecond() const
{
    int channels = 0;
    for (const Source &s : m_plan.sources)
        channels += s.channels;
    return kLinesPerSecond + kEventsPerChannelSecond * channels;
}

bool Reader::keep(double time)
{
    // The time is checked first; the count rises only when the time passes, because && stops at
    // the first false.
    return m_bound.takeTime(time) &&
           m_bound.takeCount(++m_kept, linesPerSecond(), "audio check events");
}

bool Reader::readLine(const QString &line)
{
    // With nothing planned, no line is claimed.
    if (m_plan.sources.isEmpty() && !m_plan.mixed)
        return false;
    const auto t = tagged(line);
    if (!t)
        return false;
    // The checks' lines count against the clip's bound; once past it they
    // are still the checks' own, but nothing of them is kept.
    if (!m_bound.takeLine())
        return true;
    if (t->filter == QLatin1String("silencedetect")) {
        readSilence(t->text);
        return true;
    }
    // Lines from any other filter are not the checks' and are left unclaimed.
    if (t->filter != QLatin1String("ametadata"))
        return false;
    if (t->instance == kPhaseName) {
        readPhase(t->text);
        return true;
    }
    // Per-stream lines: the name ends in the stream's place in the plan.
    const auto source = [&](const QString &name) {
        bool ok = false;
        const int k = t->instance.mid(name.size()).toInt(&ok);
        return ok && k >= 0 && k < m_plan.sources.size() ? k : -1;
    };
    if (t->instance.startsWith(kClipName)) {
        if (const int k = source(kClipName); k >= 0)
            readPeaks(k, t->text);
        return true;
    }
    if (t->instance.startsWith(kGapName)) {
        if (const int k = source(kGapName); k >= 0)
            readSpans(k, t->text, m_gaps);
        return true;
    }
    if (t->instance.startsWith(kQuietName)) {
        if (const int k = source(kQuietName); k >= 0)
            readSpans(k, t->text, m_quiet);
        return true;
    }
    if (t->instance.startsWith(kDcName)) {
        if (const int k = source(kDcName); k >= 0)
            readDc(k, t->text);
        return true;
    }
    return false;
}

// ametadata prints a "frame:" line carrying pts_time and then the key=value lines; the time is
// held for the next phase value and reset afterwards, so a value with no frame line before it is
// dropped.
void Reader::readPhase(const QString &text)
{
    static const QRegularExpression frame(QStringLiteral("pts_time:\\s*(\\S+)"));
    if (text.startsWith(QLatin1String("frame:"))) {
        const auto m = frame.match(text);
        m_pendingT = m.hasMatch() ? number(m.captured(1)).value_or(-1) : -1;
        return;
    }
    const QString key = QStringLiteral("lavfi.aphasemeter.phase=");
    if (!text.startsWith(key) || m_pendingT < 0)
        return;
    if (const auto v = number(text.mid(key.size()))) {
        // Out of order or repeated blocks would make stretches of nothing.
        if ((m_blocks.isEmpty() || m_pendingT > m_blocks.last().t) && keep(m_pendingT)) {
            // Clamped to the correlation range of -1 to 1.
            m_blocks.append({m_pendingT, qBound(-1.0, *v, 1.0)});
            m_lastTime = qMax(m_lastTime, m_pendingT);
        }
    }
    m_pendingT = -1;
}

// Keeps, per source, the sums of the first printed frame and those of the latest one; the latest
// set is cleared whenever a new frame number arrives. Channels are keyed by their overall index.
void Reader::readDc(int source, const QString &text)
{
    if (text.startsWith(QLatin1String("frame:"))) {
        static const QRegularExpression frame(QStringLiteral("^frame:\\s*(\\d+)"));
        const auto m = frame.match(text);
        m_dcFrame[source] = m.hasMatch() ? m.captured(1).toInt() : -1;
        return;
    }
    static const QRegularExpression key(
        QStringLiteral("^lavfi\\.astats\\.(\\d+)\\.DC_offset=(.*)$"));
    const auto m = key.match(text);
    const int frame = m_dcFrame.at(source);
    if (!m.hasMatch() || frame < 0)
        return;
    // astats numbers channels from 1; the number is made 0-based and checked against the source's
    // channel count.
    const int local = m.captured(1).toInt() - 1;
    const Source &s = m_plan.sources.at(source);
    const auto v = number(m.captured(2));
    if (local < 0 || local >= s.channels || !v)
        return;
    const int channel = s.first + local;
    if (m_dcFirst[source].frame < 0 || m_dcFirst[source].frame == frame) {
        m_dcFirst[source].frame = frame;
        m_dcFirst[source].sums[channel] = *v;
    }
    if (m_dcLast[source].frame != frame) {
        m_dcLast[source].frame = frame;
        m_dcLast[source].sums.clear();
    }
    m_dcLast[source].sums[channel] = *v;
}

void Reader::readSilence(const QString &text)
{
    // The measured pair: silence proper, over both channels at once.
    if (field(text, QStringLiteral("channel")))
        return;
    const auto start = field(text, QStringLiteral("silence_start"));
    const auto end = field(text, QStringLiteral("silence_end"));
    // If either time fails the bound, the whole line is dropped.
    if ((start && !keep(*start)) || (end && !keep(*end)))
        return;
    if (start)
        m_lastTime = qMax(m_lastTime, *start);
    if (end)
        m_lastTime = qMax(m_lastTime, *end);
    // A start opens a span only when the last one is closed, and an end closes only an open span;
    // a repeated start or a stray end is ignored. Starts are clamped at 0.
    if (start && (m_silences.isEmpty() || m_silences.last().out >= 0))
        m_silences.append({qMax(0.0, *start), -1});
    else if (end && !m_silences.isEmpty() && m_silences.last().out < 0)
        m_silences.last().out = *end;
}

// Pairs starts and ends per overall channel, as readSilence does; a start earlier than the last
// span's end is ignored, and an end never lies before its own start.
void Reader::readSpans(int source, const QString &text, QHash<int, QList<Span>> &spans)
{
    static const QRegularExpression key(
        QStringLiteral("^lavfi\\.silence_(start|end)\\.(\\d+)=(.*)$"));
    const auto m = key.match(text);
    if (!m.hasMatch())
        return;
    const int local = m.captured(2).toInt() - 1;
    const auto t = number(m.captured(3));
    const Source &s = m_plan.sources.at(source);
    if (local < 0 || local >= s.channels || !t || !keep(*t))
        return;
    m_lastTime = qMax(m_lastTime, *t);
    QList<Span> &list = spans[s.first + local];
    const bool open = !list.isEmpty() && list.last().out < 0;
    if (m.captured(1) == QLatin1String("start")) {
        if (!open && (list.isEmpty() || *t >= list.last().out))
            list.append({qMax(0.0, *t), -1});
    } else if (open) {
        list.last().out = qMax(list.last().in, *t);
    }
}

// A "frame:" line sets the block time. The first two frame times give the block length: 0.0 then
// 0.1 gives 0.1, measured once per source.
void Reader::readPeaks(int source, const QString &text)
{
    if (text.startsWith(QLatin1String("frame:"))) {
        static const QRegularExpression frame(QStringLiteral("pts_time:\\s*(\\S+)"));
        const auto m = frame.match(text);
        const double t = m.hasMatch() ? number(m.captured(1)).value_or(-1) : -1;
        const double before = m_peakFrameT[source];
        if (t > before && before >= 0 && m_peakBlockLength[source] < 0)
            m_peakBlockLength[source] = t - before;
        m_peakFrameT[source] = t;
        return;
    }
    static const QRegularExpression key(
        QStringLiteral("^lavfi\\.astats\\.(\\d+)\\.(Peak_level|Flat_factor|Peak_count)=(.*)$"));
    const auto m = key.match(text);
    const double t = m_peakFrameT.at(source);
    if (!m.hasMatch() || t < 0)
        return;
    const Source &s = m_plan.sources.at(source);
    const int local = m.captured(1).toInt() - 1;
    if (local < 0 || local >= s.channels)
        return;
    const int channel = s.first + local;
    PeakBlock &p = m_peakPending[channel];
    // A new block time starts a fresh set of values for that channel.
    if (p.t != t)
        p = PeakBlock{t};
    // A silent block's peak is -inf: nothing to judge.
    const auto v = number(m.captured(3));
    if (!v)
        return;
    const QString what = m.captured(2);
    if (what == QLatin1String("Peak_level")) {
        p.level = *v;
    } else if (what == QLatin1String("Flat_factor")) {
        p.flat = *v;
    } else {
        // The count comes last; the block is judged now.
        const double run = std::pow(10.0, p.flat / 20.0);
        // Every rule must hold; the 1e-6 lets a run equal to the rule pass despite rounding.
        if (p.flat >= 0 && p.level >= m_rules.value("clipping", "level") &&
            *v >= m_rules.value("clipping", "count") &&
            run >= m_rules.value("clipping", "run") - 1e-6 && keep(t)) {
            m_clipped[channel].append({t, run, p.level});
            m_lastTime = qMax(m_lastTime, t);
        }
    }
}

QString Reader::at(double s) const
{
    // Turns seconds into a timecode from the clip's start timecode and rate.
    return fileqc::timecodeAt(s, m_start, m_rate);
}

// With sources starting at channels 0 (2 channels) and 2, channel 3 is named as the second track's
// channel 2; a channel in no source falls back to "Channel n+1".
QString Reader::channelName(int channel) const
{
    for (const Source &s : m_plan.sources)
        if (channel >= s.first && channel < s.first + s.channels)
            return QStringLiteral("Track %1 channel %2").arg(s.label).arg(channel - s.first + 1);
    return QStringLiteral("Channel %1").arg(channel + 1);
}

bool Reader::silentAt(double from, double to) const
{
    // True when one mix silence covers the whole of from..to within 1e-6; a span still open
    // reaches to the end.
    for (const Span &s : m_silences)
        if (s.in <= from + 1e-6 && (s.out < 0 || s.out >= to - 1e-6))
            return true;
    return false;
}

QList<fileqc::Finding> Reader::findings(double programmeEnd) const
{
    // Events logged after the declared end still fall inside the range used.
    const double end = qMax(programmeEnd, m_lastTime);
    QList<fileqc::Finding> all;
    all << phaseFindings(end) << silenceFindings(end) << dropoutFindings(end) << dcFindings()
        << clipFindings(end);
    return all;
}

QList<fileqc::Finding> Reader::phaseFindings(double end) const
{
    QList<fileqc::Finding> out;
    if (!m_plan.pair || m_blocks.isEmpty())
        return out;
    // Each block lasts until the next; the last as long as the one before.
    const int n = m_blocks.size();
    // With blocks at 0.00, 0.04 … 2.00 the last block lasts 0.04 and ends at 2.04; a lone block
    // lasts until the end.
    const double lastLength =
        n > 1 ? m_blocks[n - 1].t - m_blocks[n - 2].t : qMax(0.0, end - m_blocks[0].t);
    QVector<double> from(n), to(n);
    QVector<bool> sounding(n);
    double sum = 0;
    double soundingTime = 0;
    bool allSame = true;
    for (int i = 0; i < n; ++i) {
        from[i] = m_blocks[i].t;
        to[i] = i + 1 < n ? m_blocks[i + 1].t : from[i] + lastLength;
        sounding[i] = !silentAt(from[i], to[i]);
        if (!sounding[i])
            continue;
        const double length = to[i] - from[i];
        sum += m_blocks[i].phase * length;
        soundingTime += length;
        // allSame stays true only while every sounding block reads at least 0.9999995, which is 1
        // as printed.
        if (m_blocks[i].phase < 0.9999995)
            allSame = false;
    }
    if (soundingTime <= 0)
        return out;
    const double mean = sum / soundingTime;
    const double whole = m_rules.value("phase", "whole");
    // A whole-clip mean below the rule gives a single finding, with no stretches and no dual-mono
    // check.
    if (mean < whole) {
        fileqc::Finding f;
        f.kind = QStringLiteral("phase");
        f.value = mean;
        f.margin = whole - mean;
        f.list = fileqc::List::Fatal;
        f.message = QStringLiteral("Sound is out of phase over the whole clip (mean correlation "
                                   "%1; left and right cancel in mono)")
                        .arg(mean, 0, 'f', 2);
        out << f;
        return out;
    }
    // The mean of the sounding blocks from `first` to `last`, by their length;
    // nothing when none of them sounds.
    const auto meanOf = [&](int first, int last) -> std::optional<double> {
        double s = 0, w = 0;
        for (int k = first; k <= last; ++k)
            if (sounding[k]) {
                s += m_blocks[k].phase * (to[k] - from[k]);
                w += to[k] - from[k];
            }
        return w > 0 ? std::optional<double>(s / w) : std::nullopt;
    };
    // The mean over a second around each sounding block.
    const double limit = m_rules.value("phase", "limit");
    QVector<bool> below(n, false);
    // The block times rise, so lo and hi only move forward; each window spans ±0.5 s, about 12
    // blocks of 40 ms on each side.
    for (int i = 0, lo = 0, hi = 0; i < n; ++i) {
        if (!sounding[i])
            continue;
        while (from[lo] < from[i] - kPhaseWindow)
            ++lo;
        while (hi + 1 < n && from[hi + 1] <= from[i] + kPhaseWindow)
            ++hi;
        const auto mean = meanOf(lo, hi);
        below[i] = mean && *mean < limit;
    }
    struct Stretch
    {
        int first, last;
    };
    QList<Stretch> stretches;
    for (int i = 0; i < n; ++i) {
        if (!below[i])
            continue;
        // Consecutive blocks that are below the limit join into one stretch.
        if (!stretches.isEmpty() && stretches.last().last == i - 1)
            stretches.last().last = i;
        else
            stretches.append({i, i});
    }
    QList<fileqc::Finding> found;
    for (Stretch st : stretches) {
        // The window blurs the edges by up to half a second: the stretch
        // reaches out to the blocks that still read negative.
        while (st.first > 0 && sounding[st.first - 1] && m_blocks[st.first - 1].phase < 0 &&
               from[st.first - 1] >= from[st.first] - kPhaseReach)
            --st.first;
        while (st.last + 1 < n && sounding[st.last + 1] && m_blocks[st.last + 1].phase < 0 &&
               to[st.last + 1] <= to[st.last] + kPhaseReach)
            ++st.last;
        // After reaching out, blocks that read 0 or above are trimmed from both ends, so a stretch
        // starts and ends on negative blocks.
        while (st.first < st.last && m_blocks[st.first].phase >= 0)
            ++st.first;
        while (st.last > st.first && m_blocks[st.last].phase >= 0)
            --st.last;
        const double in = from[st.first], outT = to[st.last];
        // Stretches shorter than the rule are dropped; one that touches the previous finding
        // extends it, and the previous finding keeps its own value.
        if (outT - in < m_rules.value("phase", "shortest") - 1e-6)
            continue;
        if (!found.isEmpty() && in <= found.last().out + 1e-6) {
            found.last().out = qMax(found.last().out, outT);
            continue;
        }
        fileqc::Finding f;
        f.kind = QStringLiteral("phase");
        f.in = in;
        f.out = outT;
        f.value = meanOf(st.first, st.last).value_or(0);
        f.margin = limit - f.value;
        f.list = fileqc::List::Fatal;
        found << f;
    }
    // Only the first ten become findings; with 14 found, the tenth message ends with ", and 4 more
    // such stretches".
    for (int k = 0; k < found.size() && k < kPhaseMessages; ++k) {
        fileqc::Finding f = found.at(k);
        f.message =
            QStringLiteral("Sound is out of phase from %1 to %2 (correlation %3; left and right "
                           "cancel in mono)")
                .arg(at(f.in), at(f.out))
                .arg(f.value, 0, 'f', 2);
        if (k == kPhaseMessages - 1 && found.size() > kPhaseMessages)
            f.message +=
                QStringLiteral(", and %1 more such stretches").arg(found.size() - kPhaseMessages);
        out << f;
    }
    if (allSame && soundingTime >= kLeastSound) {
        fileqc::Finding f;
        f.kind = QStringLiteral("dual-mono");
        f.value = 1;
        f.list = fileqc::List::Note;
        f.message = QStringLiteral("Left and right are identical (a mono mix sent as stereo)");
        out << f;
    }
    return out;
}

QList<fileqc::Finding> Reader::silenceFindings(double end) const
{
    QList<fileqc::Finding> out;
    if (!m_plan.mixed)
        return out;
    const double ends = m_rules.value("silence", "ends");
    for (const Span &s : m_silences) {
        // Newer FFmpeg closes a silence at the end of the stream.
        const bool toEnd = s.out < 0 || s.out >= end - 0.001;
        const double to = s.out < 0 ? end : s.out;
        const double length = to - s.in;
        const bool atHead = s.in <= 0.001;
        fileqc::Finding f;
        f.in = s.in;
        f.out = to;
        f.value = length;
        f.margin = length - ends;
        f.list = fileqc::List::Note;
        // Silence covering the whole clip is reported at any length; silence at the head or the
        // tail must be longer than the rule, and silences in the middle are not reported here.
        if (atHead && toEnd) {
            f.kind = QStringLiteral("silence-head");
            f.message = QStringLiteral("There is no sound: the measured audio is digital silence "
                                       "throughout (%1 s)")
                            .arg(seconds(length));
            out << f;
        } else if (atHead && length > ends) {
            f.kind = QStringLiteral("silence-head");
            f.message = QStringLiteral("Sound starts after %1 s of digital silence at the head "
                                       "(until %2)")
                            .arg(seconds(length), at(to));
            out << f;
        } else if (toEnd && !atHead && length > ends) {
            f.kind = QStringLiteral("silence-tail");
            f.message = QStringLiteral("Sound ends %1 s before the end: digital silence at the "
                                       "tail from %2")
                            .arg(seconds(length), at(s.in));
            out << f;
        }
    }
    return out;
}

QList<fileqc::Finding> Reader::dropoutFindings(double end) const
{
    const double shortest = m_rules.value("dropout", "shortest");
    const double longest = m_rules.value("dropout", "longest");
    struct Gap
    {
        double in, out;
        QStringList channels;
    };
    QList<Gap> gaps;
    QList<int> channels = m_gaps.keys();
    std::sort(channels.begin(), channels.end());
    for (const int c : channels) {
        const QList<Span> quiet = m_quiet.value(c);
        for (const Span &g : m_gaps.value(c)) {
            // At the head or the tail, or still open at the end: not inside sound.
            if (g.in <= 0.001 || g.out < 0 || g.out >= end - 0.001)
                continue;
            const double length = g.out - g.in;
            if (length < shortest - 1e-6 || length > longest + 1e-6)
                continue;
            // The quiet stretch that holds the gap says whether the sound
            // kept up to it: an edit falls quiet first, a drop-out does not.
            const auto holder = std::find_if(quiet.begin(), quiet.end(), [&](const Span &q) {
                const double qOut = q.out < 0 ? end : q.out;
                return q.in <= g.in + 0.0005 && qOut >= g.out - 0.0005;
            });
            if (holder != quiet.end()) {
                const double qOut = holder->out < 0 ? end : holder->out;
                if (holder->in < g.in - kAround || qOut > g.out + kAround)
                    continue;
            }
            const QString name = channelName(c);
            // Gaps on different channels whose start and end agree within 2 ms become one finding
            // that lists all those channels.
            const auto same = std::find_if(gaps.begin(), gaps.end(), [&](const Gap &o) {
                return std::fabs(o.in - g.in) < 0.002 && std::fabs(o.out - g.out) < 0.002;
            });
            if (same != gaps.end())
                same->channels << name;
            else
                gaps.append({g.in, g.out, {name}});
        }
    }
    std::sort(gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.in < b.in; });
    QList<fileqc::Finding> out;
    for (int k = 0; k < gaps.size() && k < kDropoutMessages; ++k) {
        const Gap &g = gaps.at(k);
        fileqc::Finding f;
        f.kind = QStringLiteral("dropout");
        f.in = g.in;
        f.out = g.out;
        f.value = g.out - g.in;
        f.margin = longest - f.value;
        f.list = fileqc::List::Fatal;
        // The length is shown as at least 1 ms, so a gap of 0.4 ms reads as 1.
        f.message = QStringLiteral("Sound drops out from %1 to %2 (%3 ms of digital silence) on %4")
                        .arg(at(g.in), at(g.out))
                        .arg(qMax(1, qRound(f.value * 1000)))
                        .arg(g.channels.join(QStringLiteral(", ")));
        if (k == kDropoutMessages - 1 && gaps.size() > kDropoutMessages)
            f.message +=
                QStringLiteral(", and %1 more drop-outs").arg(gaps.size() - kDropoutMessages);
        out << f;
    }
    return out;
}

QList<fileqc::Finding> Reader::dcFindings() const
{
    QList<fileqc::Finding> out;
    // The rule is given in percent: 1 becomes 0.01 of full scale.
    const double limit = m_rules.value("dc-offset", "limit") / 100.0;
    for (int k = 0; k < m_plan.sources.size(); ++k) {
        const DcReading &a = m_dcFirst.at(k);
        const DcReading &b = m_dcLast.at(k);
        if (a.frame < 0)
            continue;
        const Source &s = m_plan.sources.at(k);
        for (int c = s.first; c < s.first + s.channels; ++c) {
            double dc = 0;
            // Readings are 20 blocks of 4800 samples apart, so frames one apart span 96000
            // samples; a sum that grows by 9.6 gives 0.0001, which is 0.01 %.
            if (b.frame > a.frame && a.sums.contains(c) && b.sums.contains(c))
                // The running sum's growth between two readings over the samples between them.
                dc = (b.sums.value(c) - a.sums.value(c)) /
                     (double(b.frame - a.frame) * kDcEvery * kBlockSamples);
            else if (a.sums.contains(c))
                // One reading: the mean of the sum over the first block.
                dc = a.sums.value(c) / ((kBlockSamples + 1) / 2.0);
            else
                continue;
            if (std::fabs(dc) <= limit)
                continue;
            fileqc::Finding f;
            f.kind = QStringLiteral("dc-offset");
            f.value = dc * 100;
            f.margin = (std::fabs(dc) - limit) * 100;
            f.list = fileqc::List::Note;
            f.message = QStringLiteral("%1 has a DC offset of %2 % of full scale")
                            .arg(channelName(c))
                            .arg(dc * 100, 0, 'f', 2);
            out << f;
        }
    }
    return out;
}

QList<fileqc::Finding> Reader::clipFindings(double end) const
{
    QList<fileqc::Finding> out;
    QList<int> channels = m_clipped.keys();
    std::sort(channels.begin(), channels.end());
    for (const int c : channels) {
        // The source whose channel range holds c, or source 0 when none does.
        const int source = [&] {
            for (int k = 0; k < m_plan.sources.size(); ++k)
                if (c >= m_plan.sources[k].first &&
                    c < m_plan.sources[k].first + m_plan.sources[k].channels)
                    return k;
            return 0;
        }();
        // Uses the measured block length when there is one, else 0.1 s.
        const double block =
            m_peakBlockLength.value(source, -1) > 0 ? m_peakBlockLength.at(source) : 0.1;
        struct Stretch
        {
            double in, out, run, level;
        };
        QList<Stretch> merged;
        for (const Clipped &b : m_clipped.value(c)) {
            // Each clipped block lasts one block length, cut off at the end.
            const double outT = qMin(end, b.t + block);
            // Blocks at 2.0, 2.1 and 3.0 form one stretch, since 3.0 starts 0.8 s after 2.2; the
            // run and level keep the largest values seen.
            if (!merged.isEmpty() && b.t - merged.last().out < kClipMerge) {
                merged.last().out = qMax(merged.last().out, outT);
                merged.last().run = qMax(merged.last().run, b.run);
                merged.last().level = qMax(merged.last().level, b.level);
            } else {
                merged.append({b.t, outT, b.run, b.level});
            }
        }
        // Each channel gives at most five findings, the fifth noting how many stretches were left
        // out.
        for (int k = 0; k < merged.size() && k < kClipMessages; ++k) {
            const Stretch &s = merged.at(k);
            fileqc::Finding f;
            f.kind = QStringLiteral("clipping");
            f.in = s.in;
            f.out = s.out;
            f.value = s.run;
            f.margin = s.run - m_rules.value("clipping", "run");
            f.list = fileqc::List::Fatal;
            f.message = QStringLiteral("%1 is clipped from %2 to %3 (flat tops at %4 dBFS, runs "
                                       "of %5 equal samples)")
                            .arg(channelName(c), at(s.in), at(s.out))
                            .arg(s.level, 0, 'f', 1)
                            .arg(s.run, 0, 'f', 1);
            if (k == kClipMessages - 1 && merged.size() > kClipMessages)
                f.message += QStringLiteral(", and %1 more clipped stretches")
                                 .arg(merged.size() - kClipMessages);
            out << f;
        }
    }
    return out;
}

} // namespace audioqc
