#pragma once

#include "checks/file_qc.h"
#include "prefs/check_rules.h"
#include "tools/tool_run.h"

#include <QString>

#include <memory>

namespace videoqc {
class LineReader;
}

// The picture checks of a clip: a second FFmpeg run over its video, beside
// the loudness measurement. It can be given up like the other runs, after
// which nothing it still sends arrives.
class VideoQcRun : public ToolRun
{
    Q_OBJECT

public:
    struct Request
    {
        QString ffmpeg;
        QString video;
        // The length the file declares, seconds, for the progress and the
        // head and tail; negative when not known.
        double duration = -1;
        // The clip's start timecode, for the findings' timecodes; empty:
        // 00:00:00:00.
        QString startTimecode;
        // What the probe says of the field order ("tt", "bb", "progressive",
        // ...); empty when it says nothing.
        QString declaredFieldOrder;
        // The frame rate the findings' timecodes are shown at.
        QString rate = QStringLiteral("25");
        fileqc::Rules rules;
        fileqc::Programme programme;
    };

    explicit VideoQcRun(QObject *parent = nullptr);
    ~VideoQcRun() override;

    // Starts FFmpeg; returns the command line as printed.
    QString start(const Request &request);
    void stop();
    bool running() const;

    // The checks' findings once finished arrived; ran is false, with the
    // reason in notRun, when the picture could not be checked (no video, a
    // video FFmpeg cannot decode, a stall).
    const fileqc::Result &result() const { return m_result; }
    // How far into the clip the checks have come, seconds.
    double position() const { return m_position; }

    // The longest FFmpeg may print nothing; set before start().
    void setStallLimit(int ms) { m_stallLimitMs = ms; }

signals:
    // "Checking picture at: ..." as the run goes on.
    void progress(const QString &text);
    // The run has ended, well or not; result() says what it found.
    void finished();
    void failedToStart(const QString &program, const QString &reason);

private:
    void jobLines(const QStringList &lines) override;
    void jobData(const QByteArray &bytes) override;
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;

    Request m_request;
    std::unique_ptr<videoqc::LineReader> m_reader;
    fileqc::Result m_result;
    int m_stallLimitMs = 60000;
    double m_position = 0;
};
