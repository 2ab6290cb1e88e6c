#pragma once

#include "core/debouncer.h"
#include "core/exception.h"
#include "core/held_edits.h"
#include "core/one_shot_timer.h"
#include "core/quit_coordinator.h"
#include "core/task.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <vector>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvanta {

// The saves of one field of a page to the row it was loaded from, in order. It holds what the
// field shows and its base: the value the row holds as far as the page knows (loaded, followed
// from a newer row, or stored by the page's own save). A save always goes over that base, so
// only another device's value in the row can look like a conflict:
// - one save of the field is on its way at a time; a later one starts when it ends and goes
//   over what it stored (or over the old base when it failed);
// - a failed save moves nothing: its value stays an unsaved edit until a later save stores it;
// - a newer row reaches the field while it holds no edit and no save is on its way, also when
//   an edit is taken back to the base after the row changed.
template <typename T>
class SaveSequence {
public:
    // A save on its way: the value it writes over `base`, for the load it was started in.
    struct Save {
        T base;
        T value;
        int generation = 0;
        // The edit left when the page went while this save was on its way.
        std::shared_ptr<std::optional<T>> left = std::make_shared<std::optional<T>>();
    };

    // The row now holds `value` (another row, or the same one loaded again): shown, no edit,
    // and the saves of the last load no longer count.
    void load(T value)
    {
        ++generation_;
        base_ = value;
        row_ = value;
        shown_ = std::move(value);
        saving_ = false;
        again_ = false;
        failed_ = false;
    }
    const T& shown() const { return shown_; }
    const T& base() const { return base_; }
    bool edited() const { return !(shown_ == base_); }
    bool saving() const { return saving_; }
    // The value of the save on its way (while saving()).
    const T& writing() const { return writing_; }
    // An edit no save has stored or is storing: also one taken back to the old base while a
    // save of another value is on its way.
    bool pending() const { return edited() || (saving_ && !(shown_ == writing_)); }
    // The last save of the edit failed and nothing has stored it since.
    bool unsaved() const { return failed_ && edited(); }
    int generation() const { return generation_; }

    // The user's edit. When it takes the field back to its base after the row has changed, the
    // field follows the row again: the value to show instead.
    std::optional<T> edit(T value)
    {
        shown_ = std::move(value);
        if (edited() || saving_)
            return std::nullopt;
        failed_ = false;
        if (row_ == base_)
            return std::nullopt;
        base_ = row_;
        shown_ = row_;
        return shown_;
    }

    // The row now holds `row`: the value to show instead, when the field follows it.
    std::optional<T> follow(const T& row)
    {
        row_ = row;
        if (saving_ || edited())
            return std::nullopt;
        base_ = row;
        if (shown_ == row)
            return std::nullopt;
        shown_ = row;
        return shown_;
    }

    // The save of what the field shows, when it holds an edit and no save is on its way
    // (then the end of that one asks for it).
    std::optional<Save> startSave()
    {
        if (saving_) {
            // Also an edit taken back to the old base: the save on its way stores another value.
            if (!(shown_ == writing_))
                again_ = true;
            return std::nullopt;
        }
        if (!edited())
            return std::nullopt;
        saving_ = true;
        Save save{base_, shown_, generation_};
        left_ = save.left;
        writing_ = shown_;
        return save;
    }
    // The save ended (`stored`: the row holds its value). True when the field holds a newer
    // edit that was asked to be saved meanwhile: start it now.
    bool endSave(const Save& save, bool stored)
    {
        if (save.generation != generation_)
            return false;
        saving_ = false;
        save.left->reset();
        const bool again = std::exchange(again_, false);
        if (!stored) {
            failed_ = true;
            return false;
        }
        failed_ = false;
        base_ = save.value;
        // The page's own write counts as what the row holds, unless a newer row came since.
        if (row_ == save.base)
            row_ = save.value;
        return again && edited();
    }

