/*
 * Keeps the state behind the link preview: the constructor normalizes the item's link and takes
 * over a stored extraction if there is one, load() fetches through the injected callback, and the
 * getters turn the held preview into display text. changed() is emitted when a load starts, ends
 * or is refused for want of a link. Copying and opening report through showMessage and leave
 * error_ alone.
 */
#include "sources/source_link_preview_controller.h"

#include "core/exception.h"
#include "logging/user_error_log.h"

#include <QDateTime>
#include <QPointer>

namespace corvanta {

SourceLinkPreviewController::SourceLinkPreviewController(SourceItem item, Deps deps, QObject* parent)
    : QObject(parent), item_(std::move(item)), deps_(std::move(deps))
{
    // Uses item_, because the parameter was moved from in the initializer list.
    url_ = SourceLinkContentService::normalizePreviewableSourceUrl(item_);
    preview_ = SourceLinkContentService::cachedSnapshotFor(item_);
}

QString SourceLinkPreviewController::timestampLabel(Instant instant)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(instant.micros() / 1000).toLocalTime();
    return local.toString(QStringLiteral("MM/dd HH:mm"));
}

QString SourceLinkPreviewController::title() const
{
    if (preview_)
        return preview_->title;
    if (item_.title && !item_.title->isEmpty())
        return *item_.title;
    return QStringLiteral("Link preview");
}

std::optional<QString> SourceLinkPreviewController::stampChip() const
{
    if (!preview_)
        return std::nullopt;
    return (preview_->fromCache ? QStringLiteral("cached ") : QStringLiteral("fetched ")) +
        timestampLabel(preview_->fetchedAt);
}

bool SourceLinkPreviewController::hasTexts() const
{
    return preview_ && (!preview_->summary.trimmed().isEmpty() || !preview_->content.trimmed().isEmpty());
}

QString SourceLinkPreviewController::summaryText() const
{
    const QString s = preview_ ? preview_->summary.trimmed() : QString();
    // Trimming only decides whether there is a summary; a non-blank one is returned as stored,
    // outer whitespace included.
    return s.isEmpty() ? QStringLiteral("No summary extracted.") : preview_->summary;
}

QString SourceLinkPreviewController::contentText() const
{
    const QString c = preview_ ? preview_->content.trimmed() : QString();
    return c.isEmpty() ? QStringLiteral("No full content extracted.") : preview_->content;
}

bool SourceLinkPreviewController::canCopySummary() const
{
    return preview_ && !preview_->summary.trimmed().isEmpty();
}

Task<void> SourceLinkPreviewController::load(bool forceRefresh)
{
    if (!url_) {
        error_ = QStringLiteral("Only http/https links can be previewed inline.");
        emit changed();
        co_return;
    }
    // A call during a running load returns at once, even a forced one; it is dropped, not queued.
    if (loading_)
        co_return;
    loading_ = true;
    // A plain load leaves the old error on show until the outcome is known.
    if (forceRefresh)
        error_.reset();
    emit changed();
    // The controller may be destroyed while the coroutine is suspended, so self must be tested
    // after co_await before any member is touched.
    QPointer<SourceLinkPreviewController> self(this);
    std::optional<SourceLinkContentSnapshot> result;
    // Carried out of the handler so that one test of self covers both success and failure.
    std::exception_ptr failure;
    try {
        auto run = deps_.load(item_, forceRefresh);
        result = co_await run;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    loading_ = false;
    if (failure) {
        error_ =
            loggedUserErrorText(failure, QStringLiteral("sources.link_preview"), QStringLiteral("the link's site"));
    } else {
        preview_ = result;
        error_.reset();
    }
    emit changed();
}

void SourceLinkPreviewController::copySummary()
{
    if (!canCopySummary())
        return;
    deps_.copyText(preview_->summary.trimmed());
    deps_.showMessage(QStringLiteral("Summary copied"), MessageTone::done);
}

void SourceLinkPreviewController::openOriginal()
{
    if (!url_)
        return;
    if (!deps_.openUrl(*url_))
        deps_.showMessage(QStringLiteral("Unable to open URL"), MessageTone::failure);
}

} // namespace corvanta
