/*
 * Tests the Timecode and TimecodeRate classes through Qt data-driven slots whose rows are short
 * text specs. rateOf turns a rate column into a TimecodeRate. build turns a source column into the
 * constructor's optional arguments. run applies a space-separated list of steps and joins each
 * reading into one string, which is compared with the expected column. failureOf runs a callable
 * and sorts the exception it throws into a Failure kind, so failure rows give both the kind and a
 * piece of the message. Other slots check rate properties, drop-frame minute boundaries,
 * comparisons, QVariant operands, and a label round trip over a whole day.
 */
#include "timecode/timecode.h"
#include "util/number_text.h"

#include <QStringList>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

// A rate column: plain text, or "pair:N/D" for a numerator/denominator pair.
TimecodeRate rateOf(const QString &spec)
{
    // mid(5) drops the five characters of "pair:", and the rest is split at '/'. So
    // "pair:30000/1001" reaches the two-integer constructor as 30000 and 1001, while the text
    // "30000/1001" goes to the string constructor below.
    if (spec.startsWith(QLatin1String("pair:"))) {
        const QStringList sides = spec.mid(5).split(QLatin1Char('/'));
        return TimecodeRate(sides[0].toLongLong(), sides[1].toLongLong());
    }
    // Every other spec, including "ms", "29.97d", "30000/1001d" and the rejected ones in the
    // failure rows, is parsed by TimecodeRate itself.
    return TimecodeRate(spec);
}

// A source column: the constructor's arguments by name, e.g.
// "tc=00:00:10:00 sec=5.0", "int=0x10203020", "frames=1800", "samples=960".
// "tc=" alone is empty text. An optional leading "@RATE" overrides the rate.
Timecode build(const QString &rate, const QString &source)
{
    // Starts as the row's rate. An "@RATE" argument replaces it, which lets a bracketed operand
    // such as "[@30,frames=25]" carry a rate of its own.
    QString useRate = rate;
    // An unset optional means that source was not given. The constructor receives nullopt for it
    // and decides precedence itself. A given zero still counts as given, as the "frames 0 before
    // seconds" row expects.
    std::optional<TimecodeInput> tc;
    std::optional<double> seconds, frames, samples;
    // Used only with samples=. With the default, samples=480000 is 10 s, which is 250 frames at
    // 25.
    double samrate = 48000;
    // Splits on spaces and commas alike. Steps are separated by spaces, so a bracketed operand
    // inside a step must use commas, as in "+[@29.97d,frames=10]".
    const QStringList args =
        source.split(QRegularExpression(QStringLiteral("[ ,]")), Qt::SkipEmptyParts);
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1Char('@'))) {
            useRate = arg.mid(1);
            continue;
        }
        // Every argument is expected as key=value. "tc=" gives an empty value, which becomes empty
        // text rather than no text.
        const int eq = arg.indexOf(QLatin1Char('='));
        const QString key = arg.left(eq);
        const QString value = arg.mid(eq + 1);
        // tc= and int= fill the same optional, so the later one wins. For int=, mid(2) drops "0x"
        // and the rest is read as hexadecimal. A leading "-0x" drops three characters and negates
        // the value, so "-0x10203020" reaches the constructor as a negative packed integer.
        if (key == QLatin1String("tc"))
            tc = TimecodeInput(value);
        else if (key == QLatin1String("int"))
            tc = TimecodeInput(value.startsWith(QLatin1String("-"))
                                   ? -value.mid(3).toLongLong(nullptr, 16)
                                   : value.mid(2).toLongLong(nullptr, 16));
        else if (key == QLatin1String("sec"))
            seconds = value.toDouble();
        else if (key == QLatin1String("frames"))
            frames = value.toDouble();
        else if (key == QLatin1String("samples"))
            samples = value.toDouble();
        else if (key == QLatin1String("samrate"))
            samrate = value.toDouble();
        else
            qFatal("unknown source argument %s", qPrintable(arg));
    }
    // The sample rate is always passed, even when no samples are given. Precedence comes from the
    // constructor: the rows expect text, then frames, then seconds, then samples.
    return Timecode(rateOf(useRate), tc, seconds, frames, samples, samrate);
}

// A whole count prints as an integer, so 12.0 reads "12" and -1.0 reads "-1". A count left
// fractional by div_frames goes through numtext::qformat, so 12.5 reads "12.5".
QString countText(double count)
{
    return count == std::floor(count) ? QString::number(static_cast<qint64>(count))
                                      : numtext::qformat(count);
}

// Steps, applied in order; each reading appends a word to the result.
//   +N -N *N          value arithmetic with an integer
//   +[src] -[src] *[src]  value arithmetic with a Timecode built from src
//   next back add=N sub=N mult=N div=N   in-place arithmetic
//   set=TEXT rate=R fractional=0|1       set_timecode, set_framerate, set_fractional
//   text frames frac secs sam hrs mins frs isfrac delim   readings
QString run(Timecode tc, const QString &rate, const QString &steps)
{
    // Only readings append to this list. Arithmetic and setter steps change tc and add nothing.
    QStringList out;
    // SkipEmptyParts drops doubled spaces, so every step has at least one character and at(0) is
    // always valid.
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The first character separates value arithmetic (+, -, *) from keyword steps.
        const QChar op = step.at(0);
        // A lone "+", "-" or "*" has no operand. It falls through to the keyword lookup and stops
        // the test there as an unknown step.
        if ((op == QLatin1Char('+') || op == QLatin1Char('-') || op == QLatin1Char('*')) &&
            step.size() > 1) {
            const QString rhs = step.mid(1);
            // A bracketed operand is built with this row's rate, unless it starts with its own
            // "@RATE".
            if (rhs.startsWith(QLatin1Char('['))) {
                // mid(1, size - 2) removes the opening and closing brackets, so "[frames=1]"
                // becomes "frames=1".
                const Timecode other = build(rate, rhs.mid(1, rhs.size() - 2));
                // Timecode-to-Timecode operators. The rows show that the result keeps the left
                // operand's rate: "+[@29.97d,frames=10]" on 12 frames at 25 gives 22 frames at 25.
                tc = op == QLatin1Char('+')   ? tc + other
                     : op == QLatin1Char('-') ? tc - other
                                              : tc * other;
            } else {
                // toLongLong yields 0 when the text is not a number. The int64 maximum still
                // parses, so "+9223372036854775807" reaches operator+ and must raise
                // overflow_error there.
                const qint64 n = rhs.toLongLong();
                // Reassigning tc keeps the value operators separate from the in-place add_frames,
                // sub_frames, mult_frames and div_frames steps below.
                tc = op == QLatin1Char('+') ? tc + n : op == QLatin1Char('-') ? tc - n : tc * n;
            }
            // Skips the key=value parsing, which would otherwise treat "+1" as an unknown key.
            continue;
        }
        // Steps without '=' ("next", "text", "frames" and so on) use the whole step as the key and
        // an empty value.
        const int eq = step.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? step : step.left(eq);
        const QString value = eq < 0 ? QString() : step.mid(eq + 1);
        // In-place mutators come first, then the setters, then the readings. Each reading appends
        // exactly one word, which keeps the expected column aligned with the steps.
        if (key == QLatin1String("next"))
            tc.next();
        else if (key == QLatin1String("back"))
            tc.back();
        else if (key == QLatin1String("add"))
            tc.add_frames(value.toDouble());
        else if (key == QLatin1String("sub"))
            tc.sub_frames(value.toDouble());
        else if (key == QLatin1String("mult"))
            tc.mult_frames(value.toDouble());
        else if (key == QLatin1String("div"))
            tc.div_frames(value.toDouble());
        else if (key == QLatin1String("set"))
            tc.set_timecode(value);
        else if (key == QLatin1String("rate"))
            tc.set_framerate(value);
        else if (key == QLatin1String("fractional"))
            tc.set_fractional(value == QLatin1String("1"));
        else if (key == QLatin1String("text"))
            out << tc.toString();
        else if (key == QLatin1String("frames"))
            out << countText(tc.frame_number());
        else if (key == QLatin1String("frac"))
            out << tc.frac_tc();
        else if (key == QLatin1String("secs"))
            out << numtext::qformat(tc.secs());
        else if (key == QLatin1String("sam"))
            out << QString::number(tc.sam());
        else if (key == QLatin1String("hrs"))
            out << QString::number(tc.hrs());
        else if (key == QLatin1String("mins"))
            out << QString::number(tc.mins());
        else if (key == QLatin1String("frs"))
            out << numtext::qformat(tc.frs());
        else if (key == QLatin1String("isfrac"))
            out << (tc.fraction_frame() ? QStringLiteral("fractional") : QStringLiteral("plain"));
        else if (key == QLatin1String("delim"))
            out << tc.frame_delimiter();
        else
            qFatal("unknown step %s", qPrintable(step));
    }
    // With no readings this returns an empty string. The failure rows rely on that: they only need
    // the steps to run, not their output.
    return out.join(QLatin1Char(' '));
}