    // The page goes: an edit waiting for the save on its way is handed to that save.
    void leave()
    {
        if (saving_ && !(shown_ == writing_) && left_)
            *left_ = shown_;
    }
    // After `save` ended on a page that has gone: the save of the edit it left, over what
    // the row holds now.
    static std::optional<Save> leftAfter(const Save& save, bool stored)
    {
        if (!*save.left)
            return std::nullopt;
        Save next{stored ? save.value : save.base, **save.left, -1};
        save.left->reset();
        return next;
    }

private:
    std::shared_ptr<std::optional<T>> left_;
    // The value of the save on its way.
    T writing_{};
    T base_{};
    T shown_{};
    // The row's latest value as the page saw it.
    T row_{};
    bool saving_ = false;
    bool again_ = false;
    bool failed_ = false;
    int generation_ = 0;
};

template <typename T>
class SavedField;

// How one field of a row is written, and kept for the next start when the quit cannot write it.
template <typename T>
struct HeldField {
    using Save = typename SaveSequence<T>::Save;
    // The field's table and columns, such as "posts:humanize_strictness": every page that saves
    // it shares one holder of a row's pending value, so every page holds it in the same form
    // (the fields of posts and drafts are named once, in data/repos/held_post_fields.h).
    QString key;
    // Writes `save.value` over `save.base` to row `rowId`; throws when the value was not
    // stored. It copies what it keeps: the arguments live only for the call. It runs after
    // the page has gone too, so it holds nothing of the page.
    std::function<Task<void>(const QString& rowId, const Save& save)> write;
    // The save as the next start writes it; none: it cannot be kept.
    std::function<std::optional<Json>(const QString& rowId, const Save& save)> kept;
    // The value a kept form (as `kept` makes them) gives the field over `loaded`, what its row
    // holds: none when it is not one of this field's, or was typed over another value.
    std::function<std::optional<T>(const Json& form, const T& loaded)> fromKept;
};

namespace detail {

// The one holder of a field of a row on this device: its saves in order, the retry of a
// failed one, and the pages that show it.
template <typename T>
class HeldValue final : public HeldEdits::Entry, public std::enable_shared_from_this<HeldValue<T>> {
public:
    using Save = typename SaveSequence<T>::Save;
    static constexpr int kRetryDelayMs = 3000;
    // While the application quits a failed value is tried again sooner, until the quit's
    // longer bound.
    static constexpr int kQuitRetryDelayMs = 500;

    HeldValue(HeldEdits* holder, QString key, QString rowId, QString name, HeldField<T> field, T value,
        const OneShotTimerFactory& timers)
        : holder_(holder), key_(std::move(key)), rowId_(std::move(rowId)), name_(std::move(name)),
          field_(std::move(field)), retry_(timers ? timers() : qtOneShotTimers()())
    {
        sequence.load(std::move(value));
    }
    ~HeldValue() override
    {
        retry_->stop();
        if (reported_ && holder_)
            holder_->noteUnwritten(key_, rowId_, false);
    }

    bool unwritten() const override { return sequence.pending() || sequence.saving(); }
    bool writing() const override { return sequence.saving(); }
    void writeNow() override { runTrackedWrite(name_, writeTold()); }
    void stopRetrying() override
    {
        stopped_ = true;
        retry_->stop();
    }
    std::optional<Json> keptForm() const override
    {
        if (!field_.kept)
            return std::nullopt;
        // Over what the row held before a save on its way, or over what that save writes: the
        // process may be killed while the quit waits either before or after the save lands,
        // and the next start finds out which from the row.
        auto form = field_.kept(rowId_, Save{sequence.base(), sequence.shown(), -1});
        if (form && sequence.saving()) {
            if (const auto landed = field_.kept(rowId_, Save{sequence.writing(), sequence.shown(), -1});
                landed && landed->contains("base"))
                (*form)["saving"] = (*landed)["base"];
        }
        if (form)
            form = keptChangesOnly(std::move(*form));
        return form;
    }
    const QString& name() const override { return name_; }
    const QString& rowId() const { return rowId_; }

