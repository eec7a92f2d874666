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
    for (const QString &report : options.reports)
        for (const QString &video : options.videos)
            if (fileid::sameFile(report, video))
                return render::texts::reportIsInput(report, video);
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

// The forms a report folder gets of each video, in the order written.
const char *const kForms[] = {".pdf", ".json", ".xml"};

// The report folder's PDF, JSON and EBU QC report for `stem`, or for the
// first numbered name after it ("spot-2") that neither this run gave out nor
// anyone has a file of. All are made new at once, so a name taken meanwhile
// by someone else moves on to the next number. Nothing, with `error` set,
// when the folder takes no new file.
std::optional<QVector<Claim>> claimNames(const QString &folder, const QString &stem,
                                         QSet<QString> *taken, QString *error)
{
    for (int n = 1; n < 100000; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        if (taken->contains(name))
            continue;
        QVector<Claim> claims;
        for (const char *extension : kForms) {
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
    if (options.reports.isEmpty() && options.reportDir.isEmpty())
        return true;
    // The PDF and the JSON are of a measured clip; the EBU QC report also
    // tells of one that could not be analysed, and why.
    const bool measured = a.analysed() && a.measured();
    auto wanted = [measured](const QString &path) { return measured || qcfile::isXml(path); };
    QStringList paths;
    for (const QString &path : options.reports)
        if (wanted(path))
            paths << path;
    if (paths.isEmpty() && options.reportDir.isEmpty())
        return true;
    ClipResult report = a;
    // The clip's file, hashed for the EBU QC report, when the analysis got
    // as far as finding it.
    if (report.path.isEmpty())
        report.path = a.facts.fullpath;
    // The spot's details from the sidecar beside the clip, when there is one.
    const QString sidecar = clipload::sidecarPath(a.facts.fullpath);
    if (measured && QFileInfo(sidecar).isFile()) {
        const spot::SidecarRead read = spot::readSidecar(sidecar);
        if (read.ok()) {
            ClipRecord record = Prefs::clipTemplate();
            spot::applySidecar(record, read, sidecar);
            report.details = spot::reportDetails(record);
        }
    }
    const QString logo = QDir(prefs.prefPath()).filePath(QStringLiteral("logo.png"));

    // The names claimed in the report folder, removed again when their report
    // could not be written or is not written for this clip.
    QVector<Claim> claimed;
    if (!options.reportDir.isEmpty()) {
        const QFileInfo folder(options.reportDir);
        if (!folder.isDir()) {
            complain(QStringLiteral("The report folder %1 does not exist or is no folder; make it "
                                    "first.")
                         .arg(options.reportDir));
            return false;
        }
        // Named after the video: the PDF for people, the JSON and the EBU QC
        // report for machines; one number for all three.
        QString error;
        const auto names =
            claimNames(options.reportDir, QFileInfo(a.file).completeBaseName(), taken, &error);
        if (!names) {
            complain(error + QStringLiteral("; choose a folder you can write to."));
            return false;
        }
        for (const Claim &c : *names) {
            if (wanted(c.path)) {
                claimed << c;
                paths << c.path;
            } else {
                release({c});
            }
        }
    }
    bool ok = true;
    for (const QString &path : qAsConst(paths)) {
        QString error;
        const bool written = a.analysed()
                                 ? qcfile::write(report, path, logo, &error)
                                 : qcfile::writeNotAnalysed(report, a.failure, path, &error);
        if (!written) {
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
