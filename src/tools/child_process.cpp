#include "tools/child_process.h"

#include <QCoreApplication>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent), m_parentPid(QCoreApplication::applicationPid())
{
}

void ChildProcess::setupChildProcess()
{
#ifdef Q_OS_LINUX
    // Only async-signal-safe calls here. SIGKILL: nothing the program would
    // still write is wanted once its reader is gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request was in place.
    if (qint64(::getppid()) != m_parentPid)
        ::_exit(127);
#endif
}