    Task<void> writeNext()
    {
        const auto save = sequence.startSave();
        if (!save)
            return nothing();
        retry_->stop();
        report();
        return run(this->shared_from_this(), *save);
    }
    // The same for a write nobody awaits: a failure is logged here, once per cause until the
    // value is stored, however many pages and tries meet it (the value is tried again).
    Task<void> writeTold() { return told(this->shared_from_this(), writeNext()); }
    // The page stored `value` itself (a reset): shown, no edit.
    void reload(T value, SavedField<T>* by)
    {
        retry_->stop();
        sequence.load(std::move(value));
        report();
        tell(by);
    }
    std::optional<T> edit(T value, SavedField<T>* by)
    {
        auto shown = sequence.edit(std::move(value));
        if (!sequence.pending() && !sequence.saving())
            retry_->stop();
        report();
        tell(by);
        return shown;
    }
    void follow(const T& row, SavedField<T>* by)
    {
        const bool followed = sequence.follow(row).has_value();
        report();
        if (followed)
            tell(by);
    }

    SaveSequence<T> sequence;
    std::vector<SavedField<T>*> shownBy;

private:
    static Task<void> nothing() { co_return; }

    static Task<void> told(std::shared_ptr<HeldValue> self, Task<void> write)
    {
        std::exception_ptr error;
        try {
            co_await std::move(write);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error)
            co_return;
        QuitCoordinator::instance().noteFailure(error);
        const QString cause = describeException(error);
        if (cause == self->toldCause_)
            co_return;
        self->toldCause_ = cause;
        reportToErrorBoundary(error, kHeldSaveFailureSource);
    }

    static Task<void> run(std::shared_ptr<HeldValue> self, Save save)
    {
        std::exception_ptr error;
        try {
            auto written = self->field_.write(self->rowId_, save);
            co_await written;
        } catch (...) {
            error = std::current_exception();
        }
        self->ended(save, !error);
        if (error)
            std::rethrow_exception(error);
    }

    void ended(const Save& save, bool stored)
    {
        const bool wasUnsaved = sequence.unsaved();
        if (stored)
            toldCause_.clear();
        const bool again = sequence.endSave(save, stored);
        if (save.generation == sequence.generation()) {
            if (stored) {
                // An edit left behind the save by a page that has gone is written now too.
                if (again || (shownBy.empty() && sequence.pending()))
                    writeNow();
            } else if (sequence.pending()) {
                scheduleRetry();
            }
        }
        report();
        if (wasUnsaved != sequence.unsaved())
            tell(nullptr);
        if (holder_)
            holder_->release(key_, rowId_);
    }

    // Keeps the holder's list of rows with an unwritten value current, and tells it when the
    // value held may have changed.
    void report()
    {
        const bool now = unwritten();
        if (!holder_ || (!now && !reported_))
            return;
        if (now != reported_) {
            reported_ = now;
            holder_->noteUnwritten(key_, rowId_, now);
        }
        emit holder_->heldChanged(key_, rowId_);
    }

    void scheduleRetry()
    {
        QuitCoordinator& quit = QuitCoordinator::instance();
        if (stopped_ || quit.isClosing())
            return;
        std::weak_ptr<HeldValue> weak = this->shared_from_this();
        retry_->start(quit.isQuitting() ? kQuitRetryDelayMs : kRetryDelayMs, [weak] {
            if (const auto self = weak.lock())
                runGuarded([&] { self->writeNow(); });
        });
    }

    void tell(SavedField<T>* except);

    QPointer<HeldEdits> holder_;
    QString key_;
    QString rowId_;
    QString name_;
    HeldField<T> field_;
    std::unique_ptr<OneShotTimer> retry_;
    bool stopped_ = false;
    bool reported_ = false;
    // The cause of failure the log was told of last (none since the value was stored).
    QString toldCause_;
};

} // namespace detail

