/*
 * Checks a spot record for the fields a delivery needs, and derives the delivery's in and out
 * timecodes. recordProblem reports only the first failing test. setDeliveryTimecodes overwrites
 * whatever TC_IN and TC_OUT the record held.
 */
#include "spot/delivery_checks.h"

#include "timecode/timecode.h"

namespace delivery {

namespace {

QString recordText(const ClipRecord &record, const char *key)
{
    // A missing key reads as empty text, so it fails the same tests as a blank value.
    return record.contains(key) ? jsonform::text(record[key]) : QString();
}

} // namespace

std::optional<QString> recordProblem(const ClipRecord &record)
{
    // The date test looks at the length alone; "empty" is a text of length 0.
    if (recordText(record, "DATE").size() != 10)
        return QStringLiteral("Date format seems wrong,\nit should be dd-mm-yyyy");
    const struct
    {
        const char *key;
        const char *message;
    } required[] = {{"PRODUCT", "Please enter a Product name"},
                    {"TITLE", "Please enter the Title"},
                    {"VERSION", "Please enter a version number"},
                    {"ADVERTISER", "Please enter an Advertiser name"},
                    {"AGENCY", "Please enter a Buro / Agency name"}};
    // Tested in array order, so a record lacking both title and agency is told only about the
    // title.
    for (const auto &r : required)
        if (recordText(record, r.key).isEmpty())
            return QString::fromUtf8(r.message);
    return std::nullopt;
}

QString deliveryEndTimecode(double dur)
{
    // The duration's timecode marks one frame past the end, so one frame is subtracted to get the
    // last frame shown.
    const Timecode out =
        Timecode::fromSeconds("25", dur) - Timecode::fromTimecode("25", "00:00:00:01");
    return out.toString();
}

void setDeliveryTimecodes(ClipRecord &record, double dur)
{
    record["TC_IN"] = "00:00:00:00";
    record["TC_OUT"] = deliveryEndTimecode(dur).toStdString();
}

} // namespace delivery
