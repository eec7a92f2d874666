// Text -> frames -> text at 29.97 drop frame, the work of one subtitle file
// for a one-hour clip (90,000 cues), against a loop that only formats 90,000
// fixed labels with snprintf.

#include "timecode/timecode.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QVector>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int labelCount = 90000;

// Valid drop-frame labels from 10:00:00;00 on, made once outside the timing.
const QVector<QString> &labels()
{
    static const QVector<QString> all = [] {
        QVector<QString> out;
        out.reserve(labelCount);
        Timecode tc("29.97d", "10:00:00;00");
        for (int i = 0; i < labelCount; ++i, tc.next())
            out.push_back(tc.toString());
        return out;
    }();
    return all;
}

// Baseline: formatting 90,000 fixed HH:MM:SS:FF texts with snprintf into QStrings.
void BM_SnprintfFixedLabels(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < labelCount; ++i) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", 10, 20, 30, 20);
            QString text = QString::fromLatin1(buf);
            benchmark::DoNotOptimize(text);
        }
    }
}
BENCHMARK(BM_SnprintfFixedLabels)->Unit(benchmark::kMillisecond);

// One Timecode per label, as a caller that builds each time from text does.
void BM_RoundTripNewTimecode(benchmark::State &state)
{
    const QVector<QString> &input = labels();
    for (auto _ : state) {
        for (const QString &label : input) {
            const Timecode tc("29.97d", label);
            QString text = tc.toString();
            benchmark::DoNotOptimize(text);
        }
    }
}
BENCHMARK(BM_RoundTripNewTimecode)->Unit(benchmark::kMillisecond);

// One Timecode reused for every label.
void BM_RoundTripReused(benchmark::State &state)
{
    const QVector<QString> &input = labels();
    Timecode tc("29.97d");
    for (auto _ : state) {
        for (const QString &label : input) {
            const std::int64_t frames = tc.tc_to_frames(label);
            QString text = tc.tc_to_string(tc.frames_to_tc(static_cast<double>(frames)));
            benchmark::DoNotOptimize(text);
        }
    }
}
BENCHMARK(BM_RoundTripReused)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each round trip's time against the baseline.
// CPU time, not wall time: the machines this runs on are shared, and a busy
// neighbour stretches the wall clock of both sides unevenly.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_ms[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto base = m_ms.find("BM_SnprintfFixedLabels");
        if (base == m_ms.end())
            return;
        std::printf("\nbaseline: %d fixed labels formatted with snprintf: %.3f ms CPU\n",
                    labelCount, base->second);
        for (const auto &[name, ms] : m_ms) {
            if (name == base->first)
                continue;
            std::printf("%s: %d round trips at 29.97d: %.3f ms CPU, %.2f x the snprintf baseline\n",
                        name.c_str(), labelCount, ms, ms / base->second);
        }
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    labels();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
