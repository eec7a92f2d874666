#include "checks/audio_qc.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace audioqc {

namespace {

// Digital silence: below 1.5 LSB of 16-bit audio, so a 16-bit zero is
// silent and a 16-bit 1 is not whatever format FFmpeg hands the detector.
constexpr char kSilenceLevel[] = "0.0000458";
// Full scale, to within 2 LSB of 16-bit audio.
constexpr char kFullScale[] = "0.99996";
constexpr double kShortestDropout = 0.005;
constexpr double kLongestDropout = 0.4; // the evaluation's silence events start here
constexpr double kLongestQuietEnd = 0.5;
constexpr int kBlockSamples = 4800;
constexpr int kDcEvery = 20; // blocks between two readings of the running sum
constexpr double kOutOfPhase = -0.5;
constexpr double kOutOfPhaseMean = -0.95;
constexpr double kLongestInPhase = 1.0;
constexpr double kLeastSound = 1.0;
constexpr double kDcLimit = 0.001;
constexpr double kClipMerge = 1.0;
constexpr int kClipMessages = 5;
constexpr int kPhaseMessages = 10;
constexpr int kDropoutMessages = 10;
// The checks' lines for a second of sound: ten phase blocks of two lines and
// the pair's silences; per channel, at most a clipped stretch every 10 ms
// (two events of two lines). Generous, as the bound is for floods.
constexpr double kLinesPerSecond = 200;
constexpr double kEventsPerChannelSecond = 400;

const QString kPhaseName = QStringLiteral("qcphase");
const QString kDcName = QStringLiteral("qcdc");
const QString kClipName = QStringLiteral("qcclip");

// "[name@id @ 0x55d0c0ffee00] text": the filter, its instance name and the text.
struct Tagged
{
    QString filter;
    QString instance;
    QString text;
};

std::optional<Tagged> tagged(const QString &line)
{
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
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "key: value" out of "a: 1 | key: value | b: 2".
std::optional<double> field(const QString &text, const QString &key)
{
    for (const QString &part : text.split(QLatin1Char('|'))) {
        const int colon = part.indexOf(QLatin1Char(':'));
        if (colon > 0 && part.left(colon).trimmed() == key)
            return number(part.mid(colon + 1));
    }
    return std::nullopt;
}

QString chainOf(const Source &source, int index)
{
    // The detector's own lines do not say which stream they are about, so
    // its events are read from the metadata it sets, printed under a name
    // that carries the stream's index; channel numbers are the stream's own.
    const QString n = QString::number(index);
    return QLatin1Char('[') + source.label + QLatin1Char(']') +
           QStringLiteral("silencedetect=n=%1:d=0.01:m=1,ametadata@%2=mode=print,aintegral,"
                          "asetnsamples=n=%3,aselect='not(mod(n\\,%4))',astats=metadata=1:"
                          "reset=1:measure_perchannel=DC_offset:measure_overall=none,"
                          "ametadata@%5=mode=print,anullsink")
               .arg(QLatin1String(kFullScale), kClipName + n)
               .arg(kBlockSamples)
               .arg(kDcEvery)
               .arg(kDcName + n);
}

QString seconds(double s)
{
    return QString::number(s, 'f', s < 10 ? 2 : 1);
}

} // namespace

Plan plan(const QList<TrackEntry> &tracklist, const measure::TrackScan &scan)
{
    Plan p;
    int first = 0;
    for (const TrackEntry &track : tracklist) {
        if (track.isVideo())
            continue;
        p.sources.append({track.label, track.channels, first});
        first += track.channels;
    }
    p.mixed = !scan.picked.isEmpty();
    p.pair = scan.picked.size() >= 2;
    return p;
}

QString onMix(const Plan &plan)
{
    if (!plan.mixed)
        return QString();
    QString chain = QStringLiteral("silencedetect=n=%1:d=%2")
                        .arg(QLatin1String(kSilenceLevel))
                        .arg(kShortestDropout);
    // The last block is left short rather than padded: padding would reach
    // the meter and the WAV as sound that is not in the clip.
    if (plan.pair)
        chain += QStringLiteral(",asetnsamples=n=%1:pad=0,aphasemeter=video=0,ametadata@%2="
                                "mode=print:key=lavfi.aphasemeter.phase")
                     .arg(kBlockSamples)
                     .arg(kPhaseName);
    return chain;
}

QString branches(const Plan &plan)
{
    if (!plan.mixed)
        return QString();
    QStringList chains;
    for (int k = 0; k < plan.sources.size(); ++k)
        chains << chainOf(plan.sources.at(k), k);
    return chains.join(QLatin1Char(';'));
}

QString measureGraph(const measure::TrackScan &scan, const Plan &plan)
{
    return measure::analyzeGraph(scan, onMix(plan), branches(plan));
}

Reader::Reader(const Plan &plan, const QString &startTimecode, const QString &rate)
    : m_plan(plan), m_start(startTimecode), m_rate(rate), m_dcFirst(plan.sources.size()),
      m_dcLast(plan.sources.size()), m_dcFrame(plan.sources.size(), -1)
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
    return m_bound.takeTime(time) &&
           m_bound.takeCount(++m_kept, linesPerSecond(), "audio check events");
}

