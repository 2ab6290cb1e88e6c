/*
 * Keeps headers in a plain list that is searched from the front, ignoring case in names.
 */
#include "data/network/http_headers.h"

#include <algorithm>

namespace corvanta {

namespace {
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<QString, QString>> entries)
{
    for (const auto& [name, value] : entries)
        set(name, value);
}

std::optional<QString> HttpHeaders::value(const QString& name) const
{
    for (const auto& [n, v] : entries_) {
        if (sameName(n, name))
            return v;
    }
    return std::nullopt;
}

void HttpHeaders::set(const QString& name, const QString& value)
{
    // Keeps names unique, or value would go on finding the older entry. Setting "Accept" and then
    // "accept" leaves only "accept", now at the end.
    remove(name);
    entries_.emplace_back(name, value);
}

void HttpHeaders::remove(const QString& name)
{
    std::erase_if(entries_, [&](const auto& e) { return sameName(e.first, name); });
}

} // namespace corvanta