// A field of a page saved through the device's holder of that field of the row it shows:
// typing is saved `delayMs` after the last edit, a pick at once. Every page that shows the
// same field of the same row shares the holder (`HeldField::key`), so there is one pending
// value and one order of saves. A failed save keeps its value, the page shows that it is not
// saved (onUnsavedChanged), and it is written again after a while, also once the page has
// gone, with the next edit, when the watched page hides or closes, and at quit (which waits
// for it and otherwise keeps it for the next start). Loading another row leaves the edit of
// the last one with its holder, which writes it at once.
template <typename T>
class SavedField {
public:
    using Save = typename SaveSequence<T>::Save;
    using Write = std::function<Task<void>(const QString& rowId, const Save& save)>;

    static constexpr int kRetryDelayMs = detail::HeldValue<T>::kRetryDelayMs;
    static constexpr int kQuitRetryDelayMs = detail::HeldValue<T>::kQuitRetryDelayMs;

    // A field with a holder of its own, not kept past the quit.
    SavedField(QString name, int delayMs, Write write, OneShotTimerFactory timers = {})
        : SavedField(HeldEdits::unshared(), std::move(name), delayMs,
              HeldField<T>{QStringLiteral("unshared:%1").arg(++unsharedCount()), std::move(write), {}},
              std::move(timers))
    {}
    SavedField(HeldEdits& holder, QString name, int delayMs, HeldField<T> field, OneShotTimerFactory timers = {})
        : holder_(&holder), name_(std::move(name)), field_(std::move(field)), timers_(std::move(timers)),
          debouncer_(std::make_unique<Debouncer>(
              name_, delayMs, [this] { return writeTold(); }, timers_))
    {}
    ~SavedField()
    {
        flush();
        detach();
    }
    SavedField(const SavedField&) = delete;
    SavedField& operator=(const SavedField&) = delete;

    // Row `rowId` holds `value`. Another row than the last: the field shows what that row's
    // holder holds (an edit not stored yet stays shown), and the last row's edit is written
    // by its holder. The same row: the page stored `value` itself, and an edit is dropped.
    void load(const QString& rowId, T value)
    {
        const bool wasUnsaved = unsaved();
        if (entry_ && rowId == rowId_) {
            debouncer_->cancel();
            entry_->reload(std::move(value), this);
        } else {
            detach();
            debouncer_->cancel();
            rowId_ = rowId;
            attach(std::move(value));
        }
        seen_ = shown();
        tellUnsaved(wasUnsaved);
    }
    const QString& rowId() const { return rowId_; }
    const T& shown() const { return sequence().shown(); }
    const T& base() const { return sequence().base(); }
    bool edited() const { return sequence().edited(); }
    bool unsaved() const { return sequence().unsaved(); }
    // An edit that no save has stored yet (waiting, on its way or failed).
    bool pending() const { return sequence().pending(); }

    // The user's edit; see SaveSequence::edit. The caller asks for its save.
    std::optional<T> edit(T value)
    {
        const bool wasUnsaved = unsaved();
        auto shown = entry_ ? entry_->edit(std::move(value), this) : local_.edit(std::move(value));
        if (!sequence().pending() && !sequence().saving())
            debouncer_->cancel();
        seen_ = this->shown();
        tellUnsaved(wasUnsaved);
        return shown;
    }
    // The row now holds `row`: the value to show instead, when the field follows it (or
    // another page changed the shared value meanwhile).
    std::optional<T> follow(const T& row)
    {
        if (entry_)
            entry_->follow(row, this);
        else
            local_.follow(row);
        if (shown() == seen_)
            return std::nullopt;
        seen_ = shown();
        return seen_;
    }

