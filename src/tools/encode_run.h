#pragma once

#include "render/staged_files.h"
#include "tools/tool_run.h"
#include "util/file_identity.h"

#include <QStringList>

#include <optional>

// One FFmpeg encode (the delivery render or the preview), shared by the
// window and the command line. FFmpeg writes a partial file beside the final
// one; only a run that ended well puts it in place, so a failed or killed
// run never leaves a file that looks finished. The partial file is made here,
// new and under a random name, and is put in place or removed only while it
// is still that file: nothing planted at its name is ever written through,
// moved or deleted.
class EncodeRun : public ToolRun
{
    Q_OBJECT

public:
    explicit EncodeRun(QObject *parent = nullptr);
    ~EncodeRun() override;

    // Creates the empty file FFmpeg is to write for `finalPath`; returns its
    // path for the arguments, or nothing with `error` saying why.
    std::optional<QString> createPartial(const QString &finalPath, QString *error);
    // Starts FFmpeg with `arguments`, which write the file createPartial()
    // made; returns the command line as printed (program and each argument
    // followed by a blank).
    QString start(const QString &ffmpeg, const QStringList &arguments);
    void stop();
    bool running() const;

    // After a render that copied the MPEG-2 video, its GOP headers still
    // carry the source's time codes: rewrite them to count from 00:00:00:00
    // like the container's before the file is put in place. Set before start().
    void setRewriteGopTimecodes(bool rewrite) { m_rewriteGop = rewrite; }
    // The longest FFmpeg may print nothing; set before start().
    void setStallLimit(int ms) { m_stallLimitMs = ms; }
    // The longest the whole encode may take, for an FFmpeg told to print
    // nothing but errors (which the stall limit cannot watch); 0: none. Set
    // before start().
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    // Leave the finished file under its partial name, for a caller that puts
    // several files in place together; it takes the file with takePartial().
    // Set before start().
    void setKeepPartial(bool keep) { m_keepPartial = keep; }
    // After a run that ended well with setKeepPartial: the written file,
    // which is the caller's from then on (the run no longer removes it).
    std::optional<render::PartialFile> takePartial();

signals:
    void output(const QStringList &lines);
    // 0 only when FFmpeg succeeded and the file is in place (with
    // setKeepPartial: written, under its partial name). A file that
    // could not be put in place, or an FFmpeg stopped for printing nothing
    // too long or for running past its time limit, gives -1 after a line
    // saying why; outcome() tells these apart (Done only with 0, Stalled,
    // TimedOut, Failed).
    void finished(int exitCode);
    void failedToStart(const QString &program, const QString &reason);

private:
    void jobLines(const QStringList &lines) override;
    void jobEnded(const JobEnd &end) override;
    void jobFailedToStart(const QString &program, const QString &reason) override;
    void complete(int exitCode);
    void removePartial();
    bool placePartial(QString *reason);

    QString m_partial;
    std::optional<fileid::Identity> m_partialId; // while the partial file is ours to use
    QString m_final;
    bool m_rewriteGop = false;
    bool m_keepPartial = false;
    bool m_finished = false;
    int m_stallLimitMs;
    int m_timeLimitMs = 0;
};
