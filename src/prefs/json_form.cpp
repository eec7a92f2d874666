#include "json_form.h"

#include "util/text_file.h"

namespace jsonform {

QByteArray toFileBytes(const Json &value)
{
    const std::string dumped = value.dump(4, ' ', true, Json::error_handler_t::replace);
    return textfile::withPlatformLineEnds(QByteArray::fromStdString(dumped));
}

std::optional<Json> parse(const QByteArray &bytes, QString *error)
{
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

bool truthy(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const std::string &>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

QString text(const Json &value)
{
    if (!value.is_string())
        return QString();
    const std::string &utf8 = value.get_ref<const std::string &>();
    QString text = QString::fromStdString(utf8);
    // fromUtf8() takes a leading U+FEFF for a byte-order mark and drops it;
    // in a value it is a character like any other.
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.prepend(QChar(0xFEFF));
    return text;
}

Json fromText(const QString &text) { return text.toStdString(); }

} // namespace jsonform