bool Reader::readLine(const QString &line)
{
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
            readClip(k, t->text);
        return true;
    }
    if (t->instance.startsWith(kDcName)) {
        if (const int k = source(kDcName); k >= 0)
            readDc(k, t->text);
        return true;
    }
    return false;
}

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
            m_blocks.append({m_pendingT, qBound(-1.0, *v, 1.0)});
            m_lastTime = qMax(m_lastTime, m_pendingT);
        }
    }
    m_pendingT = -1;
}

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
    if ((start && !keep(*start)) || (end && !keep(*end)))
        return;
    if (start)
        m_lastTime = qMax(m_lastTime, *start);
    if (end)
        m_lastTime = qMax(m_lastTime, *end);
    if (start && (m_silences.isEmpty() || m_silences.last().out >= 0))
        m_silences.append({qMax(0.0, *start), -1});
    else if (end && !m_silences.isEmpty() && m_silences.last().out < 0)
        m_silences.last().out = *end;
}

void Reader::readClip(int source, const QString &text)
{
    // A source channel: here "silence" is everything short of full scale, so
    // its end is where a clipped stretch begins and its start where one ends.
    static const QRegularExpression key(
        QStringLiteral("^lavfi\\.silence_(start|end)\\.(\\d+)=(.*)$"));
    const auto m = key.match(text);
    if (!m.hasMatch())
        return;
    const int channel = m.captured(2).toInt() - 1;
    const auto t = number(m.captured(3));
    const Source &s = m_plan.sources.at(source);
    if (channel < 0 || channel >= s.channels || !t || !keep(*t))
        return;
    m_lastTime = qMax(m_lastTime, *t);
    m_clipEvents[s.first + channel].append({*t, m.captured(1) == QLatin1String("end")});
}

QString Reader::at(double s) const
{
    return fileqc::timecodeAt(s, m_start, m_rate);
}

QString Reader::channelName(int channel) const
{
    for (const Source &s : m_plan.sources)
        if (channel >= s.first && channel < s.first + s.channels)
            return QStringLiteral("Track %1 channel %2").arg(s.label).arg(channel - s.first + 1);
    return QStringLiteral("Channel %1").arg(channel + 1);
}

bool Reader::silentAt(double from, double to) const
{
    for (const Span &s : m_silences)
        if (s.in <= from + 1e-6 && (s.out < 0 || s.out >= to - 1e-6))
            return true;
    return false;
}

QList<fileqc::Finding> Reader::findings(double programmeEnd) const
{
    const double end = qMax(programmeEnd, m_lastTime);
    QList<fileqc::Finding> all;
    all << phaseFindings(end) << silenceFindings(end) << dcFindings() << clipFindings(end);
    return all;
}

