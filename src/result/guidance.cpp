#include "result/guidance.h"

#include "checks/check_texts.h"

namespace guidance {

namespace {

QString forKind(const QString &kind)
{
    // clang-format off
    if (kind == QLatin1String("phase"))
        return QStringLiteral("Invert the polarity of one channel of the mix (or fix the wiring of the stems) and export the spot again.");
    if (kind == QLatin1String("dropout"))
        return QStringLiteral("Mend the gap in the mix and export the spot again.");
    if (kind.startsWith(QLatin1String("black")))
        return QStringLiteral("Re-edit so that the programme fills the spot from its first frame to its last, and export it again.");
    if (kind == QLatin1String("field-order"))
        return QStringLiteral("Export the edit again top field first, from the sequence or its progressive master.");
    if (kind == QLatin1String("levels"))
        return QStringLiteral("Bring the picture into the legal range in the grade (a broadcast-safe limiter) and export it again.");
    if (kind == QLatin1String("flash"))
        return QStringLiteral("Have the spot tested for photosensitive epilepsy; if it fails, re-edit the flashing stretch.");
    // clang-format on
    return QStringLiteral("Mend it in the edit or the mix and export the spot again.");
}

} // namespace

QString remedy(const qc::Finding &f)
{
    if (f.list != fileqc::List::Fatal)
        return QString();
    if (f.check)
        return forKind(f.check->kind);
    namespace t = checks::texts;
    if (f.text.contains(t::durationMark()))
        return QStringLiteral("Re-edit the spot to a whole multiple of 5 seconds.");
    if (f.text == t::silent())
        return QStringLiteral("Export the spot again with its sound on the audio tracks.");
    if (f.text == t::fewChannels())
        return QStringLiteral("Export the spot again with its sound on at least two tracks.");
    return forKind(QString());
}

QStringList unmendable(const qc::CheckFigures &figures)
{
    QStringList lines;
    for (const qc::Finding &f : figures.findings)
        if (f.list == fileqc::List::Fatal)
            lines << QStringLiteral("%1\n    What to do: %2").arg(f.text.trimmed(), remedy(f));
    return lines;
}

bool beyondDeliveryChecks(const qc::CheckFigures &figures)
{
    for (const qc::Finding &f : figures.findings)
        if (f.list == fileqc::List::Fatal && f.check)
            return true;
    return false;
}

} // namespace guidance
