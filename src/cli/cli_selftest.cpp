// The self-test of the meter in use: the loudness meter test signals of
// EBU Tech 3341 and the loudness range signals of EBU Tech 3342, made by
// FFmpeg's own sources and measured the way `check` measures a clip.
#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "tools/encode_run.h"
#include "util/private_temp.h"

#include <QDir>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using cliout::toStderr;
using cliout::toStdout;

namespace {

enum class Figure {
    Integrated,   // the summary's I
    Momentary,    // every M reading from `settle` on
    ShortTerm,    // every S reading from `settle` on
    MaxMomentary, // the highest M reading
    Range,        // the summary's LRA
    TruePeak,     // the meter's highest true peak
};

struct Check
{
    const char *id;
    const char *what;
    Figure figure;
    double expected;
    double below; // allowed error below the expected value
    double above; // allowed error above it
    double settle = 0;
    // The meter cannot pass this by design; shown with its error, never a failure.
    const char *limitation = nullptr;
};

struct Signal
{
    QString name;
    QString expression; // aevalsrc's, applied to both channels
    double seconds;
    QList<Check> checks;
};

// A 1 kHz sine whose peak level (dBFS) follows `level`, an expression of t.
QString sine1k(const QString &level)
{
    return QStringLiteral("pow(10,(%1)/20)*sin(2*PI*1000*t)").arg(level);
}

// Levels held one after the other: {dBFS, seconds}...
QString sequence(const QList<QPair<double, double>> &steps)
{
    QString level = QString::number(steps.last().first);
    double end = 0;
    QStringList opens;
    for (int i = 0; i + 1 < steps.size(); ++i) {
        end += steps.at(i).second;
        opens << QStringLiteral("if(lt(t,%1),%2,").arg(end).arg(steps.at(i).first);
    }
    return sine1k(opens.join(QString()) + level + QString(steps.size() - 1, QLatin1Char(')')));
}

double total(const QList<QPair<double, double>> &steps)
{
    double t = 0;
    for (const auto &s : steps)
        t += s.second;
    return t;
}

// A sine at `fraction` of 48 kHz with a phase offset (degrees) whose true
// peak is `dbtp`: its samples miss the crest, only oversampling finds it.
QString offsetSine(double fraction, double degrees, double dbtp)
{
    return QStringLiteral("pow(10,%1/20)*sin(2*PI*%2*t+%3*PI/180)")
        .arg(dbtp)
        .arg(48000 * fraction)
        .arg(degrees);
}

QList<Signal> signalsToMeasure()
{
    const char *quarterRate =
        "FFmpeg's true-peak interpolation is not flat at a quarter of the sample rate: it "
        "reads a 12 kHz sine high";
    const char *maxMomentaryGrid =
        "FFmpeg's meter reads momentary loudness every 100 ms; a 400-ms burst that starts "
        "between two readings is never seen whole";
    QList<Signal> list;
    auto steady = [&](const char *name, double dbfs, const char *i, const char *m, const char *s) {
        Signal sig{QString::fromLatin1(name), sequence({{dbfs, 20}}), 20, {}};
        sig.checks
            << Check{i, "integrated loudness, steady sine", Figure::Integrated, dbfs, 0.1, 0.1}
            << Check{m, "momentary loudness, steady sine", Figure::Momentary, dbfs, 0.1, 0.1, 0.4}
            << Check{s, "short-term loudness, steady sine", Figure::ShortTerm, dbfs, 0.1, 0.1, 3};
        return sig;
    };
    // clang-format off
    list << steady("3341-1", -23, "3341-1 I", "3341-1 M", "3341-1 S");
    list << steady("3341-2", -33, "3341-2 I", "3341-2 M", "3341-2 S");
    const QList<QPair<double, double>> case3{{-36, 10}, {-23, 60}, {-36, 10}};
    const QList<QPair<double, double>> case4{{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}};
    const QList<QPair<double, double>> case5{{-26, 20}, {-20, 20.1}, {-26, 20}};
    list << Signal{"3341-3", sequence(case3), total(case3), {Check{"3341-3", "integrated loudness, relative gate", Figure::Integrated, -23, 0.1, 0.1}}};
    list << Signal{"3341-4", sequence(case4), total(case4), {Check{"3341-4", "integrated loudness, absolute and relative gates", Figure::Integrated, -23, 0.1, 0.1}}};
    list << Signal{"3341-5", sequence(case5), total(case5), {Check{"3341-5", "integrated loudness, levels above the gate", Figure::Integrated, -23, 0.1, 0.1}}};
    list << Signal{"3341-9", sine1k("if(lt(mod(t,3),1.34),-20,-30)"), 60, {Check{"3341-9", "short-term loudness, 1.34 s / 1.66 s alternation", Figure::ShortTerm, -23, 0.1, 0.1, 3}}};
    list << Signal{"3341-12", sine1k("if(lt(mod(t,0.4),0.18),-20,-30)"), 8, {Check{"3341-12", "momentary loudness, 0.18 s / 0.22 s alternation", Figure::Momentary, -23, 0.1, 0.1, 1}}};
    list << Signal{"3341-15", offsetSine(0.25, 0, -6), 5, {Check{"3341-15", "true peak, fs/4 sine, 0 degrees", Figure::TruePeak, -6, 0.4, 0.2, 0, quarterRate}}};
    list << Signal{"3341-16", offsetSine(0.25, 45, -6), 5, {Check{"3341-16", "true peak, fs/4 sine, 45 degrees", Figure::TruePeak, -6, 0.4, 0.2, 0, quarterRate}}};
    list << Signal{"3341-17", offsetSine(1.0 / 6, 60, -6), 5, {Check{"3341-17", "true peak, fs/6 sine, 60 degrees", Figure::TruePeak, -6, 0.4, 0.2}}};
    list << Signal{"3341-18", offsetSine(0.125, 67.5, -6), 5, {Check{"3341-18", "true peak, fs/8 sine, 67.5 degrees", Figure::TruePeak, -6, 0.4, 0.2}}};
    list << Signal{"3341-19", offsetSine(0.25, 45, 3), 5, {Check{"3341-19", "true peak above full scale, fs/4 sine, 45 degrees", Figure::TruePeak, 3, 0.4, 0.2, 0, quarterRate}}};
    // A 0.4-s burst at -20 dBFS that starts 50 ms off the meter's grid.
    list << Signal{"burst", sine1k("if(between(t,2.05,2.45),-20,-120)"), 5, {Check{"max M", "maximum momentary loudness of a 0.4-s burst", Figure::MaxMomentary, -20, 0.1, 0.1, 0, maxMomentaryGrid}}};
    const QList<QPair<double, double>> lra1{{-20, 20}, {-30, 20}};
    const QList<QPair<double, double>> lra2{{-20, 20}, {-15, 20}};
    const QList<QPair<double, double>> lra3{{-40, 20}, {-20, 20}};
    const QList<QPair<double, double>> lra4{{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}};
    list << Signal{"3342-1", sequence(lra1), total(lra1), {Check{"3342-1", "loudness range, -20 then -30 dBFS", Figure::Range, 10, 1, 1}}};
    list << Signal{"3342-2", sequence(lra2), total(lra2), {Check{"3342-2", "loudness range, -20 then -15 dBFS", Figure::Range, 5, 1, 1}}};
    list << Signal{"3342-3", sequence(lra3), total(lra3), {Check{"3342-3", "loudness range, -40 then -20 dBFS", Figure::Range, 20, 1, 1}}};
    list << Signal{"3342-4", sequence(lra4), total(lra4), {Check{"3342-4", "loudness range, five levels", Figure::Range, 15, 1, 1}}};
    // clang-format on
    return list;
}

// The figure a check reads; for the steady readings, the one farthest from
// the expected value. Nothing when the measurement gave none.
std::optional<double> measured(const Check &check, const CliAnalysis &a)
{
    switch (check.figure) {
    case Figure::Integrated:
        return a.integrated;
    case Figure::Range:
        return a.lra;
    case Figure::TruePeak:
        return a.facts.truePeak;
    case Figure::MaxMomentary: {
        std::optional<double> highest;
        for (const LoudnessSample &s : a.samples)
            if (!highest || s.M > *highest)
                highest = s.M;
        return highest;
    }
    case Figure::Momentary:
    case Figure::ShortTerm: {
        std::optional<double> worst;
        for (const LoudnessSample &s : a.samples) {
            if (s.T < check.settle)
                continue;
            const double v = check.figure == Figure::Momentary ? s.M : s.S;
            if (!worst || std::abs(v - check.expected) > std::abs(*worst - check.expected))
                worst = v;
        }
        return worst;
    }
    }
    return std::nullopt;
}

// Makes a test signal's clip at `clip` with FFmpeg (`arguments` write the
// partial file they are given); empty when it was made, or why not. The wait
// ends early when the run is interrupted.
QString makeSignal(const QString &ffmpeg, const QString &clip,
                   const std::function<QStringList(const QString &)> &arguments)
{
    EncodeRun run;
    // FFmpeg prints nothing but errors here, so only the whole run's time
    // can be watched.
    run.setStallLimit(0);
    run.setTimeLimit(120000);
    QString partialError;
    const std::optional<QString> partial = run.createPartial(clip, &partialError);
    if (!partial)
        return partialError;
    cliout::StepLoop loop;
    QStringList output;
    QObject::connect(&run, &EncodeRun::output, &loop,
                     [&](const QStringList &lines) { output += lines; });
    QObject::connect(&run, &EncodeRun::finished, &loop, [&]() { loop.end(); });
    QString reason;
    QObject::connect(&run, &EncodeRun::failedToStart, &loop,
                     [&](const QString &, const QString &why) {
                         reason = why;
                         loop.end();
                     });
    run.start(ffmpeg, arguments(*partial));
    loop.wait();
    if (run.outcome() == ToolRun::Outcome::Done)
        return QString();
    // Interrupted: the caller unwinds, and the run ends FFmpeg and removes
    // its file as it goes.
    if (run.outcome() == ToolRun::Outcome::Running)
        return QStringLiteral("stopped");
    if (reason.isEmpty())
        reason = output.join(QLatin1Char('\n')).trimmed();
    return QStringLiteral("FFmpeg could not make the signal: %1").arg(reason);
}

QString number(double v)
{
    return QString::number(v, 'f', 2);
}

QString tolerance(const Check &c)
{
    if (c.below == c.above)
        return QStringLiteral("+/-%1").arg(c.below);
    return QStringLiteral("+%1/-%2").arg(c.above).arg(c.below);
}

} // namespace

