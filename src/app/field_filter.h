#pragma once

#include <QString>

// The characters each filtered field accepts; a character passes when its
// lower-case form is in the set.
namespace fieldfilter {

extern const char *const kNameSet;    // product, title
extern const char *const kTimeSet;    // version, start and end timecode
extern const char *const kDigitSet;   // length
extern const char *const kCompanySet; // advertiser, agency, post company, comments

struct FilteredField
{
    const char *objectName;
    const char *accepted;
};
// The ten filtered fields in the order their filters are connected.
extern const FilteredField kFields[10];

bool accepts(const QString &accepted, QChar c);
// The text with every character outside the set removed.
QString filtered(const QString &accepted, const QString &text);

} // namespace fieldfilter
