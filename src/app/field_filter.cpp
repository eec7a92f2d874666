#include "field_filter.h"

namespace fieldfilter {

const char *const kNameSet = "abcdefghijklmnopqrstuvwxyz 0123456789-";
const char *const kTimeSet = "0123456789:";
const char *const kDigitSet = "0123456789";
const char *const kCompanySet = "abcdefghijklmnopqrstuvwxyz -_@.;0123456789!#$%&*()_+=";

const FilteredField kFields[10] = {
    {"lineEdit_PRODUCT", kNameSet},
    {"lineEdit_TITLE", kNameSet},
    {"lineEdit_VERSION", kTimeSet},
    {"lineEdit_TC_IN", kTimeSet},
    {"lineEdit_TC_OUT", kTimeSet},
    {"lineEdit_LENGTH", kDigitSet},
    {"lineEdit_ADVERTISER", kCompanySet},
    {"lineEdit_AGENCY", kCompanySet},
    {"lineEdit_PRODUCTION_COMPANY", kCompanySet},
    {"lineEdit_COMMENTS", kCompanySet},
};

bool accepts(const QString &accepted, QChar c)
{
    // The lower-case form of a character can be longer than one character.
    return accepted.contains(QString(c).toLower());
}

QString filtered(const QString &accepted, const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (accepts(accepted, c))
            out.append(c);
    return out;
}

} // namespace fieldfilter