// One value for each exception family that failureOf tells apart, plus None when the callable
// returns normally.
enum class Failure { None, Parse, Timecode, Overflow, Domain };

// Runs f and reports which handler caught it, storing the exception's message in *message; message
// is left unchanged on None. TimecodeParseError is tried before TimecodeError, so a parse error is
// reported as Parse even if its type is also a TimecodeError. An exception of any other type is
// not caught here and ends the test slot.
Failure failureOf(const std::function<void()> &f, QString *message)
{
    try {
        f();
    } catch (const TimecodeParseError &e) {
        *message = e.message();
        return Failure::Parse;
    } catch (const TimecodeError &e) {
        *message = e.message();
        return Failure::Timecode;
    } catch (const std::overflow_error &e) {
        *message = QString::fromStdString(e.what());
        return Failure::Overflow;
    } catch (const std::domain_error &e) {
        *message = QString::fromStdString(e.what());
        return Failure::Domain;
    }
    return Failure::None;
}

} // namespace

// Registers Failure with Qt's metatype system, which QTest::addColumn<Failure> and QFETCH need.
Q_DECLARE_METATYPE(Failure)

class TestTimecode : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void worked_data()
    {
        // The rate column feeds rateOf, the source column feeds build, and the steps column feeds
        // run. The expected column is the readings joined with single spaces.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");

        // Seconds become frames rounded half to even.
        QTest::newRow("0.0999 s") << "25"
                                  << "sec=0.0999"
                                  << "frames"
                                  << "2";
        // 0.1 s × 25 = 2.5 frames. The tie goes to the even 2. The row above is 0.0999 × 25 =
        // 2.4975, which gives 2 without any tie.
        QTest::newRow("0.1 s ties to even") << "25"
                                            << "sec=0.1"
                                            << "frames"
                                            << "2";
        // 0.3 × 25 = 7.5, and the tie goes up to the even 8.
        QTest::newRow("0.3 s ties to even") << "25"
                                            << "sec=0.3"
                                            << "frames"
                                            << "8";
        // 0.5 × 25 = 12.5, and the tie goes down to the even 12.
        QTest::newRow("0.5 s ties to even") << "25"
                                            << "sec=0.5"
                                            << "frames"
                                            << "12";
        // 20 × 25 = 500 exactly, with no rounding involved.
        QTest::newRow("20.0 s") << "25"
                                << "sec=20.0"
                                << "frames"
                                << "500";
        // 19.98 × 25 = 499.5, and the tie goes up to the even 500.
        QTest::newRow("19.98 s is 499.5") << "25"
                                          << "sec=19.98"
                                          << "frames"
                                          << "500";
        // 30.06 × 25 = 751.5, and the tie goes up to the even 752.
        QTest::newRow("30.06 s is 751.5") << "25"
                                          << "sec=30.06"
                                          << "frames"
                                          << "752";
        // -0.04 × 25 = -1 frame. The count stays negative, while the text shows the last label of
        // the previous day.
        QTest::newRow("negative seconds") << "25"
                                          << "sec=-0.04"
                                          << "frames text"
                                          << "-1 23:59:59:24";
        // 960 / 48000 = 0.02 s, which is 0.5 frames at 25. The tie goes to the even 0.
        QTest::newRow("960 samples") << "25"
                                     << "samples=960"
                                     << "frames"
                                     << "0";
        // 480000 / 48000 = 10 s, which is 250 frames at 25.
        QTest::newRow("480000 samples") << "25"
                                        << "samples=480000"
                                        << "text"
                                        << "00:00:10:00";
        // 44100 samples at 44100 Hz is 1 s, which is 25 frames. sam reads back in the same sample
        // rate plus one, giving 44101, just as frame 0 reads 1 at 48000.
        QTest::newRow("samples at 44100") << "25"
                                          << "samples=44100 samrate=44100"
                                          << "text sam"
                                          << "00:00:01:00 44101";
        // At 29.97d, 60 s × 30000 / 1001 = 1798.2, which gives 1798 frames. That is 59 s × 30 +
        // 28, so minute 0 shows 00:00:59;28 with no labels skipped yet.
        QTest::newRow("29.97d seconds divide by 1.001") << "29.97d"
                                                        << "sec=60.0"
                                                        << "frames text"
                                                        << "1798 00:00:59;28";

        // Value arithmetic.
        QTest::newRow("59:24 plus 1") << "25"
                                      << "tc=00:00:59:24"
                                      << "+1 text"
                                      << "00:01:00:00";
        // 10 h is 900000 frames at 25. Adding 20 s gives 900500, and subtracting one frame gives
        // 900499, which is 10:00:19:24.
        QTest::newRow("10h plus 20 s minus a frame") << "25"
                                                     << "tc=10:00:00:00"
                                                     << "+[sec=20.0] -[frames=1] text"
                                                     << "10:00:19:24";
        // 20 s is 500 frames; minus the one frame read from the text gives 499.
        QTest::newRow("20 s minus 00:00:00:01") << "25"
                                                << "sec=20.0"
                                                << "-[tc=00:00:00:01] text"
                                                << "00:00:19:24";
        // 0.02 s is 0.5 frames, which rounds to the even 0. Subtracting 1 gives count -1, whose
        // text wraps to the previous day.
        QTest::newRow("0 frames minus 1 wraps") << "25"
                                                << "sec=0.02"
                                                << "-[tc=00:00:00:01] frames text"
                                                << "-1 23:59:59:24";
        // The operand's 10 frames are added as a plain count to 12 at 25, giving 22. Its 29.97d
        // rate plays no part.
        QTest::newRow("right operand rate ignored") << "25"
                                                    << "frames=12"
                                                    << "+[@29.97d,frames=10] text"
                                                    << "00:00:00:22";
        // 1801 - 1 = 1800. The difference keeps drop frame, so frame 1800 shows as 00:01:00;02,
        // after the skipped ;00 and ;01.
        QTest::newRow("difference keeps drop frame") << "29.97d"
                                                     << "frames=1801"
                                                     << "-1 text"
                                                     << "00:01:00;02";
        // The same count of 1800, after "*1", shows as non-drop: 60 s of 30 labels gives
        // 00:01:00:00 and the ':' delimiter.
        QTest::newRow("product is non-drop") << "29.97d"
                                             << "frames=1800"
                                             << "*1 text delim"
                                             << "00:01:00:00 :";
        // A product of two Timecodes multiplies their counts: 10 × 3 = 30.
        QTest::newRow("product by Timecode") << "25"
                                             << "frames=10"
                                             << "*[frames=3] frames"
                                             << "30";
        // Multiplying by a Timecode also drops the drop-frame mode, like multiplying by an
        // integer.
        QTest::newRow("product by Timecode is non-drop") << "29.97d"
                                                         << "frames=1800"
                                                         << "*[frames=1] text"
                                                         << "00:01:00:00";
        // Adding 40 to 1000 ms gives 1040, still shown with the millisecond dot and three digits.
        QTest::newRow("ms sum stays ms") << "ms"
                                         << "frames=1000"
                                         << "+40 text"
                                         << "00:00:01.040";

        // The 24-hour wrap in both directions.
        QTest::newRow("count -1") << "25"
                                  << "frames=-1"
                                  << "text"
                                  << "23:59:59:24";
        // 25 × 86400 = 2160000 is one full day, so the label wraps back to the start.
        QTest::newRow("count 2160000") << "25"
                                       << "frames=2160000"
                                       << "text"
                                       << "00:00:00:00";
        // One frame past a full day shows as frame 1.
        QTest::newRow("count 2160001") << "25"
                                       << "frames=2160001"
                                       << "text"
                                       << "00:00:00:01";
        // -4320001 is two days back plus one more frame, so it wraps to the last label of a day.
        QTest::newRow("count minus two days") << "25"
                                              << "frames=-4320001"
                                              << "text"
                                              << "23:59:59:24";
        // back from frame 0 leaves the count at -1, not at the last frame of the day; only the
        // text wraps.
        QTest::newRow("back from zero") << "25"
                                        << "frames=0"
                                        << "back frames text"
                                        << "-1 23:59:59:24";
        // Non-drop 29.97 labels 30 frames per second. 2589407 / 30 = 86313 s remainder 17, which
        // is 23:58:33:17, so the labels never reach 23:59.
        QTest::newRow("29.97 last frame of the day") << "29.97"
                                                     << "frames=2589407"
                                                     << "text"
                                                     << "23:58:33:17";
        // 29.97 × 86400 = 2589408 frames, so the day wraps at that count rather than at 30 ×
        // 86400.
        QTest::newRow("29.97 day wraps") << "29.97"
                                         << "frames=2589408"
                                         << "text"
                                         << "00:00:00:00";
        // With drop frame, the same last count reaches 23:59:59;29, because the skipped labels
        // make up the 86400 × 0.03 difference.
        QTest::newRow("29.97d last frame of the day") << "29.97d"
                                                      << "frames=2589407"
                                                      << "text"
                                                      << "23:59:59;29";
        // -1 wraps to the last drop-frame label of the day, with no loss.
        QTest::newRow("29.97d negative wraps") << "29.97d"
                                               << "frames=-1"
                                               << "text"
                                               << "23:59:59;29";

        // Fields beyond their usual range.
        QTest::newRow("00:00:00:30") << "25"
                                     << "tc=00:00:00:30"
                                     << "frames text"
                                     << "30 00:00:01:05";
        // 99 minutes is 5940 s, shown as 01:39:00:00. A 30-frame field normalises the same way,
        // giving 00:00:01:05 at 25.
        QTest::newRow("99 minutes") << "25"
                                    << "tc=00:99:00:00"
                                    << "text"
                                    << "01:39:00:00";

        // Fractional seconds.
        QTest::newRow("fractional text") << "25"
                                         << "tc=00:00:01.5"
                                         << "frames isfrac text"
                                         << "37 fractional 00:00:01.480";
        // 1.5 s reads as 37 frames, 25 plus 12 for the half second. The result of "+1" is 38
        // frames and is no longer fractional, so it shows 13 frames after one second.
        QTest::newRow("fractional plus one frame is plain") << "25"
                                                            << "tc=00:00:01.5"
                                                            << "+1 isfrac text"
                                                            << "plain 00:00:01:13";
        // next keeps fractional mode: 38 / 25 = 1.52 s.
        QTest::newRow("fraction stays after next") << "25"
                                                   << "tc=00:00:01.5"
                                                   << "next text"
                                                   << "00:00:01.520";
        // Switching the mode off changes only the display: 37 frames show as 1 s and 12 frames.
        QTest::newRow("fraction switched off") << "25"
                                               << "tc=00:00:01.5"
                                               << "fractional=0 text"
                                               << "00:00:01:12";
        // 2 s is 50 frames and 0.96 × 25 = 24, giving 74 with no rounding.
        QTest::newRow("fraction long digits") << "25"
                                              << "tc=00:00:02.96"
                                              << "frames"
                                              << "74";
        // The fraction counts at the real rate: 0.4835 s is 14.49 frames, not 14.5.
        QTest::newRow("fraction at 29.97d") << "29.97d"
                                            << "tc=00:00:01.4835"
                                            << "frames"
                                            << "44";
        // 0.04 × 25 = 1 frame. set_timecode with dotted text switches the value into fractional
        // mode.
        QTest::newRow("set_timecode fractional") << "25"
                                                 << "frames=0"
                                                 << "set=00:00:00.04 frames isfrac"
                                                 << "1 fractional";
        // With two dots the text is not read as a fraction. Each dot acts as a field separator,
        // giving 1 s 5 frames, which is 30.
        QTest::newRow("two dots are not a fraction") << "25"
                                                     << "tc=00:00.01.05"
                                                     << "frames isfrac text"
                                                     << "30 plain 00:00:01:05";
        // frac_tc shows a count as seconds with three decimals, without switching the object into
        // fractional mode.
        QTest::newRow("frac_tc 0") << "25"
                                   << "frames=0"
                                   << "frac isfrac"
                                   << "00:00:00.000 plain";
        // 1 / 25 = 0.040 s.
        QTest::newRow("frac_tc 1") << "25"
                                   << "frames=1"
                                   << "frac"
                                   << "00:00:00.040";
        // 24 / 25 = 0.960 s, the largest fraction before the next second.
        QTest::newRow("frac_tc 24") << "25"
                                    << "frames=24"
                                    << "frac"
                                    << "00:00:00.960";
        // A value already in fractional mode gives the same text through frac_tc as through
        // toString: 37 frames is 1.480.
        QTest::newRow("frac_tc keeps fractional") << "25"
                                                  << "tc=00:00:01.5"
                                                  << "frac isfrac"
                                                  << "00:00:01.480 fractional";
        // Frame 1800 at 29.97d has the label 00:01:00;02. Its frame field 2 over 30 labels gives
        // 0.0667, shown as .067, rather than the elapsed time of 60.06 s.
        QTest::newRow("frac_tc in drop frame") << "29.97d"
                                               << "frames=1800"
                                               << "frac"
                                               << "00:01:00.067";
        // In fractional mode, frs is the part of the second: 37 frames leaves 12 / 25 = 0.48.
        QTest::newRow("frs is a fraction in fractional mode") << "25"
                                                              << "tc=00:00:01.5"
                                                              << "hrs mins frs"
                                                              << "0 0 0.48";

        // Milliseconds.
        QTest::newRow("ms text") << "ms"
                                 << "tc=00:00:01.040"
                                 << "frames text isfrac delim"
                                 << "1040 00:00:01.040 plain .";
        // The rate "1000" behaves like "ms": 3600 × 1000 + 1 = 3600001, shown with three digits
        // after a dot.
        QTest::newRow("1000 is ms") << "1000"
                                    << "tc=01:00:00.001"
                                    << "frames text"
                                    << "3600001 01:00:00.001";
        // A day has 86400 × 1000 milliseconds, so 86399999 is its last.
        QTest::newRow("ms last of the day") << "ms"
                                            << "frames=86399999"
                                            << "text"
                                            << "23:59:59.999";
        // 86400000 wraps back to the start of the day.
        QTest::newRow("ms day wraps") << "ms"
                                      << "frames=86400000"
                                      << "text"
                                      << "00:00:00.000";

        // Drop frame.
        QTest::newRow("29.97d 59;29") << "29.97d"
                                      << "tc=00:00:59;29"
                                      << "frames +1 text"
                                      << "1799 00:01:00;02";
        // Ten minutes at 29.97d is 18000 - 9 × 2 = 17982 frames. Minute 10 skips nothing, so it
        // starts at ;00.
        QTest::newRow("29.97d frame 17982") << "29.97d"
                                            << "frames=17982"
                                            << "text"
                                            << "00:10:00;00";
        // 107892 = 6 × 17982, so exactly one hour, with hrs 1 and mins 0.
        QTest::newRow("29.97d frame 107892") << "29.97d"
                                             << "frames=107892"
                                             << "text hrs mins"
                                             << "01:00:00;00 1 0";
        // The skipped label 00:01:00;00 still reads to a count: 1800 - 2 = 1798, which shows as
        // the earlier label 00:00:59;28.
        QTest::newRow("29.97d skipped label") << "29.97d"
                                              << "tc=00:01:00;00"
                                              << "frames text"
                                              << "1798 00:00:59;28";
        // At a drop-frame rate, colon text is still counted with the skips: 00:01:00:02 is 1800.
        // The comparison rows read such text differently.
        QTest::newRow("29.97d colon text reads as drop") << "29.97d"
                                                         << "tc=00:01:00:02"
                                                         << "frames"
                                                         << "1800";
        // 59.94d skips four labels a minute. Frame 3600 = 60 × 60 is the first frame of minute 1,
        // so it shows ;04.
        QTest::newRow("59.94d frame 3600") << "59.94d"
                                           << "frames=3600"
                                           << "text"
                                           << "00:01:00;04";
        // 36000 - 9 × 4 = 35964 frames in ten minutes, and minute 10 skips nothing.
        QTest::newRow("59.94D frame 35964") << "59.94D"
                                            << "frames=35964"
                                            << "text"
                                            << "00:10:00;00";
        // A "d" on 25 makes two labels skip: 60 × 25 = 1500 is the first frame of minute 1,
        // labelled ;02.
        QTest::newRow("25d drops two") << "25d"
                                       << "tc=00:01:00;02"
                                       << "frames text"
                                       << "1500 00:01:00;02";
        // A semicolon alone does not switch on drop frame: 10 h is 36000 × 25 = 900000, and it
        // shows with colons.
        QTest::newRow("semicolon at 25 is not drop") << "25"
                                                     << "tc=10:00:00;00"
                                                     << "frames text"
                                                     << "900000 10:00:00:00";

        // The count after div_frames keeps its fraction and shows its whole part.
        QTest::newRow("25 / 2") << "25"
                                << "frames=25"
                                << "div=2 frames text"
                                << "12.5 00:00:00:12";
        // -1 / 2 = -0.5. The text uses the whole part below it, -1, which shows as the day's last
        // label; likewise 12.5 shows as 12.
        QTest::newRow("-1 / 2") << "25"
                                << "frames=-1"
                                << "div=2 frames text"
                                << "-0.5 23:59:59:24";
        // 12.5 × 2 gives back exactly 25.
        QTest::newRow("fraction times 2") << "25"
                                          << "frames=25"
                                          << "div=2 mult=2 frames"
                                          << "25";
        // Value arithmetic keeps a fractional count: 12.5 + 1 = 13.5.
        QTest::newRow("fractional count plus 1") << "25"
                                                 << "frames=25"
                                                 << "div=2 +1 frames"
                                                 << "13.5";
        // 0 + 30 - 5 = 25 frames, which is one second at 25.
        QTest::newRow("add and sub") << "25"
                                     << "frames=0"
                                     << "add=30 sub=5 text"
                                     << "00:00:01:00";

        // secs and sam.
        QTest::newRow("29.97 secs sam") << "29.97"
                                        << "frames=30"
                                        << "secs sam"
                                        << "1.001 48049";
        // 25 frames at 25 is exactly 1 s, so sam is 48000 + 1.
        QTest::newRow("25 secs sam") << "25"
                                     << "frames=25"
                                     << "secs sam"
                                     << "1.0 48001";
        // sam is one-based: frame 0 gives 1.
        QTest::newRow("frame 0 sam") << "25"
                                     << "frames=0"
                                     << "sam"
                                     << "1";
        // The drop-frame mode does not change secs: 30 frames is still 1.001 s.
        QTest::newRow("29.97d secs") << "29.97d"
                                     << "frames=30"
                                     << "secs"
                                     << "1.001";
        // The rate as given has no "." here, so seconds are not stretched on the way out.
        QTest::newRow("30000/1001 secs") << "30000/1001"
                                         << "frames=30"
                                         << "secs sam"
                                         << "1.0 48001";
        // Seconds coming in are still divided by 1.001 for "30000/1001": 60 × 30000 / 1001 =
        // 1798.2, giving 1798.
        QTest::newRow("30000/1001 seconds in") << "30000/1001"
                                               << "sec=60.0"
                                               << "frames"
                                               << "1798";
        // The pair form, like the text form "30000/1001", reads 30 frames as exactly 1.0 s.
        QTest::newRow("pair secs") << "pair:30000/1001"
                                   << "frames=30"
                                   << "secs"
                                   << "1.0";

        // Precedence of the sources.
        QTest::newRow("text before seconds") << "25"
                                             << "tc=00:00:10:00 sec=5.0"
                                             << "frames"
                                             << "250";
        // Empty text counts as no text, so the 5 s source applies: 5 × 25 = 125.
        QTest::newRow("empty text gives way") << "25"
                                              << "tc= sec=5.0"
                                              << "frames"
                                              << "125";
        // frames=0 is still given, so it wins over the seconds, whatever its value.
        QTest::newRow("frames 0 before seconds") << "25"
                                                 << "sec=2.0 frames=0"
                                                 << "frames"
                                                 << "0";
        // The frame count of 3 wins over the 48000 samples, which would be 25 frames.
        QTest::newRow("frames before samples") << "25"
                                               << "frames=3 samples=48000"
                                               << "frames"
                                               << "3";
        // 1 s gives 25 frames; the 96000 samples, which would be 50, are not used.
        QTest::newRow("seconds before samples") << "25"
                                                << "sec=1.0 samples=96000"
                                                << "frames"
                                                << "25";
        // With all four sources given, the text alone decides: one frame.
        QTest::newRow("text before everything") << "25"
                                                << "tc=00:00:00:01 sec=1.0 frames=7 samples=96000"
                                                << "frames"
                                                << "1";
        // A packed integer of zero gives way like empty text, so the frame count of 9 applies.
        QTest::newRow("integer 0 gives way") << "25"
                                             << "int=0x0 frames=9"
                                             << "frames"
                                             << "9";
        // With no source at all the value is frame 0.
        QTest::newRow("nothing is zero") << "25"
                                         << ""
                                         << "frames text"
                                         << "0 00:00:00:00";
        // Frame 0 at 29.97d shows the semicolon delimiter.
        QTest::newRow("nothing at drop frame") << "29.97d"
                                               << ""
                                               << "text"
                                               << "00:00:00;00";

        // Packed decimal integers.
        QTest::newRow("packed 0x10203020") << "25"
                                           << "int=0x10203020"
                                           << "text"
                                           << "10:20:30:20";
        // Seven hex digits read as if a trailing zero were missing from the last field, giving 04
        // frames.
        QTest::newRow("packed shorter shifts") << "25"
                                               << "int=0x1020304"
                                               << "text"
                                               << "10:20:30:04";
        // Digits past the eighth are ignored, so the trailing 99 has no effect.
        QTest::newRow("packed longer ignores the rest") << "25"
                                                        << "int=0x1020302099"
                                                        << "text"
                                                        << "10:20:30:20";

        // set_framerate reads the new rate but keeps the count and the modes.
        QTest::newRow("rate change keeps drop") << "29.97d"
                                                << "frames=1800"
                                                << "rate=29.97 text"
                                                << "00:01:00;02";
        // Setting a drop-frame rate on a plain 29.97 value turns the mode on, so 1800 shows as
        // ;02.
        QTest::newRow("rate change adds drop") << "29.97"
                                               << "frames=1800"
                                               << "rate=29.97d text"
                                               << "00:01:00;02";
        // The rate changes to 25 but the ms mode stays, so 40 shows as 1 s and 15 frames, with a
        // dot and three digits.
        QTest::newRow("rate change keeps ms") << "ms"
                                              << "frames=40"
                                              << "rate=25 text"
                                              << "00:00:01.015";
        // The exact rate stays "25", which has no dot, so secs is not stretched: 25 frames over 30
        // labels per second is 0.8333.
        QTest::newRow("rate change keeps exact rate") << "25"
                                                      << "frames=25"
                                                      << "rate=29.97 secs"
                                                      << "0.8333333333333334";
    }
    // clang-format on
    void worked()
    {
        // The four columns are fetched by the names given in worked_data.
        QFETCH(QString, rate);
        QFETCH(QString, source);
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        // run receives the row's rate as well, so bracketed operands in the steps default to it.
        QCOMPARE(run(build(rate, source), rate, steps), expected);
    }

    // The rate texts and what each one counts with.
    // clang-format off
    void rates_data()
    {
        // framerate is the displayed rate, intRate the labels per second, drop and ms the display
        // modes, and exactFramerate must echo the rate text.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("framerate");
        QTest::addColumn<qint64>("intRate");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("ms");
        // The frame count of one day: its first frame shows the start again.
        QTest::addColumn<qint64>("perDay");

        // For most rows perDay is the displayed rate times 86400; here 25 × 86400 = 2160000.
        QTest::newRow("25") << "25"
                            << "25" << qint64(25) << false << false << qint64(2160000);
        QTest::newRow("24") << "24"
                            << "24" << qint64(24) << false << false << qint64(2073600);
        QTest::newRow("30") << "30"
                            << "30" << qint64(30) << false << false << qint64(2592000);
        // 29.97 × 86400 = 2589408, with 30 labels a second.
        QTest::newRow("29.97") << "29.97"
                               << "29.97" << qint64(30) << false << false << qint64(2589408);
        // Drop frame changes the labels only; the day has the same count as plain 29.97.
        QTest::newRow("29.97d") << "29.97d"
                                << "29.97" << qint64(30) << true << false << qint64(2589408);
        QTest::newRow("59.94") << "59.94"
                               << "59.94" << qint64(60) << false << false << qint64(5178816);
        QTest::newRow("59.94D") << "59.94D"
                                << "59.94" << qint64(60) << true << false << qint64(5178816);
        QTest::newRow("47.952") << "47.952"
                                << "47.952" << qint64(48) << false << false << qint64(4143048);
        QTest::newRow("48") << "48"
                            << "48" << qint64(48) << false << false << qint64(4147200);
        QTest::newRow("50") << "50"
                            << "50" << qint64(50) << false << false << qint64(4320000);
        QTest::newRow("60") << "60"
                            << "60" << qint64(60) << false << false << qint64(5184000);
        QTest::newRow("23.976") << "23.976"
                                << "23.976" << qint64(24) << false << false << qint64(2071536);
        // "ms" and "1000" are the same rate: 1000 labels a second and 86400000 per day, in ms
        // mode.
        QTest::newRow("ms") << "ms"
                            << "1000" << qint64(1000) << false << true << qint64(86400000);
        QTest::newRow("1000") << "1000"
                              << "1000" << qint64(1000) << false << true << qint64(86400000);
        // The labels per second are truncated to 12, while the day uses the real rate: 12.5 ×
        // 86400 = 1080000.
        QTest::newRow("12.5 truncates")
            << "12.5"
            << "12.5" << qint64(12) << false << false << qint64(1080000);
        // The fraction displays as 29.97 but does not switch on drop frame.
        QTest::newRow("30000/1001") << "30000/1001"
                                    << "29.97" << qint64(30) << false << false << qint64(2589408);
        QTest::newRow("60000/1001") << "60000/1001"
                                    << "59.94" << qint64(60) << false << false << qint64(5178816);
        QTest::newRow("25/1") << "25/1"
                              << "25" << qint64(25) << false << false << qint64(2160000);
        // Unlike the text "23.976", this fraction displays as 23.98 with 23 labels a second, and
        // 23.98 × 86400 = 2071872.
        QTest::newRow("24000/1001 is 23.98")
            << "24000/1001"
            << "23.98" << qint64(23) << false << false << qint64(2071872);
        // Likewise 47.95 × 86400 = 4142880, with 47 labels a second.
        QTest::newRow("48000/1001 is 47.95")
            << "48000/1001"
            << "47.95" << qint64(47) << false << false << qint64(4142880);
        QTest::newRow("pair") << "pair:30000/1001"
                              << "29.97" << qint64(30) << false << false << qint64(2589408);
        // A trailing "d" after a fraction switches on drop frame.
        QTest::newRow("drop fraction") << "30000/1001d"
                                       << "29.97" << qint64(30) << true << false << qint64(2589408);
    }
    // clang-format on
    void rates()
    {
        QFETCH(QString, rate);
        QFETCH(QString, framerate);
        QFETCH(qint64, intRate);
        QFETCH(bool, drop);
        QFETCH(bool, ms);
        QFETCH(qint64, perDay);
        // Built from the rate alone, with no source.
        Timecode tc(rateOf(rate));
        QCOMPARE(tc.framerate(), framerate);
        QCOMPARE(tc.int_framerate(), intRate);
        QCOMPARE(tc.drop_frame(), drop);
        QCOMPARE(tc.ms_frame(), ms);
        // The pair form is compared with its text without the "pair:" prefix.
        QCOMPARE(tc.exactFramerate(), rate.startsWith(QLatin1String("pair:")) ? rate.mid(5) : rate);

        // The zero label has to match the mode: a dot with three digits for ms, a semicolon for
        // drop frame, colons otherwise.
        const QString start = ms     ? QStringLiteral("00:00:00.000")
                              : drop ? QStringLiteral("00:00:00;00")
                                     : QStringLiteral("00:00:00:00");
        // Reading the zero label must give count 0, so each row's start text parses back in its
        // own mode.
        tc.set_timecode(start);
        QCOMPARE(tc.frame_number(), 0.0);
        // Checks that the day wraps after exactly perDay frames: the count perDay maps to the same
        // fields as 0.
        QCOMPARE(tc.frames_to_tc(double(perDay)), tc.frames_to_tc(0));
        // intRate frames are one second of labels. For "12.5 truncates", 12 frames already show
        // 00:00:01:00.
        QCOMPARE(Timecode::fromFrames(rateOf(rate), double(intRate)).toString(),
                 ms     ? QStringLiteral("00:00:01.000")
                 : drop ? QStringLiteral("00:00:01;00")
                        : QStringLiteral("00:00:01:00"));
    }

    // Drop count, frames per ten minutes and per minute, seen where labels skip.
    // clang-format off
    void dropCounts_data()
    {
        // drop is the labels skipped at each minute. perTenMinutes and perMinute are the frame
        // counts where the skips become visible.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<qint64>("drop");
        QTest::addColumn<qint64>("perTenMinutes");
        QTest::addColumn<qint64>("perMinute");
        QTest::newRow("29.97d") << "29.97d" << qint64(2) << qint64(17982) << qint64(1798);
        QTest::newRow("59.94d") << "59.94d" << qint64(4) << qint64(35964) << qint64(3596);
    }
    // clang-format on
    void dropCounts()
    {
        QFETCH(QString, rate);
        QFETCH(qint64, drop);
        QFETCH(qint64, perTenMinutes);
        QFETCH(qint64, perMinute);
        // Braces avoid the declaration form Timecode tc(TimecodeRate(rate)), which C++ would read
        // as a function declaration.
        const Timecode tc{TimecodeRate(rate)};
        // The labels per second: 30 at 29.97d, 60 at 59.94d.
        const qint64 r = tc.int_framerate();
        // The frame field of the last label in a second, 29 at 29.97d.
        const double lastFrame = double(r - 1);
        // Minute 0 has every label; minutes 1 and 2 start `drop` labels late.
        QCOMPARE(tc.frames_to_tc(double(60 * r)), (TimecodeFields{0, 1, 0, double(drop)}));
        // At 29.97d, 1800 + 1798 - 1 = 3597 is the last frame of minute 1, labelled 00:01:59;29.
        QCOMPARE(tc.frames_to_tc(double(60 * r + perMinute - 1)),
                 (TimecodeFields{0, 1, 59, lastFrame}));
        // 3598 starts minute 2, which also skips its first two labels.
        QCOMPARE(tc.frames_to_tc(double(60 * r + perMinute)),
                 (TimecodeFields{0, 2, 0, double(drop)}));
        // Minute 10 has every label again.
        QCOMPARE(tc.frames_to_tc(double(perTenMinutes - 1)), (TimecodeFields{0, 9, 59, lastFrame}));
        // 17982 starts minute 10, which skips nothing and begins at ;00.
        QCOMPARE(tc.frames_to_tc(double(perTenMinutes)), (TimecodeFields{0, 10, 0, 0}));
    }

    // clang-format off
    void comparisons_data()
    {
        // source is built with build; other is one of the three kinds described below, and
        // expected lists which of ==, >=, <= came out true.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("source");
        // '[src]' a Timecode (with @rate for another rate), 'T:text', 'N:integer'.
        QTest::addColumn<QString>("other");
        // Results of ==, >=, <=.
        QTest::addColumn<QString>("expected");

        // Equal counts at one rate are true for all three.
        QTest::newRow("same") << "25"
                              << "frames=25"
                              << "[frames=25]"
                              << "eq ge le";
        QTest::newRow("greater") << "25"
                                 << "frames=26"
                                 << "[frames=25]"
                                 << "ge";
        QTest::newRow("less") << "25"
                              << "frames=24"
                              << "[frames=25]"
                              << "le";
        // Different rates make every comparison false, even with equal counts; the slot also
        // checks that != is then true.
        QTest::newRow("25 against 30") << "25"
                                       << "frames=25"
                                       << "[@30,frames=25]"
                                       << "";
        QTest::newRow("25 against 30 greater") << "25"
                                               << "frames=26"
                                               << "[@30,frames=25]"
                                               << "";
        // The drop mode does not matter: 29.97d and 29.97 with the same count compare equal.
        QTest::newRow("drop against non-drop") << "29.97d"
                                               << "frames=1800"
                                               << "[@29.97,frames=1800]"
                                               << "eq ge le";
        // "ms" and "1000" count with the same rate, so they compare as the same rate.
        QTest::newRow("ms against 1000") << "ms"
                                         << "frames=5"
                                         << "[@1000,frames=5]"
                                         << "eq ge le";
        // "25" and "25/1" compare as the same rate.
        QTest::newRow("25 against 25/1") << "25"
                                         << "frames=5"
                                         << "[@25/1,frames=5]"
                                         << "eq ge le";
        // Text is read at the left value's rate: 00:00:01:00 is 25 frames at 25.
        QTest::newRow("text equal") << "25"
                                    << "frames=25"
                                    << "T:00:00:01:00"
                                    << "eq ge le";
        QTest::newRow("text earlier") << "25"
                                      << "frames=25"
                                      << "T:00:00:00:24"
                                      << "ge";
        // Compared text is counted without the skips even at 29.97d: 00:01:00;02 is 1802, so 1800
        // is only less or equal. The constructor reads it differently.
        QTest::newRow("drop text reads non-drop") << "29.97d"
                                                  << "frames=1800"
                                                  << "T:00:01:00;02"
                                                  << "le";
        // Read without skips, 00:01:00;00 is 1800, equal to the count.
        QTest::newRow("drop text non-drop label") << "29.97d"
                                                  << "frames=1800"
                                                  << "T:00:01:00;00"
                                                  << "eq ge le";
        // Empty text compares as frame 0 here, while set_timecode refuses it.
        QTest::newRow("empty text is frame 0") << "25"
                                               << "frames=0"
                                               << "T:"
                                               << "eq ge le";
        // An integer compares with the frame count directly.
        QTest::newRow("integer") << "25"
                                 << "frames=25"
                                 << "N:25"
                                 << "eq ge le";
        QTest::newRow("integer larger") << "25"
                                        << "frames=25"
                                        << "N:26"
                                        << "le";
        // The int64 maximum compares without overflowing: 25 is less.
        QTest::newRow("huge integer") << "25"
                                      << "frames=25"
                                      << "N:9223372036854775807"
                                      << "le";
    }
    // clang-format on
    void comparisons()
    {
        QFETCH(QString, rate);
        QFETCH(QString, source);
        QFETCH(QString, other);
        QFETCH(QString, expected);
        // The left value; all the comparisons below read it and never change it.
        const Timecode tc = build(rate, source);
        // Set only by the branch that matches the kind of other.
        bool eq = false, ge = false, le = false, ne = false;
        // A bracketed spec is built with the row's rate unless it carries "@RATE".
        if (other.startsWith(QLatin1Char('['))) {
            const Timecode rhs = build(rate, other.mid(1, other.size() - 2));
            // The comma operator evaluates the four comparisons in order.
            eq = tc == rhs, ge = tc >= rhs, le = tc <= rhs, ne = tc != rhs;
            // Comparing with a QVariant that holds a Timecode must match the direct comparison.
            QCOMPARE(tc == QVariant::fromValue(rhs), eq);
            QCOMPARE(tc >= QVariant::fromValue(rhs), ge);
        } else if (other.startsWith(QLatin1String("T:"))) {
            const QString text = other.mid(2);
            // Text comparisons go through the overloads taking text.
            eq = tc == text, ge = tc >= text, le = tc <= text, ne = tc != text;
            // A QVariant holding text must behave as the text itself.
            QCOMPARE(tc <= QVariant(text), le);
        } else {
            // mid(2) drops the "N:" prefix.
            const qint64 n = other.mid(2).toLongLong();
            eq = tc == n, ge = tc >= n, le = tc <= n, ne = tc != n;
            QCOMPARE(tc == QVariant(n), eq);
            QCOMPARE(tc <= QVariant(n), le);
        }
        // The names of the true comparisons, in a fixed order, so they can be matched against the
        // expected column.
        QStringList got;
        if (eq)
            got << "eq";
        if (ge)
            got << "ge";
        if (le)
            got << "le";
        QCOMPARE(got.join(QLatin1Char(' ')), expected);
        // != must be the exact negation of ==, including across rates, where both == and the order
        // comparisons are false.
        QCOMPARE(ne, !eq);
    }

    // Checks QVariant operands that are neither an integer nor a Timecode: comparisons give false,
    // and arithmetic throws TimecodeError with the type named.
    void otherKinds()
    {
        // fromFrames takes the rate as text here; the count is 25.
        const Timecode tc = Timecode::fromFrames("25", 25);
        // Comparisons with anything else are false, never an error.
        QVERIFY(!(tc == QVariant(1.0)));
        // A double is not compared as a count, even though 25 frames equals one second.
        QVERIFY(!(tc >= QVariant(1.0)));
        QVERIFY(!(tc <= QVariant(1.0)));
        QVERIFY(tc != QVariant(true));
        // An invalid QVariant is also simply unequal.
        QVERIFY(!(tc == QVariant()));

        // A QVariant holding an int adds as a count: 25 + 5 = 30.
        QCOMPARE((tc + QVariant(5)).frame_number(), 30.0);
        // An unsigned 64-bit integer is also accepted: 25 - 5 = 20.
        QCOMPARE((tc - QVariant(qulonglong(5))).frame_number(), 20.0);
        // A Timecode in a QVariant multiplies by its count, 25 × 2 = 50, whatever its rate.
        QCOMPARE((tc * QVariant::fromValue(Timecode::fromFrames("30", 2))).frame_number(), 50.0);

        // Each row pairs an unsupported operand with the exact message every operator must give
        // for it.
        const struct
        {
            QVariant operand;
            QString message;
        } rows[] = {{QVariant(1.5), QStringLiteral("Type double not supported for arithmetic.")},
                    {QVariant(QStringLiteral("00:00:01:00")),
                     QStringLiteral("Type QString not supported for arithmetic.")},
                    {QVariant(), QStringLiteral("Type invalid not supported for arithmetic.")}};
        // Every row is checked with each of +, - and *.
        for (const auto &row : rows) {
            for (int op = 0; op < 3; ++op) {
                QString message;
                // The cast to void discards the result; only the exception matters.
                const Failure f = failureOf(
                    [&] {
                        if (op == 0)
                            (void)(tc + row.operand);
                        else if (op == 1)
                            (void)(tc - row.operand);
                        else
                            (void)(tc * row.operand);
                    },
                    &message);
                // TimecodeError must be the category, and the message must match in full, not just
                // contain a piece.
                QCOMPARE(f, Failure::Timecode);
                QCOMPARE(message, row.message);
            }
        }
    }

    // clang-format off
    void failures_data()
    {
        // failure is the expected kind, and named must appear within the message.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<Failure>("failure");
        // A piece of the message: the input that failed is named.
        QTest::addColumn<QString>("named");

        // Text with three fields is refused, and the message quotes the text in double quotes.
        QTest::newRow("three fields") << "25"
                                      << "tc=00:00:01"
                                      << "" << Failure::Parse << "\"00:00:01\"";
        QTest::newRow("letters") << "25"
                                 << "tc=00:0a:01:00"
                                 << "" << Failure::Parse << "\"00:0a:01:00\"";
        QTest::newRow("empty field") << "25"
                                     << "tc=00::01:00"
                                     << "" << Failure::Parse << "\"00::01:00\"";
        QTest::newRow("only separators") << "25"
                                         << "tc=:::"
                                         << "" << Failure::Parse << "\":::\"";
        // Empty text to set_timecode fails, while empty text in the constructor gives way to other
        // sources.
        QTest::newRow("empty text to set_timecode")
            << "25"
            << ""
            << "set=" << Failure::Parse << "fewer than four fields";
        // A field too large for its integer type is refused as "too large".
        QTest::newRow("huge field") << "25"
                                    << "tc=99999999999999999999:00:00:00"
                                    << "" << Failure::Parse << "too large";
        // The hours field fits in int64, but converting it to a frame count would overflow.
        QTest::newRow("field overflows the count") << "25"
                                                   << "tc=9223372036854775807:00:00:00"
                                                   << "" << Failure::Parse << "too large";
        // A frame field near the int64 limit is refused, in both signs.
        QTest::newRow("frame field near 2^63") << "25"
                                               << "tc=00:00:00:9223372036854775807"
                                               << "" << Failure::Parse << "too large";
        QTest::newRow("frame field near -2^63") << "25"
                                                << "tc=00:00:00:-9223372036854775807"
                                                << "" << Failure::Parse << "too large";
        // 2^53 + 1 cannot be held exactly in a double, so it is refused as too large.
        QTest::newRow("frame field just past 2^53") << "25"
                                                    << "tc=00:00:00:9007199254740993"
                                                    << "" << Failure::Parse << "too large";
        // 2502000000 h × 3600000 ms is 9.0072e15, which is just above 2^53 = 9007199254740992.
        QTest::newRow("count past 2^53") << "1000"
                                         << "tc=2502000000:00:00:00"
                                         << "" << Failure::Parse << "too large";
        // Text after the fraction makes the whole text refused.
        QTest::newRow("fraction not a number") << "25"
                                               << "tc=00:00:01.5:x"
                                               << "" << Failure::Parse << "\"00:00:01.5:x\"";
        // A sign inside the fraction is refused, though a plus sign in a field is accepted
        // elsewhere.
        QTest::newRow("fraction signed") << "25"
                                         << "tc=00:00:01.-5"
                                         << "" << Failure::Parse << "\"00:00:01.-5\"";
        // Six hex digits are too few, while seven are accepted and shifted.
        QTest::newRow("packed too short") << "25"
                                          << "int=0x102030"
                                          << "" << Failure::Parse << "\"0x102030\"";
        // Each hex digit stands for a decimal digit, so 'a' is refused.
        QTest::newRow("packed hex letter") << "25"
                                           << "int=0x1a203020"
                                           << "" << Failure::Parse << "\"0x1a203020\"";
        // A negative packed integer is refused; build passes it negated.
        QTest::newRow("packed negative") << "25"
                                         << "int=-0x10203020"
                                         << "" << Failure::Parse << "\"-0x10203020\"";
        // Handled as a special step in failures(): set_timecode(0) fails, and the message names
        // the value in hex. The constructor treats 0 as absent instead.
        QTest::newRow("packed zero") << "25"
                                     << "frames=0"
                                     << "setint=0" << Failure::Parse << "\"0x0\"";

        // An unknown rate text fails while building, before any step runs.
        QTest::newRow("unknown rate") << "fast"
                                      << ""
                                      << "" << Failure::Parse << "\"fast\"";
        QTest::newRow("empty rate") << ""
                                    << "frames=0"
                                    << "" << Failure::Parse << "\"\"";
        // The drop mark alone is not a rate.
        QTest::newRow("rate only a mark") << "d"
                                          << "frames=0"
                                          << "" << Failure::Parse << "\"d\"";
        QTest::newRow("zero rate") << "0"
                                   << "frames=0"
                                   << "" << Failure::Parse << "\"0\"";
        // Rates below one are refused, so 0.5 fails like 0.
        QTest::newRow("rate below one") << "0.5"
                                        << "frames=0"
                                        << "" << Failure::Parse << "\"0.5\"";
        QTest::newRow("negative rate") << "-25"
                                       << "frames=0"
                                       << "" << Failure::Parse << "\"-25\"";
        // A huge rate is refused; so are nan and a zero denominator below.
        QTest::newRow("huge rate") << "1e300"
                                   << "frames=0"
                                   << "" << Failure::Parse << "\"1e300\"";
        QTest::newRow("nan rate") << "nan"
                                  << "frames=0"
                                  << "" << Failure::Parse << "\"nan\"";
        QTest::newRow("zero denominator") << "25/0"
                                          << "frames=0"
                                          << "" << Failure::Parse << "\"25/0\"";
        // The pair form reports its rate as "25/0", just like the text form.
        QTest::newRow("pair zero denominator") << "pair:25/0"
                                               << "frames=0"
                                               << "" << Failure::Parse << "\"25/0\"";
        // Only one slash is accepted in a fraction.
        QTest::newRow("two slashes") << "1/2/3"
                                     << "frames=0"
                                     << "" << Failure::Parse << "\"1/2/3\"";
        // A fraction missing its denominator is refused.
        QTest::newRow("half a fraction") << "30000/"
                                         << "frames=0"
                                         << "" << Failure::Parse << "\"30000/\"";
        // set_framerate refuses an unknown rate with the same error as the constructor.
        QTest::newRow("set_framerate refuses") << "25"
                                               << "frames=0"
                                               << "rate=x" << Failure::Parse << "\"x\"";

        // "frames" counts only.
        QTest::newRow("frames default source") << "frames"
                                               << ""
                                               << "" << Failure::Parse << "\"frames\"";
        // The counting-only rate refuses a text source.
        QTest::newRow("frames text source") << "frames"
                                            << "tc=00:00:00:01"
                                            << "" << Failure::Parse << "\"frames\"";
        // The value builds from a count, but turning it into text fails.
        QTest::newRow("frames string form") << "frames"
                                            << "frames=3"
                                            << "text" << Failure::Parse << "\"frames\"";
        // frac_tc needs labels too, so it fails at "frames".
        QTest::newRow("frames frac_tc") << "frames"
                                        << "sec=2.0"
                                        << "frac" << Failure::Parse << "\"frames\"";
        // Handled as a special step in failures(): comparing with text has to parse it, which the
        // counting-only rate refuses.
        QTest::newRow("frames compared with text") << "frames"
                                                   << "frames=3"
                                                   << "cmptext" << Failure::Parse << "\"frames\"";

        // Non-finite seconds are refused, and the message shows the value.
        QTest::newRow("nan seconds") << "25"
                                     << "sec=nan"
                                     << "" << Failure::Parse << "nan";
        QTest::newRow("infinite seconds") << "25"
                                          << "sec=inf"
                                          << "" << Failure::Parse << "inf";
        // The message formats a huge value as "1e+300".
        QTest::newRow("huge seconds") << "25"
                                      << "sec=1e300"
                                      << "" << Failure::Parse << "1e+300";
        // 5 samples at a sample rate of 0 give infinite seconds, which are refused as inf.
        QTest::newRow("zero sample rate") << "25"
                                          << "samples=5 samrate=0"
                                          << "" << Failure::Parse << "inf";
        // A frame count beyond the range is refused as a parse failure, not as an overflow.
        QTest::newRow("huge frames") << "25"
                                     << "frames=1e300"
                                     << "" << Failure::Parse << "1e+300";

        // div_frames(0) raises std::domain_error, whose message contains "zero".
        QTest::newRow("division by zero") << "25"
                                          << "frames=3"
                                          << "div=0" << Failure::Domain << "zero";
        // 2^53 - 1 + 1 reaches 2^53, which in-place stepping already refuses with overflow_error.
        QTest::newRow("in place past 2^53") << "25"
                                            << "frames=9007199254740991"
                                            << "next" << Failure::Overflow << "out of range";
        // Multiplying by nan is reported as out of range.
        QTest::newRow("in place nan") << "25"
                                      << "frames=3"
                                      << "mult=nan" << Failure::Overflow << "out of range";
        // Value arithmetic keeps the same limit: 2^53 - 1 + 1 is refused.
        QTest::newRow("sum past 2^53") << "25"
                                       << "frames=9007199254740991"
                                       << "+1" << Failure::Overflow << "out of range";
        // The limit holds on the negative side too.
        QTest::newRow("difference past -2^53")
            << "25"
            << "frames=-9007199254740991"
            << "-[frames=1]" << Failure::Overflow << "out of range";
        // 2^52 × 2 = 2^53, which is refused.
        QTest::newRow("product past 2^53") << "25"
                                           << "frames=4503599627370496"
                                           << "*2" << Failure::Overflow << "out of range";
        // An integer operand at the int64 limit raises overflow_error rather than wrapping around.
        QTest::newRow("integer past int64")
            << "25"
            << "frames=5"
            << "+9223372036854775807" << Failure::Overflow << "out of range";
    }
    // clang-format on
    void failures()
    {
        // Fetched by the names given in failures_data.
        QFETCH(QString, rate);
        QFETCH(QString, source);
        QFETCH(QString, steps);
        QFETCH(Failure, failure);
        QFETCH(QString, named);
        // Filled by failureOf only when an exception is caught.
        QString message;
        const Failure got = failureOf(
            [&] {
                // Building inside the lambda lets constructor failures, such as a bad rate, be
                // caught and sorted too.
                Timecode tc = build(rate, source);
                // run has no step for these two calls, so they are recognised here by their exact
                // text.
                if (steps == QLatin1String("setint=0"))
                    tc.set_timecode(0);
                else if (steps == QLatin1String("cmptext"))
                    (void)(tc == QStringLiteral("00:00:00:03"));
                else
                    run(tc, rate, steps);
            },
            &message);
        // The exception must fall into the expected family.
        QCOMPARE(got, failure);
        // On failure the full message is printed, showing which input it named.
        QVERIFY2(message.contains(named), qPrintable(message));
    }

    // A failed set_framerate or set_timecode leaves the value as it was.
    void failureLeavesValue()
    {
        // Built from a rate text and a label; 00:01:00;02 is 1800 at 29.97d.
        Timecode tc("29.97d", "00:01:00;02");
        // The rate is refused, so the old rate must stay.
        QVERIFY_EXCEPTION_THROWN(tc.set_framerate("fast"), TimecodeParseError);
        // Bad fractional text must not switch the object into fractional mode.
        QVERIFY_EXCEPTION_THROWN(tc.set_timecode("00:00:01.x"), TimecodeParseError);
        // Division by zero must leave the count unchanged.
        QVERIFY_EXCEPTION_THROWN(tc.div_frames(0), std::domain_error);
        // After the three failures the rate, count, mode and text are all unchanged.
        QCOMPARE(tc.framerate(), QStringLiteral("29.97"));
        QCOMPARE(tc.frame_number(), 1800.0);
        QVERIFY(!tc.fraction_frame());
        QCOMPARE(tc.toString(), QStringLiteral("00:01:00;02"));
    }

    // Covers the static parsing helpers, formatting fields into text, the other named
    // constructors, and the counting-only rate.
    void fieldsAndText()
    {
        // parse_timecode uses no object state: the separators are alike.
        const TimecodeFields f = Timecode::parse_timecode("01;02.03:04:99");
        // Any separator is accepted, and fields past the fourth are ignored, so the 99 does not
        // appear.
        QCOMPARE(f, (TimecodeFields{1, 2, 3, 4}));
        // The packed integer gives its digit pairs as fields.
        QCOMPARE(Timecode::parse_timecode(0x10203020), (TimecodeFields{10, 20, 30, 20}));
        // Surrounding spaces are dropped and a plus sign in a field is accepted.
        QCOMPARE(Timecode::parse_timecode(" 10:+00:00:01 "), (TimecodeFields{10, 0, 0, 1}));

        // Constructed from the rate alone.
        Timecode tc("25");
        // Each field is padded to two digits.
        QCOMPARE(tc.tc_to_string({1, 2, 3, 4}), QStringLiteral("01:02:03:04"));
        // Fractional mode switches the delimiter to a dot.
        tc.set_fractional(true);
        QCOMPARE(tc.frame_delimiter(), QStringLiteral("."));
        // A fractional frame field of 0.48 prints as .480 seconds.
        QCOMPARE(tc.tc_to_string({1, 2, 3, 0.48}), QStringLiteral("01:02:03.480"));
        // 37 frames at 25 gives 1 s and 0.48 of a second in fractional mode.
        QCOMPARE(tc.frames_to_tc(37), (TimecodeFields{0, 0, 1, 0.48}));
        // In ms mode the frame field prints with three digits.
        QCOMPARE(Timecode("ms").tc_to_string({0, 0, 1, 5}), QStringLiteral("00:00:01.005"));

        // float_to_frames and samples_to_seconds leave the object alone.
        const Timecode half = Timecode::fromFrames("25", 7);
        // Converts one second to 25 frames without touching the object's count of 7.
        QCOMPARE(half.float_to_frames(1.0), qint64(25));
        // 24000 / 48000 = 0.5 s at the default sample rate.
        QCOMPARE(half.samples_to_seconds(24000), 0.5);
        // Both helpers above left the count at 7.
        QCOMPARE(half.frame_number(), 7.0);
        // toStdString gives the same text as toString.
        QCOMPARE(QString::fromStdString(half.toStdString()), QStringLiteral("00:00:00:07"));
        // 22050 / 44100 = 0.5 s, which is 12.5 frames, and the tie goes to the even 12.
        QCOMPARE(Timecode::fromSamples("25", 22050, 44100).frame_number(), 12.0);
        // Builds from text held in a std::string; wholeFrames gives the count as an integer.
        QCOMPARE(Timecode::fromTimecode("25", std::string("00:00:01:00")).wholeFrames(),
                 qint64(25));
        // One second at 30000/1001 is 29.97 frames, which rounds to 30.
        QCOMPARE(Timecode::fromSeconds({30000, 1001}, 1.0).frame_number(), 30.0);
        // A default Timecode is frame 0 with colon delimiters.
        QCOMPARE(Timecode().toString(), QStringLiteral("00:00:00:00"));
        Timecode packed("25");
        // Sets from a packed integer: 23:59:59:24, the last frame of a day at 25.
        packed.set_timecode(0x23595924);
        QCOMPARE(packed.toString(), QStringLiteral("23:59:59:24"));
        // No leading zeros in the hexadecimal: one hour packed reads shifted.
        packed.set_timecode(0x01000000);
        // The value has seven significant hex digits, so it reads like 0x1020304 did, as 10 hours.
        QCOMPARE(packed.toString(), QStringLiteral("10:00:00:00"));
        // A fractional count lies between its neighbours.
        Timecode halves = Timecode::fromFrames("25", 25).div_frames(2);
        // 12.5 is greater than 12, not less than or equal to it, at most 13, and not equal to 12.
        QVERIFY(halves >= 12 && !(halves <= 12) && halves <= 13 && halves != 12);
        // Counting-only rate works for counts and seconds.
        const Timecode counting = Timecode::fromSeconds("frames", 2.0);
        // The counting-only rate turns 2 s into 2 frames.
        QCOMPARE(counting.frame_number(), 2.0);
        // It turns the count back into seconds one for one.
        QCOMPARE(counting.secs(), 2.0);
        // Integer arithmetic works without labels.
        QCOMPARE((counting + 3).frame_number(), 5.0);
        // Comparison with an integer needs no text.
        QVERIFY(counting == 2);
    }

    // Every label of a day reads back to its own frame, at the rates the
    // program uses and at both drop-frame rates. At 25 and 29.97d every frame
    // of the day is checked. At 59.94d (5 million frames, slow under the
    // sanitizers) every frame of the last and first second of each minute is
    // checked, so every minute and ten-minute boundary is covered exactly, and
    // every 7th frame in between (7 is prime to 60, so every frame field too).
    // clang-format off
    void dayRoundTrip_data()
    {
        // perDay is the frame count of a day, and stride is the step between checked frames away
        // from minute boundaries.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<qint64>("perDay");
        QTest::addColumn<qint64>("stride");
        QTest::newRow("25") << "25" << qint64(2160000) << qint64(1);
        QTest::newRow("29.97d") << "29.97d" << qint64(2589408) << qint64(1);
        // 59.94d has 5178816 frames a day, so it checks every 7th frame, but every frame near a
        // minute boundary.
        QTest::newRow("59.94d") << "59.94d" << qint64(5178816) << qint64(7);
    }
    // clang-format on
    void dayRoundTrip()
    {
        QFETCH(QString, rate);
        QFETCH(qint64, perDay);
        QFETCH(qint64, stride);
        // Braces avoid the function-declaration reading, as in dropCounts.
        Timecode tc{TimecodeRate(rate)};
        // Labels skipped each minute: 30 / 15 = 2 at 29.97d and 60 / 15 = 4 at 59.94d, matching
        // dropCounts. In "HH:MM:SS;FF", index 4 is the last minute digit, 6 and 7 are the seconds,
        // and 9 onward is the frame field.
        const qint64 drop = tc.drop_frame() ? tc.int_framerate() / 15 : 0;
        // Starts empty, so the first label always compares greater.
        QString previous;
        // Counts the labels checked, to confirm that stride 1 visits the whole day.
        qint64 checked = 0;
        // n is advanced inside the body, by 1 or by stride.
        for (qint64 n = 0; n < perDay; ++checked) {
            // Fields become text, and the text is read back through tc_to_frames.
            const QString text = tc.tc_to_string(tc.frames_to_tc(double(n)));
            // The text must read back to the same frame.
            const qint64 back = tc.tc_to_frames(text);
            // The fields are fixed width and zero-padded, so string order is time order. A label
            // that repeats or goes backwards fails the test.
            if (back != n || text <= previous)
                QFAIL(qPrintable(QStringLiteral("frame %1 shows %2, read back as %3 (after %4)")
                                     .arg(n)
                                     .arg(text)
                                     .arg(back)
                                     .arg(previous)));
            // A valid drop-frame label never names a skipped frame.
            if (drop > 0 && text.at(6) == QLatin1Char('0') && text.at(7) == QLatin1Char('0') &&
                text.at(4) != QLatin1Char('0') && text.midRef(9).toInt() < drop)
                QFAIL(
                    qPrintable(QStringLiteral("frame %1 shows skipped label %2").arg(n).arg(text)));
            // Kept for the next order check and for the final check on the day's last label.
            previous = text;
            // The two seconds digits of the label.
            const QStringRef second = text.midRef(6, 2);
            // Seconds 59 and 00 surround every minute boundary, where drop-frame skips happen.
            const bool nearMinute = second == QLatin1String("59") || second == QLatin1String("00");
            // Near a minute every frame is checked; elsewhere the loop jumps by stride. With
            // stride 1 both cases step by one.
            n += nearMinute ? 1 : stride;
        }
        // Only with stride 1 does every frame get checked, so the count must equal perDay.
        if (stride == 1)
            QCOMPARE(checked, perDay);
        // The last label checked must be in the day's final second.
        QCOMPARE(previous.left(8), QStringLiteral("23:59:59"));
        // The count perDay must wrap to the label of frame 0.
        QCOMPARE(tc.tc_to_string(tc.frames_to_tc(double(perDay))),
                 tc.tc_to_string(tc.frames_to_tc(0)));
    }
};

// Runs the tests without creating a QApplication. The moc include is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestTimecode)
#include "test_timecode.moc"
