#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

// Request or response headers. Names match without regard to case and keep the case
// they were set with; each name holds one value.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<std::pair<QString, QString>> entries);

    std::optional<QString> value(const QString& name) const;
    bool contains(const QString& name) const { return value(name).has_value(); }
    // Replaces any earlier value of the name.
    void set(const QString& name, const QString& value);
    void remove(const QString& name);

    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.empty(); }

private:
    std::vector<std::pair<QString, QString>> entries_;
};

} // namespace corvanta
