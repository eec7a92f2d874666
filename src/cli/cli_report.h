#pragma once

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QCoreApplication;
class Prefs;
struct ClipResult;
struct CliOptions;

// check --report FILE and --report-dir DIR: the QC report of each analysed
// video, the same the Loudness window saves, and the EBU QC report of every
// video, analysed or not.
namespace clireport {

// The application object for this command line: a QApplication, on the
// offscreen platform when there is no display, only when a PDF report is
// asked for (the graph is a widget); otherwise a plain QCoreApplication, so
// that check runs as it always did.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv);

// Why the reports `options` ask for may not be written at all: --report is
// one of the videos (links, hard links and linked folders followed), as the
// message; nothing when it is not. Asked before anything is analysed, so a
// refusal leaves every file as it was.
std::optional<QString> refusal(const CliOptions &options);

// Writes the reports `options` ask for of `a`; of a clip that was not
// analysed only the EBU QC report, which says why. False, with a message on
// standard error, when one could not be written. `taken` holds the names
// --report-dir gave earlier in this run: a second video of the same name
// (from another folder) gets a numbered name instead of replacing the first
// one's report, and so does a name whose PDF, JSON or XML is already in the
// folder: --report-dir never replaces a file this run did not write.
bool write(const CliOptions &options, const ClipResult &a, const Prefs &prefs,
           QSet<QString> *taken);

} // namespace clireport
