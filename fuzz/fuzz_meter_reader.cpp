// The loudness meter's output, read line by line as the measurement does,
// then judged against a preset.
#include "fuzz_check.h"

#include "loudness/ebu_parser.h"
#include "loudness/meter_reader.h"
#include "prefs/prefs.h"
#include "tools/line_splitter.h"

namespace {

Json strictPreset()
{
    // Tight limits, so that most samples become events and the merge and the
    // report see many of them.
    Json preset = Json::object();
    preset["DB"] = "-23";
    preset["M"] = "0";
    preset["S"] = "0";
    preset["LRA"] = "1";
    preset["TP"] = "-9";
    preset["DIFF"] = "0.1";
    preset["SilenceThreshold"] = "-30";
    preset["warnMono"] = true;
    return preset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The settings come from the input's length, so the input stays plain
    // meter output that the seeds are made of.
    static const char *const rates[] = {"25", "29.97", "24", "30", "50", "59.94", "23.976", "60"};
    const QString rate = QString::fromLatin1(rates[size % 8]);
    const long long startSamples = (size / 8) % 2 ? 48000LL * 36000 : 0;

    LineSplitter splitter;
    QStringList lines = splitter.feed(fuzz::bytes(data, size));
    lines += splitter.flush();

    MeterReader reader(QStringLiteral("/spots/clip.mxf"), startSamples, rate);
    for (const QString &line : qAsConst(lines)) {
        const auto progress = reader.readLine(line);
        FUZZ_CHECK(!progress || !progress->isEmpty());
    }
    reader.truePeak();

    EbuSettings settings;
    settings.colorsystem = rate;
    settings.presetDict = (size / 16) % 2 ? strictPreset() : Prefs::defaultPreset();
    const EbuParser parser(reader.samples(), settings, reader.summary());
    FUZZ_CHECK(parser.evaluated() == reader.summary().usable());
    if (parser.evaluated()) {
        const EbuStatus &status = parser.status();
        FUZZ_CHECK(status.FatalError >= 0 && status.FatalError <= 3);
        FUZZ_CHECK(status.I && status.LRA);
        // No stand-in peak: one is known exactly when its offset is.
        FUZZ_CHECK(status.TP.has_value() == status.offset.has_value());
        // Events were found exactly when the verdict says so.
        FUZZ_CHECK((status.FatalError == 3) == !parser.entries().isEmpty());
        FUZZ_CHECK(parser.report().endsWith(QLatin1Char('\n')));
        FUZZ_CHECK(parser.markers().startsWith(QLatin1String("General\t")));
    } else {
        FUZZ_CHECK(parser.report().isEmpty() && parser.entries().isEmpty());
    }
    return 0;
}
