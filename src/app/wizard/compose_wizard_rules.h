#pragma once

#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/variants_table.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace corvanta {

// The guided compose page's steps, in order (labels and icons: composeFlowSteps()).
enum ComposeStep : int { stepTopic = 0, stepSource = 1, stepStyle = 2, stepCover = 3, stepPublish = 4 };
inline constexpr int kComposeStepCount = 5;

QString composeStepLabel(int step);

// The preference that remembers the step last moved to for a post.
QString v2LastStepPrefKey(const QString& postId);
// The remembered step, when one is stored and names a step; anything else changes nothing.
std::optional<int> restorableStep(std::optional<std::int64_t> stored);

// The field's text when it holds more than spaces, else the post's title, else "New post".
QString composeHeaderTitle(const QString& fieldText, const std::optional<Post>& post);
// "Step 3 of 5 · Style".
QString composeStepCaption(int step);
// The field's text, else the post's title (both trimmed), else empty.
QString currentPublishTitle(const QString& fieldText, const std::optional<Post>& post);

// What the bottom bar offers on a step.
struct BottomActions {
    bool tune = false;
    bool mainShown = true;
    bool mainEnabled = true;
    QString mainLabel;

    bool operator==(const BottomActions&) const = default;
};
BottomActions bottomActionsFor(int step, bool hasVersions);

// Whether the scope can still bring the chosen post, given its stored row: it brings a post of
// no project by its id and otherwise only the active project's posts, so a post that is gone
// or sits in another project never arrives, and waiting for it would never end.
bool activePostCanArrive(const std::optional<Post>& stored, const std::optional<QString>& chosenProjectId,
    const std::optional<QString>& shownProjectId);

// The post's draft among the recent drafts (newest first): the first of the post.
std::optional<Draft> draftOfPost(const std::vector<Draft>& drafts, const QString& postId);
// True when a variant carries text beyond spaces.
bool hasVersionText(const std::vector<Variant>& variants);

// The tune sheet's title and subtitle for a step.
QString tuneSheetTitle(int step);
QString tuneSheetSubtitle(int step);

// A failure as the page shows it: a service failure's own text ("Cover generate failed: 429
// (quota)"), an internal one with its kind ("Bad state: ..."), a network or database failure in
// plain words. A detail the words hide goes to the log under `source`.
QString wizardFailureText(std::exception_ptr error, const QString& source);

} // namespace corvanta
