#pragma once

#include "core/loaded_value.h"
#include "core/task.h"
#include "data/repos/row_edit.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvanta {

// One field of a wizard page that saves to a row the sync may change under it. It holds what
// the field shows (in the form the row stores it) and, through LoadedValue, what it loaded or
// last saved. A newer row value reaches the field only while the field holds no unsaved edit
// and none of its saves is on its way: a row read before such a save landed would otherwise
// take the user's words off the screen. The save's own write brings the row again once it has
// landed.
template <typename T>
class FollowedField {
public:
    // A save on its way: the value it is written over, and the field it belongs to.
    struct Save {
        T base;
        int generation = 0;
    };

    // Another row (another post): the field shows its value and forgets saves of the last one.
    void load(T value)
    {
        ++generation_;
        saving_ = 0;
        loaded_.load(value);
        shown_ = std::move(value);
    }
    const T& shown() const { return shown_; }
    const T& base() const { return loaded_.base(); }
    bool edited() const { return loaded_.edited(shown_); }
    void edit(T value) { shown_ = std::move(value); }

    // The row now holds `row`: the value to show instead, when the field follows it.
    std::optional<T> follow(const T& row)
    {
        if (saving_ > 0 || !loaded_.follow(shown_, row))
            return std::nullopt;
        shown_ = row;
        return shown_;
    }

    // A save of `value` starts; hand `base` of the answer to the repository.
    Save startSave(T value)
    {
        Save save{loaded_.base(), generation_};
        loaded_.saved(std::move(value));
        ++saving_;
        return save;
    }
    // The save ended (`stored`: it reached the row). A failed one leaves its value an unsaved
    // edit again.
    void endSave(const Save& save, bool stored)
    {
        if (save.generation != generation_)
            return;
        --saving_;
        if (!stored)
            loaded_.load(save.base);
    }

private:
    LoadedValue<T> loaded_;
    T shown_{};
    int saving_ = 0;
    int generation_ = 0;
};

// Saves one edit of row `id` through the repository's saveEdit (only what changed, over `base`).
// When the row had taken another device's value meanwhile, `tell` shows the one message about
// the version kept in Sync conflicts, also after the page has gone. `ended` runs last, with
// whether the edit was stored (it checks itself whether its page still exists).
template <typename Repo, typename Companion>
Task<void> saveFieldEdit(std::shared_ptr<Repo> repository, QString id, Companion base, Companion edit,
    std::function<void(const QString&)> tell, std::function<void(bool stored)> ended)
{
    repo::EditOutcome outcome;
    try {
        auto write = repository->saveEdit(id, base, edit);
        outcome = co_await write;
    } catch (...) {
        if (ended)
            ended(false);
        throw;
    }
    if (outcome.conflict && tell)
        tell(repo::kEditConflictMessage);
    if (ended)
        ended(true);
}

} // namespace corvanta
