#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class ProcessJob;

// One FFmpeg encode (the delivery render or the preview), shared by the
// window and the command line. FFmpeg writes a partial file beside the final
// one; only a run that ended well puts it in place, so a failed or killed
// run never leaves a file that looks finished.
class EncodeRun : public QObject
{
    Q_OBJECT

public:
    explicit EncodeRun(QObject *parent = nullptr);
    ~EncodeRun() override;

    // Starts FFmpeg with `arguments`, which write `partial`; returns the
    // command line as printed (program and each argument followed by a blank).
    QString start(const QString &ffmpeg, const QStringList &arguments, const QString &partial,
                  const QString &finalPath);
    void stop();
    bool running() const;

    // After a render that copied the MPEG-2 video, its GOP headers still
    // carry the source's time codes: rewrite them to count from 00:00:00:00
    // like the container's before the file is put in place. Set before start().
    void setRewriteGopTimecodes(bool rewrite) { m_rewriteGop = rewrite; }
    // The longest FFmpeg may print nothing; set before start().
    void setStallLimit(int ms) { m_stallLimitMs = ms; }

signals:
    void output(const QStringList &lines);
    // 0 only when FFmpeg succeeded and the file is in place. A file that
    // could not be put in place, or an FFmpeg stopped for printing nothing
    // too long, gives -1 after a line saying why.
    void finished(int exitCode);
    void failedToStart(const QString &program, const QString &reason);

private:
    void complete(int exitCode);

    QPointer<ProcessJob> m_job;
    QString m_partial;
    QString m_final;
    bool m_rewriteGop = false;
    int m_stallLimitMs;
};
