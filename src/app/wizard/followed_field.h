#pragma once

#include "core/task.h"
#include "data/repos/row_edit.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvanta {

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
