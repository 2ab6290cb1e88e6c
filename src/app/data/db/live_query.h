#pragma once

#include "core/exception.h"
#include "core/registry.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvanta {

class DbTx;

// What a live query needs of the database: run a fetch on the worker now and again after
// every committed write to the tables it reads, and deliver on the database's thread.
class LiveQueryHost {
public:
    struct Watch {
        QStringList tables;
        // On the worker.
        std::function<std::shared_ptr<void>(DbTx&)> fetch;
        // On the database's (UI) thread: the fetched result, or the error of the fetch.
        std::function<void(std::shared_ptr<void> result, std::exception_ptr error)> deliver;
    };
    virtual Subscription addWatch(Watch watch) = 0;

protected:
    ~LiveQueryHost() = default;
};

// A query that runs again whenever a committed write touched one of its tables. Cheap to
// copy; nothing runs until someone subscribes, and each subscription runs on its own.
template <typename T>
class LiveQuery {
public:
    using Fetch = std::function<T(DbTx&)>;

    LiveQuery(QObject* owner, LiveQueryHost* host, QStringList tables, Fetch fetch)
        : owner_(owner), host_(host), tables_(std::move(tables)), fetch_(std::move(fetch))
    {}

    const QStringList& tables() const { return tables_; }

    // Runs the query now and after every committed write to its tables, and calls
    // `onValue` with each result (or the error of a failed run) on the database's thread,
    // until the subscription is closed.
    // Each result is handed over, not copied: a caller that keeps it takes it by value.
    Subscription subscribe(std::function<void(AsyncValue<T>)> onValue) const
    {
        if (!owner_) {
            onValue(AsyncValue<T>::error(
                std::make_exception_ptr(StateError(QStringLiteral("The database has been closed.")))));
            return {};
        }
        Fetch fetch = fetch_;
        LiveQueryHost::Watch watch;
        watch.tables = tables_;
        watch.fetch = [fetch](DbTx& tx) -> std::shared_ptr<void> { return std::make_shared<T>(fetch(tx)); };
        watch.deliver = [onValue = std::move(onValue)](std::shared_ptr<void> result, std::exception_ptr error) {
            if (error)
                onValue(AsyncValue<T>::error(error));
            else
                onValue(AsyncValue<T>::data(std::move(*std::static_pointer_cast<T>(result))));
        };
        return host_->addWatch(std::move(watch));
    }

    // The same query with its result transformed on the worker.
    template <typename F>
    auto map(F transform) const -> LiveQuery<std::invoke_result_t<F&, T>>
    {
        using U = std::invoke_result_t<F&, T>;
        Fetch fetch = fetch_;
        return LiveQuery<U>(
            owner_.data(), host_, tables_, [fetch, transform](DbTx& tx) mutable -> U { return transform(fetch(tx)); });
    }

private:
    QPointer<QObject> owner_;
    LiveQueryHost* host_;
    QStringList tables_;
    Fetch fetch_;
};

// Feeds a registry stream entry from a live query for as long as the entry lives.
template <typename T>
void bindLiveQuery(Ref& ref, Emitter<T> sink, const LiveQuery<T>& query)
{
    auto subscription =
        std::make_shared<Subscription>(query.subscribe([sink](AsyncValue<T> value) { sink(std::move(value)); }));
    ref.onDispose([subscription] { subscription->close(); });
}

} // namespace corvanta