    // Saves the edit once `delayMs` have passed without another call.
    void saveLater() { debouncer_->schedule(); }
    // Saves the edit now (right after a save on its way).
    void saveNow()
    {
        debouncer_->cancel();
        if (entry_)
            entry_->writeNow();
    }
    // The same for a caller that awaits it (a quit does not wait for it).
    Task<void> saveAwaited()
    {
        debouncer_->cancel();
        return writeNext();
    }
    // Writes a pending edit now; nothing without one.
    void flush()
    {
        if (pending())
            saveNow();
    }
    // Drops a waiting save (the edit stays shown until the next load).
    void cancel() { debouncer_->cancel(); }
    bool saveWaiting() const { return debouncer_->isPending(); }
    void flushWhenHidden(QObject* page) { debouncer_->flushWhenHidden(page); }
    // Runs when unsaved() changes, and when another page changed the value shown.
    void onUnsavedChanged(std::function<void()> tell) { unsavedChanged_ = std::move(tell); }

private:
    friend class detail::HeldValue<T>;

    static int& unsharedCount()
    {
        static int count = 0;
        return count;
    }
    const SaveSequence<T>& sequence() const { return entry_ ? entry_->sequence : local_; }

    void attach(T value)
    {
        if (!holder_)
            return;
        const auto held = holder_->find(field_.key, rowId_);
        auto found = std::dynamic_pointer_cast<detail::HeldValue<T>>(held);
        std::optional<T> kept;
        if (found) {
            entry_ = std::move(found);
            entry_->follow(value, this);
        } else {
            // An edit kept from an earlier run is the field's value: shown, and typed over.
            if (held && field_.fromKept)
                if (const auto form = held->keptForm())
                    if (auto from = field_.fromKept(*form, value); from && held->handOver())
                        kept = std::move(from);
            entry_ = std::make_shared<detail::HeldValue<T>>(
                holder_.data(), field_.key, rowId_, name_, field_, std::move(value), timers_);
            holder_->add(field_.key, rowId_, entry_);
        }
        entry_->shownBy.push_back(this);
        entry_->handles = int(entry_->shownBy.size());
        if (kept) {
            entry_->edit(std::move(*kept), this);
            entry_->writeNow();
        }
    }
    void detach()
    {
        if (!entry_)
            return;
        if (entry_->sequence.pending())
            entry_->writeNow();
        std::erase(entry_->shownBy, this);
        entry_->handles = int(entry_->shownBy.size());
        const auto entry = std::exchange(entry_, nullptr);
        if (holder_)
            holder_->release(field_.key, entry->rowId());
    }

    Task<void> writeNext()
    {
        if (!entry_)
            return nothing();
        return entry_->writeNext();
    }
    static Task<void> nothing() { co_return; }
    Task<void> writeTold()
    {
        if (!entry_)
            return nothing();
        return entry_->writeTold();
    }

    // The shared value changed under this page.
    void changedElsewhere()
    {
        if (unsavedChanged_)
            unsavedChanged_();
    }
    void tellUnsaved(bool was)
    {
        if (was != unsaved() && unsavedChanged_)
            unsavedChanged_();
    }

    QPointer<HeldEdits> holder_;
    QString name_;
    HeldField<T> field_;
    OneShotTimerFactory timers_;
    QString rowId_;
    std::shared_ptr<detail::HeldValue<T>> entry_;
    // Before the first load.
    SaveSequence<T> local_;
    // The value this page last showed.
    T seen_{};
    std::function<void()> unsavedChanged_;
    std::unique_ptr<Debouncer> debouncer_;
};

template <typename T>
void detail::HeldValue<T>::tell(SavedField<T>* except)
{
    const auto shownBy = this->shownBy;
    for (SavedField<T>* field : shownBy)
        if (field != except && std::find(this->shownBy.begin(), this->shownBy.end(), field) != this->shownBy.end())
            field->changedElsewhere();
}

} // namespace corvanta
