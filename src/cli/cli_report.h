#pragma once

#include <QString>

#include <memory>

class QCoreApplication;
class Prefs;
struct CliAnalysis;
struct CliOptions;

// check --report FILE and --report-dir DIR: the QC report of each analysed
// video, the same the Loudness window saves.
namespace clireport {

// The application object for this command line: a QApplication, on the
// offscreen platform when there is no display, only when a PDF report is
// asked for (the graph is a widget); otherwise a plain QCoreApplication, so
// that check runs as it always did.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv);

// Writes the reports `options` ask for of `a`; nothing when it was not
// analysed. False, with a message on standard error, when one could not be
// written.
bool write(const CliOptions &options, const CliAnalysis &a, const Prefs &prefs);

} // namespace clireport
