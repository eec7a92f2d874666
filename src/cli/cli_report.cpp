#include "cli/cli_report.h"

#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "render/render_texts.h"
#include "report/report_file.h"
#include "spot/sidecar_reader.h"
#include "spot/spot_record.h"
#include "util/file_identity.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QVector>

#include <cstdio>
#include <cstring>

namespace clireport {

namespace {

bool wantsPdf(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "check") != 0)
        return false;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--report-dir") == 0)
            return true;
        if (std::strcmp(argv[i], "--report") == 0 &&
            qcfile::isPdf(QString::fromLocal8Bit(argv[i + 1])))
            return true;
    }
    return false;
}

void complain(const QString &text)
{
    std::fprintf(stderr, "kestrune-cli: %s\n", text.toUtf8().constData());
}

} // namespace

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    if (!wantsPdf(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    // A server or a CI job has no display; the report does not need one.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

std::optional<QString> refusal(const CliOptions &options)
{
    if (options.report.isEmpty())
        return std::nullopt;
    for (const QString &video : options.videos)
        if (fileid::sameFile(options.report, video))
            return render::texts::reportIsInput(options.report, video);
    return std::nullopt;
}

namespace {

// A file made new and empty for a report, so the report replaces only it.
struct Claim
{
    QString path;
    fileid::Identity id;
};

void release(const QVector<Claim> &claims)
{
    for (const Claim &c : claims)
        fileid::removeIfSame(c.path, c.id);
}

// The report folder's PDF and JSON for `stem`, or for the first numbered
// name after it ("spot-2") that neither this run gave out nor anyone has a
// file of. Both are made new at once, so a name taken meanwhile by someone
// else moves on to the next number. Nothing, with `error` set, when the
// folder takes no new file.
std::optional<QVector<Claim>> claimNames(const QString &folder, const QString &stem,
                                         QSet<QString> *taken, QString *error)
{
    for (int n = 1; n < 100000; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        if (taken->contains(name))
            continue;
        QVector<Claim> claims;
        for (const char *extension : {".pdf", ".json"}) {
            const QString path = QDir(folder).filePath(name + QLatin1String(extension));
            QString why;
            const auto id = fileid::createExclusive(path, &why);
            if (id) {
                claims.append({path, *id});
                continue;
            }
            release(claims);
            const QFileInfo there(path);
            if (!there.exists() && !there.isSymLink()) {
                *error = QStringLiteral("The report could not be written to %1: %2").arg(path, why);
                return std::nullopt;
            }
            claims.clear();
            break;
        }
        if (!claims.isEmpty()) {
            taken->insert(name);
            return claims;
        }
    }
    *error = QStringLiteral("The report folder %1 has no free name left for %2").arg(folder, stem);
    return std::nullopt;
}

} // namespace

bool write(const CliOptions &options, const ClipResult &a, const Prefs &prefs, QSet<QString> *taken)
{
    if (!a.analysed() || !a.measured() || (options.report.isEmpty() && options.reportDir.isEmpty()))
        return true;
    // The spot's details from the sidecar beside the clip, when there is one.
    ClipResult report = a;
    const QString sidecar = clipload::sidecarPath(a.facts.fullpath);
    if (QFileInfo(sidecar).isFile()) {
        const spot::SidecarRead read = spot::readSidecar(sidecar);
        if (read.ok()) {
            ClipRecord record = Prefs::clipTemplate();
            spot::applySidecar(record, read, sidecar);
            report.details = spot::reportDetails(record);
        }
    }
    const QString logo = QDir(prefs.prefPath()).filePath(QStringLiteral("logo.png"));

    QStringList paths;
    // The names claimed in the report folder, removed again when their report
    // could not be written.
    QVector<Claim> claimed;
    if (!options.report.isEmpty())
        paths << options.report;
    if (!options.reportDir.isEmpty()) {
        const QFileInfo folder(options.reportDir);
        if (!folder.isDir()) {
            complain(QStringLiteral("The report folder %1 does not exist or is no folder; make it "
                                    "first.")
                         .arg(options.reportDir));
            return false;
        }
        // Named after the video: the PDF for people, the JSON for machines.
        QString error;
        const auto names =
            claimNames(options.reportDir, QFileInfo(a.file).completeBaseName(), taken, &error);
        if (!names) {
            complain(error + QStringLiteral("; choose a folder you can write to."));
            return false;
        }
        claimed = *names;
        for (const Claim &c : claimed)
            paths << c.path;
    }
    bool ok = true;
    for (const QString &path : qAsConst(paths)) {
        QString error;
        if (!qcfile::write(report, path, logo, &error)) {
            complain(error + QStringLiteral("; choose a folder you can write to."));
            ok = false;
            for (const Claim &c : qAsConst(claimed))
                if (c.path == path)
                    release({c});
        }
    }
    return ok;
}

} // namespace clireport
