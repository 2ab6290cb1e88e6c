#pragma once

#include "core/exception.h"
#include "core/registry.h"
#include "core/task.h"

#include <QCoroSignal>
#include <QObject>
#include <memory>

namespace corvanta {

// Fires once when a watched live entry settles (data or error), or when the wait for it ends.
class StreamArrival : public QObject {
    Q_OBJECT
public:
    // The wait ends when `object` is destroyed (none: nothing to follow).
    void endWith(QObject* object)
    {
        if (object)
            connect(object, &QObject::destroyed, this, &StreamArrival::arrived);
    }
signals:
    void arrived();
};

// The live entry's current data, or its first data when it has none yet. An error value
// (now or when it arrives) is thrown. A wait whose value can no longer come (the container
// closed) or that nobody will read (`owner`, when given, was destroyed) ends with a StateError
// instead of holding its caller for ever.
template <typename T>
Task<T> currentOrFirstValue(ProviderContainer& ref, const StreamProvider<T>& entry, QObject* owner = nullptr)
{
    auto value = ref.read(entry);
    if (!value.hasValue() && value.isLoading()) {
        auto arrival = std::make_shared<StreamArrival>();
        auto settled = std::make_shared<std::optional<AsyncValue<T>>>();
        Subscription sub = ref.listen(
            entry,
            [arrival, settled](const std::optional<AsyncValue<T>>&, const AsyncValue<T>& next) {
                if (settled->has_value() || (next.isLoading() && !next.hasValue()))
                    return;
                *settled = next;
                emit arrival->arrived();
            },
            true);
        // Copied: a family's entry may be let go once its container closes.
        const QString name = entry.name();
        if (!settled->has_value()) {
            arrival->endWith(&ref);
            arrival->endWith(owner);
            auto wait = qCoro(arrival.get(), &StreamArrival::arrived);
            co_await wait;
        }
        sub.close();
        if (!settled->has_value())
            throw StateError(QStringLiteral("The wait for %1 ended before it had a value.").arg(name));
        value = **settled;
    }
    if (const T* data = value.valueOrNull())
        co_return *data;
    std::rethrow_exception(value.errorPtr());
}

} // namespace corvanta
