#pragma once

#include <QByteArray>
#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>
#include <variant>

namespace corvanta {

// One SQLite cell or bound argument: NULL, integer, real, text or blob.
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(std::nullopt_t) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) SqlValue(I v) : v_(std::int64_t(v)) {}
    template <std::same_as<bool> B>
    SqlValue(B v) : v_(std::int64_t(v ? 1 : 0))
    {}
    template <std::floating_point F>
    SqlValue(F v) : v_(double(v))
    {}
    SqlValue(QString v) : v_(std::move(v)) {}
    SqlValue(const char* v) : v_(QString::fromUtf8(v)) {}
    SqlValue(QByteArray blob) : v_(std::move(blob)) {}
    template <typename T>
    SqlValue(const std::optional<T>& v)
    {
        if (v)
            *this = SqlValue(*v);
    }

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return v_.index() == 0; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isText() const { return type() == Type::Text; }

    // Plain accessors of the stored kind; other kinds convert the way SQLite would.
    std::int64_t toInt() const;
    double toDouble() const;
    QString toText() const;
    QByteArray toBlob() const;
    std::optional<QString> toOptText() const;
    std::optional<std::int64_t> toOptInt() const;

    // SQLite's typeof() name: "null", "integer", "real", "text", "blob".
    QString typeName() const;
    // For messages: NULL, numbers, 'quoted text', x'..' blobs.
    QString debugText() const;

    bool operator==(const SqlValue&) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, QString, QByteArray> v_;
};

} // namespace corvanta
