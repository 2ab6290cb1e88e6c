/*
 * Turns loosely typed JSON members of one row into Qt and standard values. Lookups go through
 * member(), which folds a row that is no object, an absent key and a JSON null into one null
 * pointer, so the readers handle "no value" in one place. Only a wrong kind where a text is
 * expected throws; the other readers fall back to none, an empty container or a category. The
 * reader keeps a reference to the row, so the row must outlive it.
 */
#include "data/sync/sync_row_reader.h"

#include "core/text.h"
#include "data/sync/api_date_time.h"
#include "data/sync/lenient_date_time.h"
#include "data/sync/sync_row_payloads.h"

#include <QSet>

namespace corvanta {

namespace {

// The names carry their article because they end the sentence "must be a text or null, not ...".
QString kindName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return QStringLiteral("a Boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return QStringLiteral("a number");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("another kind of value");
    }
}

} // namespace

// The pointer leads into the row itself, not to a copy.
const Json* SyncRowReader::member(const char* key) const
{
    if (!row_.is_object())
        return nullptr;
    const auto it = row_.find(key);
    if (it == row_.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> SyncRowReader::plainText(const char* key) const
{
    const Json* value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw SyncRowTypeError(QStringLiteral("%1 row: \"%2\" must be a text or null, not %3")
                                   .arg(table_, QString::fromLatin1(key), kindName(*value)));
    return fromStd(value->get_ref<const std::string&>());
}

// Inherits the throw of plainText(): a blank text counts as absent, but a number still ends the
// read.
std::optional<QString> SyncRowReader::trimmedText(const char* key) const
{
    const auto text = plainText(key);
    if (!text)
        return std::nullopt;
    QString trimmed = trimText(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Whole numbers beyond 2^53 lose precision as a double: 9007199254740993 reads as
// 9007199254740992.
std::optional<double> SyncRowReader::number(const char* key) const
{
    const Json* value = member(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<bool> SyncRowReader::flag(const char* key) const
{
    const Json* value = member(key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // Any nonzero number is true, so 0.5 and -1 are too.
    if (value->is_number())
        return value->get<double>() != 0.0;
    if (value->is_string()) {
        const QString text = trimText(fromStd(value->get_ref<const std::string&>())).toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    // Other texts such as "yes", and lists or objects, are unknown rather than false.
    return std::nullopt;
}

QStringList SyncRowReader::textList(const char* key) const
{
    QStringList out;
    const Json* value = member(key);
    if (!value || !value->is_array())
        return out;
    // Other elements are skipped without a gap, so positions can shift: ["a", 1, "b"] gives "a",
    // "b".
    for (const auto& item : *value) {
        if (item.is_string())
            out.append(fromStd(item.get_ref<const std::string&>()));
    }
    return out;
}

QStringList SyncRowReader::cleanTextList(const char* key) const
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& item : textList(key)) {
        QString trimmed = trimText(item);
        // Compared after trimming and with case: [" a", "a", "", "A"] gives "a", "A".
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        out.append(trimmed);
    }
    return out;
}

Json SyncRowReader::object(const char* key) const
{
    const Json* value = member(key);
    if (!value || !value->is_object())
        return Json::object();
    return *value;
}

std::optional<Instant> SyncRowReader::time(const char* key) const
{
    const Json* value = member(key);
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    // The lenient parser sees only texts the wire reader did not take.
    if (const auto wire = readWireDateTime(text))
        return wire;
    return parseLenientDateTime(fromStd(text));
}

QString SyncRowReader::category(const char* key) const
{
    const Json* value = member(key);
    if (!value)
        return normalizeSourceCategory(std::nullopt);
    // A value that is no text is judged by its JSON text instead of throwing: true becomes "true",
    // which gives "standard".
    return normalizeSourceCategory(value->is_string() ? fromStd(value->get_ref<const std::string&>()) : fromStd(value->dump()));
}

} // namespace corvanta
