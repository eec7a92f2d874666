// Two costs of the tool and playback code:
//  1. writing the timecode subtitle file of a 60-minute clip (90,000 cues);
//     the goal is well under 200 ms;
//  2. a 50 MB download from an HTTPS server on 127.0.0.1 through
//     FindFFmpeg::download (8192-byte chunks, the progress dialog updated
//     per chunk, the file forced to disk once at the end) against curl
//     fetching the same address, printed as a ratio.
#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/find_ffmpeg.h"
#include "app/mywindow.h"
#include "https_test_server.h"
#include "playback/tc_subs.h"
#include "tools/download_fetch.h"
#include "util/console.h"
#include "util/text_file.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Answers nothing and shows nothing: the benchmark has no one to click.
class SilentDialogs : public Dialogs
{
public:
    QStringList messages;
    void message(QWidget *, const QString &, const QString &text) override { messages << text; }
    bool ask(QWidget *, const QString &, const QString &, bool) override { return false; }
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void benchSubtitles(const QString &folder)
{
    std::vector<double> ms;
    qint64 bytes = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        const QByteArray text = tcsubs::text(QStringLiteral("10:00:00:00"), 3600.0);
        if (!textfile::writeText(tcsubs::path(folder), text)) {
            std::printf("subtitles: cannot write to %s\n", qPrintable(folder));
            return;
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
        bytes = text.size();
    }
    std::printf("subtitles, 60 min (90000 cues, %lld bytes): median %.1f ms, best %.1f ms "
                "(goal < 200 ms)\n",
                static_cast<long long>(bytes), median(ms), *std::min_element(ms.begin(), ms.end()));
}

} // namespace

int main(int argc, char **argv)
{
    // A data folder and temporary folder of its own, away from the user's.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    QDir().mkpath(home.path() + "/tmp");
    qputenv("TMPDIR", QFile::encodeName(home.path() + "/tmp"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    AppContext ctx(argc, argv);
    QStringList quiet;
    console::setCapture(&quiet);

    benchSubtitles(QDir::tempPath());

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const TestCertificates certs = TestCertificates::make(home.path());
    if (!certs.error.isEmpty()) {
        std::printf("download: no certificates (%s)\n", qPrintable(certs.error));
        return 0;
    }
    HttpsFetch::setExtraCaCertificates({certs.authority});
    const int size = 50 * 1024 * 1024;
    HttpsTestServer server(certs.trusted, 50, 600000);
    HttpsTestServer::Route route;
    route.body = QByteArray(1 << 20, 'k');
    route.repeat = size / route.body.size();
    server.setRoute(QStringLiteral("/big"), route);

    SilentDialogs dialogs;
    Mywindow window(ctx, &dialogs);
    // Let the start-up check run first, so it is not timed with a download.
    QEventLoop settle;
    QObject::connect(&window, &Mywindow::startupCheckDue, &settle, &QEventLoop::quit);
    QTimer::singleShot(10000, &settle, &QEventLoop::quit);
    settle.exec();
    FindFFmpeg finder(&window, FindFFmpeg::Start::Idle);

    const QString target = QDir::temp().filePath(QStringLiteral("essentials.zip"));
    std::vector<double> ours, theirs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        const bool ok = finder.download(server.url(QStringLiteral("/big")), target);
        ours.push_back(t.nsecsElapsed() / 1e6);
        if (!ok || QFileInfo(target).size() != size) {
            std::printf("download failed: %s\n", qPrintable(dialogs.messages.join(' ')));
            return 1;
        }
        QFile::remove(target);
        if (curl.isEmpty())
            continue;
        t.restart();
        QProcess p;
        p.start(curl, {QStringLiteral("-s"), QStringLiteral("--cacert"), home.path() + "/ca.pem",
                       QStringLiteral("-o"), target, server.url(QStringLiteral("/big"))});
        p.waitForFinished(600000);
        theirs.push_back(t.nsecsElapsed() / 1e6);
        if (p.exitCode() != 0 || QFileInfo(target).size() != size) {
            std::printf("curl failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        QFile::remove(target);
    }
    std::printf("download, 50 MB over loopback HTTPS: median %.0f ms (%.1f MB/s)\n", median(ours),
                50.0 / (median(ours) / 1000.0));
    if (theirs.empty()) {
        std::printf("curl not found: no comparison\n");
    } else {
        std::printf("curl, same address: median %.0f ms (%.1f MB/s)\n", median(theirs),
                    50.0 / (median(theirs) / 1000.0));
        std::printf("ratio download / curl: %.2f\n", median(ours) / median(theirs));
    }
    console::setCapture(nullptr);
    return 0;
}
