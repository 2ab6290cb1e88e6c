#pragma once

#include <QString>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvanta {

// One field of a partial row: absent, or present with a value. For a nullable column T is
// std::optional<...>, so "present and null" is Value<std::optional<X>>(std::nullopt).
template <typename T>
class Value {
public:
    using Type = T;

    Value() = default;
    static Value absent() { return Value(); }

    template <typename U>
    requires(!std::same_as<std::remove_cvref_t<U>, Value> && std::constructible_from<T, U&&>) Value(U&& v)
        : v_(std::in_place, std::forward<U>(v))
    {}

    bool present() const { return v_.has_value(); }
    // Only for a present value.
    const T& value() const { return *v_; }
    T valueOr(T fallback) const { return v_ ? *v_ : std::move(fallback); }

    bool operator==(const Value&) const = default;

private:
    std::optional<T> v_;
};

template <typename T>
struct IsValue : std::false_type {};
template <typename T>
struct IsValue<Value<T>> : std::true_type {};

} // namespace corvanta
