#include "tools/child_process.h"

#include <QCoreApplication>

#include <csignal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <unistd.h>
#endif

ChildProcess::ChildProcess(QObject *parent) : ChildProcess(parent, SIGKILL) {}

ChildProcess::ChildProcess(QObject *parent, int deathSignal)
    : QProcess(parent), m_parentPid(QCoreApplication::applicationPid()), m_deathSignal(deathSignal)
{
}

void ChildProcess::setupChildProcess()
{
#ifdef Q_OS_LINUX
    // Only async-signal-safe calls here. SIGKILL by default: nothing the
    // program would still write is wanted once its reader is gone.
    ::prctl(PR_SET_PDEATHSIG, m_deathSignal);
    // The parent may have died before the request was in place.
    if (qint64(::getppid()) != m_parentPid)
        ::_exit(127);
#endif
}
