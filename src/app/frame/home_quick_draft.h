#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QString>
#include <functional>
#include <optional>

namespace corvanta {

// What the quick-draft dialog answers: both texts trimmed.
struct QuickStartInput {
    QString title;
    QString body;
};

// The home page's one-step way from a title to a finished post: creates the post and its
// draft, generates the platform versions, tries a cover, and opens the compose page.
struct QuickDraftDeps {
    std::function<Task<std::optional<QuickStartInput>>()> askInput;
    // False once the home page has gone; the flow then stops quietly at its next step.
    std::function<bool()> pageShown;
    // Busy with a progress text, or idle (an empty text).
    std::function<void(bool busy, const QString& progress)> setProgress;
    // Its one message: why the flow stopped.
    std::function<void(const QString&)> showFailure;
    std::function<void(const QString&)> go;
    std::function<Task<std::optional<QString>>()> resolveProjectId;
};

namespace quick_draft {
inline const QString kCreatingPost = QStringLiteral("Creating post\u2026");
inline const QString kCreatingDraft = QStringLiteral("Creating draft\u2026");
inline const QString kGeneratingVersions = QStringLiteral("Generating versions\u2026");
inline const QString kGeneratingCover = QStringLiteral("Generating cover\u2026");
} // namespace quick_draft

Task<void> runHomeQuickDraft(ProviderContainer& ref, QuickDraftDeps deps);

} // namespace corvanta
