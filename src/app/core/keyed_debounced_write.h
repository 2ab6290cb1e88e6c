#pragma once

#include "core/debouncer.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvanta {

// The autosave of one field of many entities (the title of a post, its notes, ...): the last
// value set is written `delayMs` after the last edit, to the entity it was typed for. An edit
// for another entity writes the pending one of the first at once, so switching entities
// mid-wait never drops or misdirects a value. Pending values are written on flush(), when the
// watched page hides or closes, at application quit and when this object goes; the quit waits
// for every write started here. `write` returns the write's task and copies what it keeps:
// the arguments live only for the call.
template <typename Value>
class KeyedDebouncedWrite {
public:
    using Write = std::function<Task<void>(const QString& key, const Value& value)>;

    KeyedDebouncedWrite(QString name, int delayMs, Write write, OneShotTimerFactory timers = {})
        : write_(std::move(write)),
          debouncer_(std::make_unique<Debouncer>(
              std::move(name), delayMs, [this] { return writePending(); }, std::move(timers)))
    {}
    ~KeyedDebouncedWrite() { flush(); }
    KeyedDebouncedWrite(const KeyedDebouncedWrite&) = delete;
    KeyedDebouncedWrite& operator=(const KeyedDebouncedWrite&) = delete;

    void set(const QString& key, Value value)
    {
        if (pending_ && pending_->first != key)
            flush();
        pending_.emplace(key, std::move(value));
        debouncer_->schedule();
    }

    // Writes the pending value now; nothing when none is pending.
    void flush()
    {
        debouncer_->cancel();
        if (pending_)
            runTrackedWrite(debouncer_->name(), writePending());
    }

    // Drops the pending value unwritten.
    void cancel()
    {
        debouncer_->cancel();
        pending_.reset();
    }

    bool isPending() const { return pending_.has_value(); }
    std::optional<QString> pendingKey() const
    {
        return pending_ ? std::optional<QString>(pending_->first) : std::nullopt;
    }
    const Value* pendingValue() const { return pending_ ? &pending_->second : nullptr; }
    void flushWhenHidden(QObject* page) { debouncer_->flushWhenHidden(page); }

private:
    Task<void> writePending()
    {
        if (!pending_)
            return nothingToWrite();
        auto taken = std::move(*pending_);
        pending_.reset();
        return write_(taken.first, taken.second);
    }
    static Task<void> nothingToWrite() { co_return; }

    Write write_;
    std::optional<std::pair<QString, Value>> pending_;
    std::unique_ptr<Debouncer> debouncer_;
};

} // namespace corvanta
