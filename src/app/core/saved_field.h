#pragma once

#include "core/debouncer.h"
#include "core/quit_coordinator.h"
#include "core/task.h"

#include <QString>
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
        if (!edited())
            return std::nullopt;
        if (saving_) {
            again_ = true;
            return std::nullopt;
        }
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

// A field of a page saved through a SaveSequence: typing is saved `delayMs` after the last
// edit, a pick at once. The write goes to the row the field was loaded from; loading another
// row writes a pending edit of the last one there first. A failed save keeps its value, the
// page shows that it is not saved (onUnsavedChanged), and it is written again after a while,
// with the next edit, when the watched page hides or closes, and at the latest at quit (the
// quit waits for every write started here). Writes go on after this object has gone.
template <typename T>
class SavedField {
public:
    using Save = typename SaveSequence<T>::Save;
    // Writes `save.value` over `save.base` to row `rowId`; throws when the value was not
    // stored. It copies what it keeps: the arguments live only for the call. It may run after
    // the page has gone (an edit left behind a save on its way), so it holds nothing of the page.
    using Write = std::function<Task<void>(const QString& rowId, const Save& save)>;

    static constexpr int kRetryDelayMs = 3000;

    SavedField(QString name, int delayMs, Write write, OneShotTimerFactory timers = {})
        : name_(std::move(name)), write_(std::move(write)), link_(std::make_shared<Link>(Link{this})),
          debouncer_(std::make_unique<Debouncer>(name_, delayMs, [this] { return writeNext(); }, std::move(timers)))
    {}
    ~SavedField()
    {
        flush();
        sequence_.leave();
        link_->field = nullptr;
    }
    SavedField(const SavedField&) = delete;
    SavedField& operator=(const SavedField&) = delete;

    // Row `rowId` holds `value`; an edit of another row is written to that row first.
    void load(const QString& rowId, T value)
    {
        if (rowId != rowId_ && !rowId_.isEmpty() && sequence_.edited()) {
            const Save away{sequence_.base(), sequence_.shown(), -1};
            runTrackedWrite(name_, run(link_, write_, rowId_, away));
        }
        debouncer_->cancel();
        const bool wasUnsaved = sequence_.unsaved();
        rowId_ = rowId;
        sequence_.load(std::move(value));
        tellUnsaved(wasUnsaved);
    }
    const QString& rowId() const { return rowId_; }
    const T& shown() const { return sequence_.shown(); }
    const T& base() const { return sequence_.base(); }
    bool edited() const { return sequence_.edited(); }
    bool unsaved() const { return sequence_.unsaved(); }
    // An edit that no save has stored yet (waiting, on its way or failed).
    bool pending() const { return sequence_.edited(); }

    // The user's edit; see SaveSequence::edit. The caller asks for its save.
    std::optional<T> edit(T value)
    {
        const bool wasUnsaved = sequence_.unsaved();
        auto shown = sequence_.edit(std::move(value));
        if (!sequence_.edited() && !sequence_.saving())
            debouncer_->cancel();
        tellUnsaved(wasUnsaved);
        return shown;
    }
    std::optional<T> follow(const T& row) { return sequence_.follow(row); }

    // Saves the edit once `delayMs` have passed without another call.
    void saveLater() { debouncer_->schedule(); }
    // Saves the edit now (right after a save on its way).
    void saveNow()
    {
        debouncer_->cancel();
        runTrackedWrite(name_, writeNext());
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
        if (sequence_.edited())
            saveNow();
    }
    // Drops a waiting save (the edit stays shown until the next load).
    void cancel() { debouncer_->cancel(); }
    bool saveWaiting() const { return debouncer_->isPending(); }
    void flushWhenHidden(QObject* page) { debouncer_->flushWhenHidden(page); }
    // Runs when unsaved() changes.
    void onUnsavedChanged(std::function<void()> tell) { unsavedChanged_ = std::move(tell); }

private:
    struct Link {
        SavedField* field;
    };

    Task<void> writeNext()
    {
        if (rowId_.isEmpty())
            return nothing();
        const auto save = sequence_.startSave();
        if (!save)
            return nothing();
        return run(link_, write_, rowId_, *save);
    }
    static Task<void> nothing() { co_return; }

    static Task<void> run(std::shared_ptr<Link> link, Write write, QString rowId, Save save)
    {
        std::exception_ptr error;
        try {
            auto written = write(rowId, save);
            co_await written;
        } catch (...) {
            error = std::current_exception();
        }
        if (link->field && save.generation >= 0) {
            link->field->ended(save, !error);
        } else if (const auto next = SaveSequence<T>::leftAfter(save, !error)) {
            auto written = run(link, write, rowId, *next);
            co_await written;
        }
        if (error)
            std::rethrow_exception(error);
    }

    void ended(const Save& save, bool stored)
    {
        const bool wasUnsaved = sequence_.unsaved();
        const bool again = sequence_.endSave(save, stored);
        if (save.generation == sequence_.generation()) {
            if (stored) {
                quitRetries_ = 0;
                if (again)
                    saveNow();
            } else if (sequence_.edited() && retryAllowed()) {
                debouncer_->schedule(kRetryDelayMs);
            }
        }
        tellUnsaved(wasUnsaved);
    }

    // While the application quits, a failed value is tried once more, not for as long as
    // the quit waits.
    bool retryAllowed()
    {
        if (!QuitCoordinator::instance().isQuitting())
            return true;
        return ++quitRetries_ <= 1;
    }

    void tellUnsaved(bool was)
    {
        if (was != sequence_.unsaved() && unsavedChanged_)
            unsavedChanged_();
    }

    QString name_;
    Write write_;
    std::shared_ptr<Link> link_;
    QString rowId_;
    SaveSequence<T> sequence_;
    int quitRetries_ = 0;
    std::function<void()> unsavedChanged_;
    std::unique_ptr<Debouncer> debouncer_;
};

} // namespace corvanta