int CliRunner::selftest()
{
    PrivateTempFolder folder;
    if (!folder.isValid()) {
        toStderr(QStringLiteral("selftest: no temporary folder (%1)\n").arg(folder.errorString()));
        return cliexit::failed;
    }
    // The test signals sit on the first two channels; the user's own patch
    // must not take them away (this load is never saved).
    Json patch = Json::array();
    for (int i = 0; i < 16; ++i)
        patch.push_back(i < 2);
    m_prefs[prefs::key::PatchList] = patch;

    const QString ffmpeg = m_prefs.text(prefs::key::FFmpeg);
    QStringList rows;
    QStringList failures;
    QStringList limitations;
    auto row = [&](const QString &id, const QString &what, const QString &expected,
                   const QString &got, const QString &tol, const QString &verdict) {
        rows << QStringLiteral("%1  %2  %3  %4  %5  %6")
                    .arg(id, -8)
                    .arg(what, -52)
                    .arg(expected, 8)
                    .arg(got, 8)
                    .arg(tol, -9)
                    .arg(verdict);
    };
    row(QStringLiteral("case"), QStringLiteral("checks"), QStringLiteral("expected"),
        QStringLiteral("measured"), QStringLiteral("tolerance"), QStringLiteral("pass"));

    for (const Signal &signal : signalsToMeasure()) {
        if (m_interrupted)
            return cliexit::failed;
        toStderr(QStringLiteral("selftest: %1\n").arg(signal.name));
        const QString clip = QDir(folder.path()).filePath(signal.name + QStringLiteral(".mov"));
        const QString seconds = QString::number(signal.seconds);
        // clang-format off
        const auto args = [&](const QString &partial) {
            return QStringList{
                "-nostdin", "-hide_banner", "-v", "error", "-y",
                "-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=" + seconds,
                "-f", "lavfi", "-i", "aevalsrc=exprs='" + signal.expression + "':c=stereo:s=48000:d=" + seconds,
                "-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", partial};
        };
        // clang-format on
        QString why = makeSignal(ffmpeg, clip, args);
        if (m_interrupted)
            return cliexit::failed;
        CliAnalysis a;
        if (why.isEmpty()) {
            a = analyse(clip);
            if (m_interrupted)
                return cliexit::failed;
            if (!a.analysed())
                why = a.failure;
        }
        for (const Check &check : signal.checks) {
            const QString id = QLatin1String(check.id);
            const QString expected = number(check.expected);
            if (!why.isEmpty()) {
                row(id, QLatin1String(check.what), expected, QStringLiteral("-"), tolerance(check),
                    QStringLiteral("FAIL"));
                failures << QStringLiteral("%1: %2").arg(id, why);
                continue;
            }
            const std::optional<double> got = measured(check, a);
            const double error =
                got ? *got - check.expected : std::numeric_limits<double>::quiet_NaN();
            // Rounded to the meter's own 0.01 so that a reading on the edge counts as inside.
            const double e = std::round(error * 100) / 100;
            const bool pass = got && e >= -check.below && e <= check.above;
            QString verdict = pass ? QStringLiteral("pass") : QStringLiteral("FAIL");
            if (check.limitation && !pass) {
                verdict = QStringLiteral("known limitation");
                limitations << QStringLiteral("%1: off by %2 dB: %3")
                                   .arg(id, got ? number(error) : QStringLiteral("?"),
                                        QLatin1String(check.limitation));
            } else if (!pass) {
                failures << QStringLiteral("%1: %2 measured %3, expected %4 %5")
                                .arg(id, QLatin1String(check.what),
                                     got ? number(*got) : QStringLiteral("nothing"), expected,
                                     tolerance(check));
            }
            row(id, QLatin1String(check.what), expected, got ? number(*got) : QStringLiteral("-"),
                tolerance(check), verdict);
        }
    }
    toStdout(rows.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    if (!limitations.isEmpty())
        toStdout(QStringLiteral("\nknown limitations of this meter (not failures):\n  ") +
                 limitations.join(QStringLiteral("\n  ")) + QLatin1Char('\n'));
    if (!failures.isEmpty()) {
        toStdout(QStringLiteral("\nfailed:\n  ") + failures.join(QStringLiteral("\n  ")) +
                 QLatin1Char('\n'));
        return cliexit::fixable;
    }
    toStdout(QStringLiteral("\nall cases pass\n"));
    return cliexit::ok;
}
