#pragma once

#include "result/clip_result.h"

#include <QByteArray>
#include <QString>

// The QC report as files: JSON for machines, a PDF of one or two A4 pages
// for the client, the EBU QC report (XML) for broadcasters' systems. Each is
// replaced whole or not at all.
namespace qcfile {

// The PDF's bytes. `logo`: an image file drawn at the top, left out when it
// is missing or no image. Needs a QApplication (the graph is a widget).
QByteArray pdf(const qc::Report &report, const QString &logo);

// Writes `report` to `path`, as PDF when it ends in ".pdf" (any case), as
// the EBU QC report when it ends in ".xml" and as JSON otherwise. False with
// a message that names the file and the reason.
bool write(const qc::Report &report, const QString &path, const QString &logo,
           QString *error = nullptr);

// Writes the EBU QC report of a clip that could not be analysed to `path`:
// `failure` says why. The other forms are of analysed clips only.
bool writeNotAnalysed(const qc::Report &report, const QString &failure, const QString &path,
                      QString *error = nullptr);

// The colour the verdict's word is shown in, on paper and on screen alike.
QString verdictColour(qc::Verdict verdict);

// Whether `path` asks for a PDF; for the EBU QC report.
bool isPdf(const QString &path);
bool isXml(const QString &path);

} // namespace qcfile
