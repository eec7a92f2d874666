#include "cli_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

namespace testcli {

Run run(const QStringList &args, const QString &workDir)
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
