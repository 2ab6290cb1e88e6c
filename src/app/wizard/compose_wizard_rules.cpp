/*
 * Pure helpers that turn a step number, a remembered preference, the title field and stored rows
 * into the labels, button states and texts the guided page shows. They keep no state between
 * calls, so callers can run them again on each change. Only wizardFailureText reaches further,
 * since it also writes to the error log.
 */
#include "wizard/compose_wizard_rules.h"

#include "core/exception.h"
#include "core/text.h"
#include "logging/user_error_log.h"

namespace corvanta {

QString composeStepLabel(int step)
{
    // Indexed by ComposeStep, so the order here must match the enum.
    static const QString labels[kComposeStepCount] = {QStringLiteral("Topic"), QStringLiteral("Source"),
        QStringLiteral("Style"), QStringLiteral("Cover"), QStringLiteral("Publish")};
    return step >= 0 && step < kComposeStepCount ? labels[step] : QString();
}

QString v2LastStepPrefKey(const QString& postId)
{
    return QStringLiteral("compose.v2.last_step.") + postId;
}

std::optional<int> restorableStep(std::optional<std::int64_t> stored)
{
    // The range is checked on the 64-bit value before narrowing: 4 passes as Publish, 5 and -1
    // give nothing, and a huge number cannot wrap round into a valid step.
    if (!stored || *stored < 0 || *stored >= kComposeStepCount)
        return std::nullopt;
    return int(*stored);
}

QString composeHeaderTitle(const QString& fieldText, const std::optional<Post>& post)
{
    const QString typed = trimText(fieldText);
    if (!typed.isEmpty())
        return typed;
    if (post) {
        const QString stored = trimText(post->title);
        if (!stored.isEmpty())
            return stored;
    }
    return QStringLiteral("New post");
}

QString composeStepCaption(int step)
{
    return QStringLiteral("Step %1 of %2 · %3").arg(step + 1).arg(kComposeStepCount).arg(composeStepLabel(step));
}

QString currentPublishTitle(const QString& fieldText, const std::optional<Post>& post)
{
    const QString typed = trimText(fieldText);
    if (!typed.isEmpty())
        return typed;
    return post ? trimText(post->title) : QString();
}

BottomActions bottomActionsFor(int step, bool hasVersions)
{
    BottomActions a;
    a.tune = step >= stepStyle;
    a.mainLabel = QStringLiteral("Next");
    // Publish is the last step, so "Next" gives way to a disabled "Generate versions", which
    // disappears once versions exist.
    if (step == stepPublish) {
        a.mainShown = !hasVersions;
        a.mainEnabled = false;
        a.mainLabel = QStringLiteral("Generate versions");
    }
    return a;
}

bool activePostCanArrive(const std::optional<Post>& stored, const std::optional<QString>& chosenProjectId,
    const std::optional<QString>& shownProjectId)
{
    if (!stored)
        return false;
    // A missing or blank project id counts as no project. An unset chosen or shown project equals
    // no string, so it never matches by accident.
    const QString project = stored->projectId.value_or(QString());
    return trimText(project).isEmpty() || project == chosenProjectId || project == shownProjectId;
}

std::optional<Draft> draftOfPost(const std::vector<Draft>& drafts, const QString& postId)
{
    for (const Draft& d : drafts)
        if (d.postId == postId)
            return d;
    return std::nullopt;
}

bool hasVersionText(const std::vector<Variant>& variants)
{
    for (const Variant& v : variants)
        if (!trimText(v.body).isEmpty())
            return true;
    return false;
}

QString tuneSheetTitle(int step)
{
    return QStringLiteral("Tune ▸ ") + composeStepLabel(step);
}

QString tuneSheetSubtitle(int step)
{
    if (step == stepCover)
        return QStringLiteral("Image generation defaults applied to every Generate / Revise tap.");
    return QStringLiteral("Settings for power users — defaults work for most posts.");
}

QString wizardFailureText(std::exception_ptr error, const QString& source)
{
    // An exception_ptr cannot be inspected directly, so it is rethrown to choose by type. The
    // pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const StateError&) {
        return loggedUserErrorText(error, source);
    } catch (const ArgumentError&) {
        return loggedUserErrorText(error, source);
    } catch (const FormatException&) {
        return loggedUserErrorText(error, source);
    } catch (...) {
        return loggedUserErrorMessage(error, source);
    }
}

} // namespace corvanta
