#include "publishing/history_screen_controller.h"

#include "core/text.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "publishing/publish_log_rules.h"

#include <QPointer>
#include <QUrl>

namespace corvanta {

namespace {

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

HistoryScreenController::HistoryScreenController(ProviderContainer& ref, PublishLogPageDeps deps,
    const HistoryRouteArgs& args, std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps)), clock_(std::move(clock))
{
    const auto lowered = [](const std::optional<QString>& v) {
        return nonEmpty(trimText(v.value_or(QString())).toLower());
    };
    filters_.variantId = nonEmpty(trimText(args.variantId.value_or(QString())));
    pendingPostId_ = nonEmpty(trimText(args.postId.value_or(QString())));
    if (pendingPostId_)
        filters_.includeAllPosts = false;
    if (auto v = lowered(args.platform))
        filters_.platform = *v;
    if (auto v = lowered(args.status))
        filters_.status = *v;
    if (auto v = lowered(args.mode))
        filters_.mode = *v;
    filters_.window = parseHistoryWindow(args.window);

    QPointer<HistoryScreenController> self(this);
    // The listeners below fire at once with the current values; derive once after all four.
    constructing_ = true;
    logsSub_ = ref.listen(publishLogsStreamProvider, [self](auto, const AsyncValue<std::vector<PublishLog>>& v) {
        if (self) {
            self->logs_ = v;
            if (const auto* logs = v.valueOrNull())
                self->texts_.trim(logs->size());
            self->recompute();
        }
    });
    postsSub_ = ref.listen(postsStreamProvider, [self](auto, const AsyncValue<std::vector<Post>>& v) {
        if (self) {
            self->posts_ = v;
            self->postsById_ = postsById(v.valueOr({}));
            self->texts_.clearAll();
            self->recompute();
        }
    });
    variantsSub_ = ref.listen(allVariantsStreamProvider, [self](auto, const AsyncValue<std::vector<Variant>>& v) {
        if (self) {
            self->variants_ = v;
            self->variantsById_ = variantsById(v.valueOr({}));
            self->texts_.clearAll();
            self->recompute();
        }
    });
    activeSub_ = ref.listen(activePostProvider, [self](auto, const std::optional<Post>& post) {
        if (self) {
            self->activePost_ = post;
            self->recompute();
        }
    });
    constructing_ = false;
    recompute();
}

bool HistoryScreenController::isLoading() const
{
    return !errorText() && (!logs_.hasValue() || !posts_.hasValue() || !variants_.hasValue());
}

std::optional<QString> HistoryScreenController::errorText() const
{
    if (logs_.hasError())
        return QStringLiteral("Failed loading history: ") + logs_.errorText();
    if (posts_.hasError())
        return QStringLiteral("Failed loading posts: ") + posts_.errorText();
    if (variants_.hasError())
        return QStringLiteral("Failed loading variants: ") + variants_.errorText();
    return std::nullopt;
}

void HistoryScreenController::recompute()
{
    if (constructing_)
        return;
    const auto* logs = logs_.valueOrNull();
    if (logs && posts_.hasValue() && variants_.hasValue()) {
        const auto activeId = activePost_ ? std::optional<QString>(activePost_->id) : std::nullopt;
        view_ = buildHistoryView(*logs, postsById_, variantsById_, activeId, filters_, clock_->now(), &texts_);
        sections_ = buildDateSections(view_.filtered, postsById_, variantsById_, &texts_);
    } else {
        view_ = {};
        sections_.clear();
    }
    emit changed();
}

std::vector<HistoryPostMenuItem> HistoryScreenController::menuItems() const
{
    return buildHistoryPostMenuItems(logs_.valueOr({}), posts_.valueOr({}));
}

QString HistoryScreenController::switchSubtitle() const
{
    if (filters_.includeAllPosts)
        return QStringLiteral("Date/topic grouping across every post");
    return QStringLiteral("Only selected post (%1)").arg(activePost_ ? activePost_->title : QStringLiteral("none"));
}

QString HistoryScreenController::emptyMessage() const
{
    const auto* logs = logs_.valueOrNull();
    if (!logs || logs->empty())
        return QStringLiteral("No publish logs yet.");
    if (view_.scoped.empty())
        return QStringLiteral("No history for the selected post.");
    if (view_.filtered.empty())
        return QStringLiteral("No logs match filters.");
    return {};
}

void HistoryScreenController::setSearchText(const QString& text)
{
    const QString query = trimText(text);
    if (query == filters_.query)
        return;
    filters_.query = query;
    recompute();
}

void HistoryScreenController::setVersionText(const QString& text)
{
    const auto next = nonEmpty(trimText(text));
    if (next == filters_.variantId)
        return;
    filters_.variantId = next;
    recompute();
}

void HistoryScreenController::setWindow(HistoryWindow window)
{
    if (window == filters_.window)
        return;
    filters_.window = window;
    recompute();
}

void HistoryScreenController::setPlatform(const QString& value)
{
    filters_.platform = value;
    recompute();
}

void HistoryScreenController::setStatus(const QString& value)
{
    filters_.status = value;
    recompute();
}

void HistoryScreenController::setMode(const QString& value)
{
    filters_.mode = value;
    recompute();
}

void HistoryScreenController::setIncludeAllPosts(bool on)
{
    filters_.includeAllPosts = on;
    recompute();
}

void HistoryScreenController::selectPost(const HistoryPostMenuItem& item)
{
    filters_.includeAllPosts = false;
    const QString projectId = trimText(item.post.projectId.value_or(QString()));
    if (!projectId.isEmpty())
        setActivePostSelection(ref_, item.post.id, projectId);
    else
        ref_.set(activePostIdProvider, std::optional<QString>(item.post.id));
    recompute();
}

void HistoryScreenController::selectAllPosts()
{
    setIncludeAllPosts(true);
}

void HistoryScreenController::applyRoutePostId()
{
    if (pendingPostId_)
        ref_.set(activePostIdProvider, pendingPostId_);
    pendingPostId_.reset();
}

void HistoryScreenController::exportCsv()
{
    const auto* logs = logs_.valueOrNull();
    if (!logs || logs_.hasError() || logs->empty() || !posts_.hasValue() || posts_.hasError() ||
        !variants_.hasValue() || variants_.hasError()) {
        deps_.showMessage(QStringLiteral("No logs to export"));
        return;
    }
    const auto activeId = activePost_ ? std::optional<QString>(activePost_->id) : std::nullopt;
    const HistoryView view =
        buildHistoryView(*logs, postsById_, variantsById_, activeId, filters_, clock_->now(), &texts_);
    if (view.scoped.empty()) {
        deps_.showMessage(filters_.includeAllPosts ? QStringLiteral("No logs to export")
                                                   : QStringLiteral("No logs for the selected post"));
        return;
    }
    if (view.filtered.empty()) {
        deps_.showMessage(QStringLiteral("No filtered logs to export"));
        return;
    }
    deps_.copyText(publishLogCsv(view.filtered));
    deps_.showMessage(QStringLiteral("Copied %1 logs as CSV").arg(view.filtered.size()));
}

Task<void> HistoryScreenController::cloneAsDraft(PublishLog log)
{
    QPointer<HistoryScreenController> self(this);
    const PublishLogPageDeps deps = deps_;
    if (!log.variantId || log.variantId->isEmpty()) {
        deps.showMessage(QStringLiteral("No saved version linked to this entry"));
        co_return;
    }
    auto variants = ref_.read(variantRepoProvider);
    auto postRepo = ref_.read(postRepoProvider);
    auto drafts = ref_.read(draftRepoProvider);
    const std::optional<QString> activeId = activePost_ ? std::optional<QString>(activePost_->id) : std::nullopt;
    // Database errors propagate to the error boundary; the page keeps what it shows.
    const auto variant = co_await variants->getVariantById(*log.variantId);
    if (!variant) {
        if (self && deps.shown())
            deps.showMessage(QStringLiteral("Saved version not found"));
        co_return;
    }
    const std::optional<QString> postId = log.postId ? log.postId : activeId;
    std::optional<Post> post;
    if (postId)
        post = co_await postRepo->getPostById(*postId);
    const QString contentType = post ? post->contentType : QStringLiteral("general_post");
    DraftFromVariant values;
    values.postId = postId;
    values.contentType = contentType;
    values.intent = intentForContentType(contentType);
    values.audience = post ? post->audience : std::nullopt;
    const QString draftId = co_await drafts->createDraftFromVariant(*variant, values);
    if (!self || !deps.shown())
        co_return;
    deps.showMessage(QStringLiteral("Draft created"));
    deps.go(QStringLiteral("/compose?draftId=") + QString::fromLatin1(QUrl::toPercentEncoding(draftId)));
}

void HistoryScreenController::openExternalUrl(const QString& url)
{
    openLogUrl(deps_, trimText(url));
}

void HistoryScreenController::copyUrl(const QString& url)
{
    deps_.copyText(trimText(url));
    deps_.showMessage(QStringLiteral("URL copied"));
}

Task<void> HistoryScreenController::deleteLog(PublishLog log)
{
    QPointer<HistoryScreenController> self(this);
    const PublishLogPageDeps deps = deps_;
    auto repo = ref_.read(publishLogRepoProvider);
    const bool yes = co_await deps.confirm(QStringLiteral("Delete history log?"),
        QStringLiteral("This permanently removes the history row and syncs deletion."), QStringLiteral("Delete"));
    if (!self || !yes)
        co_return;
    co_await repo->deletePublishLog(log.id);
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("History log deleted"));
}

} // namespace corvanta
