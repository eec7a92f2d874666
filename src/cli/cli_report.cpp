#include "cli/cli_report.h"

#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "report/report_file.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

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

bool write(const CliOptions &options, const CliAnalysis &a, const Prefs &prefs,
           QSet<QString> *taken)
{
    if (!a.analysed() || !a.ebu || (options.report.isEmpty() && options.reportDir.isEmpty()))
        return true;
    qc::Report report =
        qc::build(a.file, a.facts, prefs.text(prefs::key::Preset), *a.ebu, a.samples);
    // What check found, findings and file checks alike, as check --json has it.
    static_cast<qc::CheckFigures &>(report) = a;
    const QString logo = QDir(prefs.prefPath()).filePath(QStringLiteral("logo.png"));

    QStringList paths;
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
        const QString stem = QFileInfo(a.file).completeBaseName();
        QString name = stem;
        for (int n = 2; taken->contains(name); ++n)
            name = stem + QStringLiteral("-%1").arg(n);
        taken->insert(name);
        const QString base = QDir(options.reportDir).filePath(name);
        paths << base + QStringLiteral(".pdf") << base + QStringLiteral(".json");
    }
    bool ok = true;
    for (const QString &path : qAsConst(paths)) {
        QString error;
        if (!qcfile::write(report, path, logo, &error)) {
            complain(error + QStringLiteral("; choose a folder you can write to."));
            ok = false;
        }
    }
    return ok;
}

} // namespace clireport
