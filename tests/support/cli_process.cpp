#include "cli_process.h"

#include "prefs/prefs.h"
#include "spot/spot_record.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace testcli {

QStringList detailsGiven(const QStringList &args)
{
    if (args.value(0) != QLatin1String("make") || args.contains(QStringLiteral("--sidecar")) ||
        args.contains(QStringLiteral("--force")))
        return args;
    // A sidecar beside the video gives the details as surely as --sidecar.
    const QFileInfo video(args.last());
    if (QFileInfo(video.dir().filePath(video.completeBaseName() + QStringLiteral(".xml"))).isFile())
        return args;
    const ClipRecord examples = Prefs::clipTemplate();
    QStringList sets;
    for (const QString &key : spot::exampleKeys())
        sets << QStringLiteral("--set")
             << QStringLiteral("%1=%2").arg(key,
                                            QString::fromStdString(examples.at(key.toStdString())));
    QStringList given = args;
    for (int i = 0; i < sets.size(); ++i)
        given.insert(1 + i, sets.at(i));
    return given;
}

Run run(const QStringList &args, const QString &workDir)
{
    return runAsTyped(detailsGiven(args), workDir);
}

Run runAsTyped(const QStringList &args, const QString &workDir)
{
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KESTRUNE_BIN_DIR "/kestrune-cli"), args);
    if (!p.waitForFinished(600000))
        return {};
    Run r;
    r.ms = clock.elapsed();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace testcli
