#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QCoroSignal>
#include <QObject>
#include <memory>

namespace corvanta {

// Fires once when a watched live entry settles (data or error).
class StreamArrival : public QObject {
    Q_OBJECT
signals:
    void arrived();
};

// The live entry's current data, or its first data when it has none yet. An error value
// (now or when it arrives) is thrown.
template <typename T>
Task<T> currentOrFirstValue(ProviderContainer& ref, const StreamProvider<T>& entry)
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
        if (!settled->has_value()) {
            auto wait = qCoro(arrival.get(), &StreamArrival::arrived);
            co_await wait;
        }
        sub.close();
        value = **settled;
    }
    if (const T* data = value.valueOrNull())
        co_return *data;
    std::rethrow_exception(value.errorPtr());
}

} // namespace corvanta
