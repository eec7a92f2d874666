#pragma once

#include "clip/clip_load.h"
#include "prefs/prefs.h"

#include <QDate>

#include <QString>
#include <QStringList>

#include <optional>

// Operations on the spot record that need no window: the extra-file slots,
// the two audio flags, the delivery base name and the spot name parser.
namespace spot {

// The record's DATE as both the form and the command line write it:
// "dd-MM-yyyy".
QString dateText(const QDate &date);

// Puts a loaded clip's times (TC_IN, LENGTH, TC_OUT) into the record.
void setTimes(ClipRecord &record, const clipload::RecordTimes &times);

// The five extra-file slots, in slot order.
const QStringList &slotKeys();

// A slot is free when it holds the empty text; a slot the record lacks
// counts as free too.
bool isFreeSlot(const ClipRecord &record, const QString &key);

// Puts the path into the first free slot. False when all five are taken
// (the path is then dropped, as the user expects from a full list).
bool addExtraFile(ClipRecord &record, const QString &path);

// Empties the last filled slot. False when every slot was already free.
bool clearLastExtraFile(ClipRecord &record);

// The paths in the filled slots, in slot order.
QStringList extraFiles(const ClipRecord &record);

// Empties all five slots; no other key is touched.
void clearAllExtraFiles(ClipRecord &record);

// A record flag as this subsystem reads it: a text only when its lower-case
// form is "true"; anything else by its truth (a number when it is not 0).
bool flag(const Json &value);

// `lowLoudness` / `multichannel`: the stored flag becomes its logical not,
// whatever the check box shows. Returns the new value.
bool flipFlag(ClipRecord &record, const char *key);

// One field made fit to be part of a file name in the chosen folder: only
// letters (of any script, with their accents), digits, space, "_", "-" and
// "." are kept; ".." becomes "."; leading dots, dashes and spaces go. Path
// separators, control and format characters never get through.
QString safeNamePart(const QString &text);

// The delivery base name from the record as it is (the caller first copies
// the fields into it): PRODUCT_TITLE_LENGTH_VERSION_DATE, each part through
// safeNamePart, "_HD" when HD is set, every space turned into "-". Whatever
// the record holds (a sidecar's values too), the name is one file name.
QString baseName(const ClipRecord &record);

// The longest base name the broadcaster accepts, in characters.
constexpr int kMaxBaseNameLength = 96;

// The number of characters over the limit (0 when the name fits).
int baseNameExcess(const QString &name);

// The warning for an over-long name, or nothing when it fits. The name is
// used unchanged either way.
std::optional<QString> baseNameWarning(const QString &name);

// Fills PRODUCT, TITLE, LENGTH, VERSION and DATE from a file name of the
// delivery form (five parts joined by "_", optionally a sixth such as HD).
// Any other name leaves the record unchanged; returns whether it changed.
bool parseSpotName(ClipRecord &record, const QString &path);

} // namespace spot

namespace spot {

// The descriptive fields of `record` that still hold the first-start
// template's example value (PRODUCT "Mars", ...), as KEY "value", leaving out
// the keys in `given`: a broadcaster must never receive them by accident.
QStringList exampleDetails(const ClipRecord &record, const QStringList &given);

// The descriptive fields whose first-start values are only examples.
QStringList exampleKeys();

// The spot's details for a client's report, as label and value: product,
// title, version, advertiser, agency and date, each when it is filled in and
// not a first-start example.
QList<QPair<QString, QString>> reportDetails(const ClipRecord &record);

} // namespace spot
