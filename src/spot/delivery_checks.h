#pragma once

#include "prefs/prefs.h"

#include <QString>

#include <optional>

// What a delivery asks of the spot record, shared by "Make!" and the command
// line: the same tests, in the same order, with the same messages.
namespace delivery {

// The first failing test of the record (date, product, title, version,
// advertiser, agency) as its message; nothing when the record is complete.
std::optional<QString> recordProblem(const ClipRecord &record);

// The delivery's last frame for a spot of `dur` seconds starting at
// 00:00:00:00, at 25 frames per second (wraps at 24 hours).
QString deliveryEndTimecode(double dur);

// Sets the record's TC_IN and TC_OUT to the delivery's own timecodes.
void setDeliveryTimecodes(ClipRecord &record, double dur);

} // namespace delivery
