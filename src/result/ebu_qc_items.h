#pragma once

#include "result/qc_report.h"

#include <QList>
#include <QString>

// Kestrune's checks as the EBU QC catalogue names them: the one table that
// the EBU QC report and the JSON's IDs are read from, so the two forms name
// every check alike.
namespace ebuqc {

// The part of the analysis a check runs in: it runs, or does not, with it.
enum class Group {
    Loudness, // the measurement
    Delivery, // the probe's facts against what the delivery asks
    Audio,    // the audio checks ("Check the sound ...")
    Video,    // the picture checks ("Check the picture ...")
};

struct Item
{
    const char *check; // Kestrune's name: "loudness", "phase", as presets name them
    Group group;
    const char *id;      // the catalogue's EBU QC ID, or one of Kestrune's own
    const char *name;    // EBUQCName
    const char *version; // the catalogue version the mapping follows
    // What the report's outputs call the item's findings.
    const char *output;
    // Kestrune's own item, which the catalogue has none for: the report
    // carries its definition. All null for a catalogue item.
    const char *layer;
    const char *category;
    const char *essence;
    const char *definition;

    bool own() const { return definition != nullptr; }
};

// Every item, in the order the report lists them.
const QList<Item> &items();

// The item of a check's name; null for a name that is none.
const Item *itemOf(const QString &check);

// The check behind a finding: a file check's from its kind, a delivery
// check's from its text; empty for a line that is no check's (the note that
// the transcode was turned on).
QString checkOf(const qc::Finding &finding);

// The EBU QC ID of a finding's check; empty as for checkOf.
QString idOf(const qc::Finding &finding);

} // namespace ebuqc
