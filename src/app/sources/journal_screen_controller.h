#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "sources/journal_thought_entry.h"

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

class JournalContextService;
struct JournalListing;

// The rules of the journal page without its widgets. The list and the sync switch come from
// the live journal entry; every change goes through the journal store, whose announcement
// brings the new listing, so the page always shows what the store kept.
class JournalScreenController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<void(const QString& text)> showMessage;
        // The thought editor: title and initial text; the trimmed text, or nothing when closed.
        std::function<Task<std::optional<QString>>(QString title, QString initial)> editText;
        // A destructive confirmation: title, body, confirm label; true to go on.
        std::function<Task<bool>(QString title, QString body, QString confirmLabel)> confirm;
    };

    JournalScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    const std::optional<std::vector<JournalThoughtEntry>>& thoughts() const { return thoughts_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    bool isSyncEnabled() const { return syncEnabled_; }
    // "Clear all" is offered only with thoughts to clear.
    bool canClear() const { return thoughts_ && !thoughts_->empty(); }

    // Reads the journal again (the error's "Retry"); ends once the new listing is shown.
    Task<void> reload();
    Task<void> add();
    Task<void> edit(JournalThoughtEntry entry);
    Task<void> remove(JournalThoughtEntry entry);
    Task<void> toggleSync();
    Task<void> clearAll();

signals:
    void changed();

private:
    void onListing(const AsyncValue<JournalListing>& value);
    Task<void> settled();
    std::shared_ptr<JournalContextService> journal() const;

    ProviderContainer& ref_;
    Deps deps_;
    std::optional<std::vector<JournalThoughtEntry>> thoughts_;
    std::optional<QString> error_;
    bool loading_ = true;
    bool syncEnabled_ = false;
    Subscription subscription_;
};

} // namespace corvanta
