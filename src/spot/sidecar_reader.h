#pragma once

#include "prefs/prefs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading a sidecar XML into the spot record: first the whole file is
// parsed into a value, then the caller applies it, so a file that cannot be
// read leaves the record exactly as it was.
namespace spot {

// A parsed sidecar in nested, insertion-ordered form: `document` holds one
// entry named after the root element, whose value is the root's map. In a
// map, an element holding only text is that text with the white space at
// its ends removed (an empty element is the empty text), an element with
// attributes or children is a nested map (attributes as "@name", its own
// text as "#text"), and a name that occurs more than once is a list of the
// values.
struct SidecarRead
{
    QString error; // why the file could not be read; empty when it was
    Json document = Json::object();

    bool ok() const { return error.isEmpty(); }
    QString rootName() const;
    const Json &root() const; // the root element's value (null when not read)
};

// Parses the bytes of a sidecar: UTF-8 with or without a byte-order mark
// (the declared encoding is not used), LF or CR LF. A document type
// definition is never used: references to the entities it declares are
// dropped, never expanded, and nothing outside the bytes is ever read.
SidecarRead parseSidecar(const QByteArray &bytes);

// Reads the file and parses it; a file that cannot be read is an error too.
SidecarRead readSidecar(const QString &path);

// What applying a sidecar asks of the caller.
struct SidecarApplied
{
    int counted = 0;     // entries set in the record
    QStringList skipped; // names of entries not taken (for a line on standard output)
    QString videoToLoad; // the .mxf beside the sidecar to load, or empty

    // Fewer than 12 entries: warn with texts::missingFields(); what was
    // found stays applied.
    bool incomplete() const { return counted < kCompleteCount; }
    static constexpr int kCompleteCount = 12;
};

// Applies a parsed sidecar to the record (a failed read changes nothing): every entry
// of the root's map whose name contains neither "TC_" nor "LENGTH" and whose
// value is text is set in the record (an unknown name is appended); nested,
// repeated, attribute and stray-text entries are skipped. Then HD,
// MULTI_CHANNEL_AUDIO and LOW_LOUDNESS_LEVEL, when held as text, become
// booleans (true only for "true" in any letter case). `xmlPath` decides
// which video lies beside the sidecar: its path without extension + ".mxf",
// when that file exists and the record's VIDEO does not contain that base.
// The caller then sets the two check boxes, loads `videoToLoad`, shows the
// record and warns when incomplete(), in that order.
SidecarApplied applySidecar(ClipRecord &record, const SidecarRead &read, const QString &xmlPath);

} // namespace spot