QList<fileqc::Finding> Reader::phaseFindings(double end) const
{
    QList<fileqc::Finding> out;
    if (!m_plan.pair || m_blocks.isEmpty())
        return out;
    // Each block lasts until the next; the last as long as the one before.
    const int n = m_blocks.size();
    const double lastLength =
        n > 1 ? m_blocks[n - 1].t - m_blocks[n - 2].t : qMax(0.0, end - m_blocks[0].t);
    double sum = 0;
    double sounding = 0;
    bool allSame = true;
    struct Stretch
    {
        double in, out, sum, length;
    };
    QList<Stretch> stretches;
    bool open = false;
    for (int i = 0; i < n; ++i) {
        const double from = m_blocks[i].t;
        const double to = i + 1 < n ? m_blocks[i + 1].t : from + lastLength;
        const double length = to - from;
        if (silentAt(from, to)) {
            open = false;
            continue;
        }
        const double phase = m_blocks[i].phase;
        sum += phase * length;
        sounding += length;
        if (phase < 0.9999995)
            allSame = false;
        if (phase < kOutOfPhase) {
            if (!open)
                stretches.append({from, to, 0, 0});
            open = true;
            stretches.last().out = to;
            stretches.last().sum += phase * length;
            stretches.last().length += length;
        } else {
            open = false;
        }
    }
    if (sounding <= 0)
        return out;
    const double mean = sum / sounding;
    if (mean < kOutOfPhaseMean) {
        fileqc::Finding f;
        f.kind = QStringLiteral("phase");
        f.value = mean;
        f.list = fileqc::List::Fatal;
        f.message = QStringLiteral("Sound is out of phase over the whole clip (mean correlation "
                                   "%1; left and right cancel in mono)")
                        .arg(mean, 0, 'f', 2);
        out << f;
        return out;
    }
    QList<Stretch> longOnes;
    for (const Stretch &s : stretches)
        if (s.out - s.in >= kLongestInPhase - 1e-6)
            longOnes << s;
    for (int k = 0; k < longOnes.size() && k < kPhaseMessages; ++k) {
        const Stretch &s = longOnes.at(k);
        fileqc::Finding f;
        f.kind = QStringLiteral("phase");
        f.in = s.in;
        f.out = s.out;
        f.value = s.sum / s.length;
        f.list = fileqc::List::Fatal;
        f.message =
            QStringLiteral("Sound is out of phase from %1 to %2 (left and right cancel in mono)")
                .arg(at(s.in), at(s.out));
        if (k == kPhaseMessages - 1 && longOnes.size() > kPhaseMessages)
            f.message += QStringLiteral(", and %1 more such stretches")
                             .arg(longOnes.size() - kPhaseMessages);
        out << f;
    }
    if (allSame && sounding >= kLeastSound) {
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
    QList<fileqc::Finding> dropouts;
    int moreDropouts = 0;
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
        if (atHead && toEnd) {
            f.kind = QStringLiteral("silence-head");
            f.list = fileqc::List::Note;
            f.message = QStringLiteral("There is no sound: the measured audio is digital silence "
                                       "throughout (%1 s)")
                            .arg(seconds(length));
            out << f;
        } else if (atHead && length > kLongestQuietEnd) {
            f.kind = QStringLiteral("silence-head");
            f.list = fileqc::List::Note;
            f.message = QStringLiteral("Sound starts after %1 s of digital silence at the head "
                                       "(until %2)")
                            .arg(seconds(length), at(to));
            out << f;
        } else if (toEnd && !atHead && length > kLongestQuietEnd) {
            f.kind = QStringLiteral("silence-tail");
            f.list = fileqc::List::Note;
            f.message = QStringLiteral("Sound ends %1 s before the end: digital silence at the "
                                       "tail from %2")
                            .arg(seconds(length), at(s.in));
            out << f;
        } else if (!atHead && !toEnd && length >= kShortestDropout - 1e-6 &&
                   length < kLongestDropout - 1e-6) {
            if (dropouts.size() == kDropoutMessages) {
                ++moreDropouts;
                continue;
            }
            f.kind = QStringLiteral("dropout");
            f.list = fileqc::List::Fatal;
            f.message = QStringLiteral("Sound drops out from %1 to %2 (%3 ms of digital silence)")
                            .arg(at(s.in), at(to))
                            .arg(qRound(length * 1000));
            dropouts << f;
        }
    }
    if (moreDropouts > 0)
        dropouts.last().message += QStringLiteral(", and %1 more drop-outs").arg(moreDropouts);
    return out + dropouts;
}

