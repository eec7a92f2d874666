#pragma once

#include <QString>

#include <optional>

// One 100-ms line of the loudness meter.
struct LoudnessSample
{
    double T = 0;    // time stamp, seconds from the start of the measured audio
    double M = 0;    // momentary loudness, LUFS
    double S = 0;    // short-term loudness, LUFS
    double FTPL = 0; // frame true peak, left channel, dBFS (-70 for minus infinity)
    double FTPR = 0; // frame true peak, right channel, dBFS (-70 for minus infinity)

    bool operator==(const LoudnessSample &o) const
    {
        return T == o.T && M == o.M && S == o.S && FTPL == o.FTPL && FTPR == o.FTPR;
    }
};

// What the meter's closing summary gave for one measurement.
struct LoudnessSummary
{
    QString fn_in;                  // the video path
    long long tc = 0;               // start offset of the measured audio, in samples
    std::optional<double> loudness; // integrated loudness, LUFS
    std::optional<double> lra;      // loudness range, LU
    std::optional<double> truePeak; // highest true peak of both channels, dBTP; -inf for silence

    // Only a run that gave both values can be evaluated.
    bool usable() const { return loudness.has_value() && lra.has_value(); }

    bool operator==(const LoudnessSummary &o) const
    {
        return fn_in == o.fn_in && tc == o.tc && loudness == o.loudness && lra == o.lra &&
               truePeak == o.truePeak;
    }
};
