#include "json_form.h"

#include "util/number_text.h"
#include "util/text_file.h"

#include <algorithm>

namespace jsonform {

namespace {

bool isNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The library writes floats from 1e15 up in exponent form, where the
// program's number rule keeps plain digits below 1e16: every number with an
// exponent is written again by that rule. Outside strings (ASCII only, so a
// quote is always a quote) a token that starts with a digit or '-' is a number.
std::string withProgramNumbers(const std::string &dumped)
{
    std::string out;
    out.reserve(dumped.size());
    const size_t n = dumped.size();
    size_t i = 0;
    while (i < n) {
        const char c = dumped[i];
        if (c == '"') {
            size_t end = i + 1;
            while (end < n && dumped[end] != '"')
                end += dumped[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, n);
            out.append(dumped, i, end - i);
            i = end;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i + 1;
            while (end < n && isNumberChar(dumped[end]))
                ++end;
            const std::string token = dumped.substr(i, end - i);
            const auto number = token.find_first_of("eE") == std::string::npos
                                    ? std::nullopt
                                    : numtext::parse(token);
            out += number ? numtext::format(*number) : token;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

// Strings are skipped with their escapes, so a bracket inside a value does
// not count.
int nestingDepth(const QByteArray &bytes, int most)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = qMax(deepest, ++depth);
            if (deepest > most)
                break;
        } else if (c == ']' || c == '}') {
            depth = qMax(0, depth - 1);
        }
    }
    return deepest;
}

QByteArray toFileBytes(const Json &value)
{
    const std::string dumped = value.dump(4, ' ', true, Json::error_handler_t::replace);
    return textfile::withPlatformLineEnds(QByteArray::fromStdString(withProgramNumbers(dumped)));
}

std::optional<Json> parse(const QByteArray &bytes, QString *error)
{
    // The parsed value is copied and compared level by level, one stack
    // frame a level: a file of a hundred thousand brackets, well under the
    // size limit, would overflow the stack. Ours never nest past a few.
    if (nestingDepth(bytes, kMostNesting) > kMostNesting) {
        if (error)
            *error = QStringLiteral("it nests arrays or objects deeper than %1 levels")
                         .arg(kMostNesting);
        return std::nullopt;
    }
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

Json fromText(const QString &text)
{
    return text.toStdString();
}

} // namespace jsonform
