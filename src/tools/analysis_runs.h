#pragma once

#include "checks/audio_qc.h"
#include "checks/file_qc.h"
#include "clip/clip_facts.h"
#include "loudness/meter_reader.h"
#include "prefs/json_form.h"
#include "tools/tool_run.h"

#include <memory>
#include <optional>

// The two tool runs that bring a clip in, shared by the window and the
// command line: FFprobe's description of the file, and FFmpeg's loudness
// meter over the channel-patched stereo mix. Each run can be given up, after
// which nothing it still sends arrives.

// Limits of the tool runs, in milliseconds. A probe reads only the file's
// head and answers in well under a second; FFmpeg prints a line at least
// every half second while it decodes.
inline constexpr int kProbeTimeLimitMs = 30000;
inline constexpr int kStallLimitMs = 60000;

class ProbeRun : public ToolRun
{
    Q_OBJECT

public:
    explicit ProbeRun(QObject *parent = nullptr);
    ~ProbeRun() override;

    void start(const QString &ffprobe, const QString &videoPath);
    void stop();
    bool running() const;

    // The longest the probe may take; set before start().
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

signals:
    // FFprobe has ended; its whole output, to be read at once. outcome() is
    // Done, or Failed for a non-zero exit.
    void done(const QByteArray &output);
    void failedToStart(const QString &program, const QString &reason);
    // FFprobe passed a limit (time, output) and was stopped; no done follows.
    void failed(const QString &message);

private:
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;

    int m_timeLimitMs = kProbeTimeLimitMs;
};

// Why a measurement did not run when the patch selects no audio channel.
inline constexpr char kNoChannelSelected[] =
    "no audio channel is selected for the loudness measurement";

// The per-track audio checks in an FFmpeg of their own, beside the meter:
// their lines go to the measurement's reader.
class ChecksApartRun : public ToolRun
{
    Q_OBJECT

public:
    explicit ChecksApartRun(QObject *parent = nullptr);
    ~ChecksApartRun() override;

    QString start(const QString &ffmpeg, const QStringList &arguments, int stallMs);
    void stop();
    bool running() const;
    QString commandLine() const { return m_commandLine; }

signals:
    void lines(const QStringList &lines);
    // Ended: FFmpeg's exit code and signal, or why it was ended or could
    // not start (`failure`, empty otherwise).
    void ended(int exitCode, int signal, const QString &failure);

private:
    void jobLines(const QStringList &lines) override;
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;
    QString m_commandLine;
};

class MeasureRun : public ToolRun
{
    Q_OBJECT

public:
    struct Request
    {
        QString ffmpeg;
        QString video;
        QList<TrackEntry> tracklist;
        QList<bool> patchlist;
        // Where the measured mix is written; empty: measured only, not written.
        QString tempsound;
        long long startSamples = 0;
        QString colorsystem = QStringLiteral("25");
        // The length the file declares, seconds; a decoded length that ends
        // well short of it fails the measurement as a truncated file.
        // Negative: not known, not compared.
        double declaredDuration = -1;
        // The audio checks beyond loudness, run in the same FFmpeg graph.
        bool audioQc = false;
        // The clip's start timecode, for the findings' timecodes; empty: 00:00:00:00.
        QString startTimecode;
        fileqc::Rules rules;
        // The loudness is measured on the programme alone when it is given.
        fileqc::Programme programme;
        // The checks of each track in a second FFmpeg beside the meter, for
        // a second processor that nothing else uses (no picture checks).
        bool checksApart = false;
    };

    explicit MeasureRun(QObject *parent = nullptr);
    ~MeasureRun() override;

    // Starts FFmpeg; returns the command line as printed. When the patch
    // selects none of the clip's audio channels nothing is started and
    // failedToStart arrives from the event loop with kNoChannelSelected;
    // the command line is then empty.
    QString start(const Request &request);
    // The command line of the checks' own FFmpeg when they run apart;
    // empty otherwise.
    QString besideCommandLine() const;
    void stop();
    bool running() const;

    // The meter lines and summary read so far.
    const MeterReader &meter() const { return m_meter; }
    // Why FFmpeg was stopped before it ended (a stall); empty otherwise.
    // outcome() is Done whenever FFmpeg ended with 0, before the figures are
    // judged.
    QString failure() const { return m_failure; }
    // Why an ended run measured nothing usable, when there is more to say
    // than how FFmpeg ended: a stall, impossible figures or a truncated file.
    // Empty otherwise.
    QString whyNotMeasured() const;
    // For a run whose FFmpeg ended with a non-zero exit code or by a signal:
    // how it ended and FFmpeg's last line that was no meter line, cleaned.
    // Empty otherwise.
    QString exitDetail() const;

    // The longest FFmpeg may print nothing; set before start().
    void setStallLimit(int ms) { m_stallLimitMs = ms; }

    // FFmpeg said the WAV could not be written for want of space.
    bool outOfSpace() const { return m_outOfSpace; }

    // The audio checks of an ended run; ran is false when they were not asked
    // for or the run did not end well.
    const fileqc::Result &audioQc() const { return m_audioQc; }

signals:
    // "Scanning loudness at: ..." every 10 s of media.
    void progress(const QString &text);
    // FFmpeg has ended; outcome() says how (Done only with exit code 0).
    void finished(int exitCode);
    void failedToStart(const QString &program, const QString &reason);
    // The checks could not run with this FFmpeg and the measurement started
    // again without them: the command line of the new run.
    void restarted(const QString &commandLine);

private:
    void jobLines(const QStringList &lines) override;
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;
    void launch();
    void besideLines(const QStringList &lines);
    void besideEnded(const QString &why);
    // Both FFmpeg have ended: the result, and finished.
    void complete();

    MeterReader m_meter;
    Request m_request;
    bool m_checksInGraph = false;
    audioqc::Reader m_qcReader;
    QString m_failure;
    int m_stallLimitMs = kStallLimitMs;
    bool m_outOfSpace = false;
    QString m_lastOther; // FFmpeg's last line that was no meter line
    QString m_commandLine;
    int m_exitCode = 0;
    int m_signal = 0;
    // The checks apart, while they run; why they did not end well.
    std::unique_ptr<ChecksApartRun> m_beside;
    std::optional<QString> m_besideFailed;
    QString m_besideLastOther; // its last line that was none of the checks
    bool m_besideEnded = true;
    bool m_meterEnded = false;
    fileqc::Result m_audioQc;
};

// The patch list preference as booleans.
QList<bool> patchlistFrom(const Json &value);
