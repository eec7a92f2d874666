#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testcli {

// One finished run of kestrune-cli: its exit code (-2 for a crash, -1 when it
// did not end within ten minutes), its two outputs and how long it took.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

// Runs the built kestrune-cli with `args` in this process's environment, so
// it sees the temporary home a testenv::TempHome set up; in `workDir` when
// one is given. A make without --sidecar or --force is given the template's
// example details with --set (detailsGiven), as a user who means them would;
// the caller's own --set still win.
Run run(const QStringList &args, const QString &workDir = QString());
// As run, the arguments exactly as given.
Run runAsTyped(const QStringList &args, const QString &workDir = QString());

// `args` of a make with each first-start example detail given by --set.
QStringList detailsGiven(const QStringList &args);

} // namespace testcli
