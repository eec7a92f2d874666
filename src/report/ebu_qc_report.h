#pragma once

#include "result/qc_report.h"

#include <QByteArray>
#include <QString>

// The EBU QC report: the XML form, with a published schema (qc.xsd), that
// broadcasters' asset-management and QC systems read. Each of Kestrune's
// checks is an item named by its EBU QC ID (src/result/ebu_qc_items.cpp).
namespace ebuqc {

// The namespace of Kestrune's own elements in the report's
// ExtensionProperties: the verdict's word, the findings' kinds and lists,
// times in seconds, the checks that did not run.
inline const char *const kExtensionNamespace = "urn:kestrune:ebu-qc-extension:1";

// The report of `report`'s clip. `failure`: why the clip could not be
// analysed, empty when it was. The clip's file (report.path) is read, a
// piece at a time, for its SHA-256; a file that cannot be read is named by
// its name alone.
QByteArray reportXml(const qc::Report &report, const QString &failure = QString());

} // namespace ebuqc