QList<fileqc::Finding> Reader::dcFindings() const
{
    QList<fileqc::Finding> out;
    for (int k = 0; k < m_plan.sources.size(); ++k) {
        const DcReading &a = m_dcFirst.at(k);
        const DcReading &b = m_dcLast.at(k);
        if (a.frame < 0)
            continue;
        const Source &s = m_plan.sources.at(k);
        for (int c = s.first; c < s.first + s.channels; ++c) {
            double dc = 0;
            if (b.frame > a.frame && a.sums.contains(c) && b.sums.contains(c))
                // The running sum's growth between two readings over the samples between them.
                dc = (b.sums.value(c) - a.sums.value(c)) /
                     (double(b.frame - a.frame) * kDcEvery * kBlockSamples);
            else if (a.sums.contains(c))
                // One reading: the mean of the sum over the first block.
                dc = a.sums.value(c) / ((kBlockSamples + 1) / 2.0);
            else
                continue;
            if (std::fabs(dc) <= kDcLimit)
                continue;
            fileqc::Finding f;
            f.kind = QStringLiteral("dc-offset");
            f.value = dc * 100;
            f.list = fileqc::List::Note;
            f.message = QStringLiteral("%1 has a DC offset of %2 % of full scale")
                            .arg(channelName(c))
                            .arg(dc * 100, 0, 'f', 2);
            out << f;
        }
    }
    return out;
}

QList<Reader::Span> Reader::clipSpans(int channel, double end) const
{
    auto events = m_clipEvents.value(channel);
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());
    QList<Span> spans;
    for (const auto &e : events) {
        const bool open = !spans.isEmpty() && spans.last().out < 0;
        if (e.second && !open)
            spans.append({e.first, -1});
        else if (!e.second && open)
            spans.last().out = qMax(spans.last().in, e.first);
    }
    // FFmpeg ends the last quiet stretch at the end of the stream: no clip.
    if (!spans.isEmpty() && spans.last().out < 0) {
        if (spans.last().in >= end - 0.001)
            spans.removeLast();
        else
            spans.last().out = end;
    }
    return spans;
}

QList<fileqc::Finding> Reader::clipFindings(double end) const
{
    QList<fileqc::Finding> out;
    QList<int> channels = m_clipEvents.keys();
    std::sort(channels.begin(), channels.end());
    for (int c : channels) {
        QList<Span> merged;
        for (const Span &s : clipSpans(c, end)) {
            if (!merged.isEmpty() && s.in - merged.last().out < kClipMerge)
                merged.last().out = qMax(merged.last().out, s.out);
            else
                merged << s;
        }
        for (int k = 0; k < merged.size() && k < kClipMessages; ++k) {
            const Span &s = merged.at(k);
            fileqc::Finding f;
            f.kind = QStringLiteral("clipping");
            f.in = s.in;
            f.out = s.out;
            f.value = s.out - s.in;
            f.list = fileqc::List::Note;
            f.message = QStringLiteral("%1 is clipped from %2 to %3 (samples at full scale)")
                            .arg(channelName(c), at(s.in), at(s.out));
            if (k == kClipMessages - 1 && merged.size() > kClipMessages)
                f.message += QStringLiteral(", and %1 more clipped stretches")
                                 .arg(merged.size() - kClipMessages);
            out << f;
        }
    }
    return out;
}

} // namespace audioqc
