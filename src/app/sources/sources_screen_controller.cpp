/*
 * Drives the sources list from one live page query and runs the add, assign and delete dialogs.
 * Search text, type filter and limit are turned into a key by query(), and follow() swaps the
 * subscription whenever that key changes; deliveries land in page_ and are announced through
 * changed(). The three dialog coroutines ask through deps_, write through the repository and
 * report the outcome, without touching page_ themselves. Since the controller can be destroyed
 * while one of them waits, they check a QPointer after each wait before using members again.
 */
#include "sources/sources_screen_controller.h"
#include "core/transient_message_host.h"

#include "core/exception.h"
#include "core/text.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "logging/user_error_log.h"

#include <QPointer>

namespace corvanta {

namespace {

// Counted in QString units (UTF-16), not in visible characters.
constexpr int kSubtitleLimit = 80;

// Text made only of white space counts as missing, which lets the title and subtitle fall through
// to their next candidate.
std::optional<QString> rowTextTrimmed(const std::optional<QString>& s)
{
    if (!s)
        return std::nullopt;
    const QString t = s->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Takes what the stream holds at this moment and does not wait; without a value the dialogs get an
// empty list.
template <typename T>
std::vector<T> currentList(ProviderContainer& ref, const StreamProvider<std::vector<T>>& entry)
{
    return ref.read(entry).valueOr({});
}

} // namespace

SourcesScreenController::SourcesScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    follow();
}

const std::vector<SourcesScreenController::TypeOption>& SourcesScreenController::typeOptions()
{
    // Built once on the first call, so the returned reference stays valid. The key "all" is the
    // one query() treats as no filter.
    static const std::vector<TypeOption> options{
        {QStringLiteral("all"), QStringLiteral("All")},
        {QStringLiteral("note"), QStringLiteral("Notes")},
        {QStringLiteral("link"), QStringLiteral("Links")},
        {QStringLiteral("image"), QStringLiteral("Images")},
    };
    return options;
}

// The first candidate that is not blank wins. A note with a blank title, no extracted title and no
// address reads "Untitled · note".
QString SourcesScreenController::sourceTitle(const SourceItem& item)
{
    if (auto t = rowTextTrimmed(item.title))
        return *t;
    if (auto t = rowTextTrimmed(item.extractedTitle))
        return *t;
    if (auto t = rowTextTrimmed(item.url))
        return *t;
    return QString::fromUtf8("Untitled · ") + item.type;
}

QString SourcesScreenController::sourceSubtitle(const SourceItem& item)
{
    QStringList parts{item.projectId ? QStringLiteral("Project") : QStringLiteral("Global")};
    std::optional<QString> second = rowTextTrimmed(item.userNote);
    if (!second)
        second = rowTextTrimmed(item.extractedSummary);
    if (second) {
        // A text of exactly 80 units stays whole; one of 81 is cut to 77 and gets the single
        // ellipsis character.
        if (second->size() > kSubtitleLimit)
            second = cutToUnits(*second, kSubtitleLimit - 3) + QChar(0x2026);
        parts.append(*second);
    }
    return parts.join(QString::fromUtf8(" · "));
}

SourceTypeFamily SourcesScreenController::typeFamily(const QString& type)
{
    // Case is ignored but surrounding spaces are not, so "URL" is a link while " url" falls to
    // other.
    const QString key = type.toLower();
    if (key == QLatin1String("note") || key == QLatin1String("text"))
        return SourceTypeFamily::note;
    if (key == QLatin1String("link") || key == QLatin1String("url"))
        return SourceTypeFamily::link;
    if (key == QLatin1String("image") || key == QLatin1String("photo"))
        return SourceTypeFamily::image;
    if (key == QLatin1String("transcript"))
        return SourceTypeFamily::transcript;
    if (key == QLatin1String("highlight"))
        return SourceTypeFamily::highlight;
    return SourceTypeFamily::other;
}

SourceTypeFamilyColors SourcesScreenController::familyColors(SourceTypeFamily family)
{
    switch (family) {
    case SourceTypeFamily::note:
        return {QColor(0x1E3A8A), QColor(0x93C5FD)};
    case SourceTypeFamily::link:
        return {QColor(0x065F46), QColor(0x6EE7B7)};
    case SourceTypeFamily::image:
        return {QColor(0x92400E), QColor(0xFCD34D)};
    case SourceTypeFamily::transcript:
        return {QColor(0x581C87), QColor(0xD8B4FE)};
    case SourceTypeFamily::highlight:
        return {QColor(0x7F1D1D), QColor(0xFCA5A5)};
    case SourceTypeFamily::other:
        // Leaves the switch for the neutral pair below. Without a default label, compilers that
        // check enum switches can point out a new family that has no colours.
        break;
    }
    return {QColor(0x1F2130), QColor(0xB7BCC9)};
}

SourceItemsPageQuery SourcesScreenController::query() const
{
    // Unset fields mean no restriction. The search is trimmed here, so "cat" and "cat " make the
    // same key and share one subscription.
    SourceItemsPageQuery q;
    if (typeFilter_ != QLatin1String("all"))
        q.type = typeFilter_;
    const QString search = searchText_.trimmed();
    if (!search.isEmpty())
        q.search = search;
    q.limit = limit_;
    return q;
}

SourcesScreenController::ListState SourcesScreenController::listState() const
{
    // The error is tested first, so it is shown even if page_ carries a value as well.
    if (page_.hasError())
        return ListState::error;
    const SourceItemsPage* data = page_.valueOrNull();
    if (!data)
        return ListState::loading;
    return data->items.empty() ? ListState::empty : ListState::data;
}

QString SourcesScreenController::emptyMessage() const
{
    if (!searchText_.trimmed().isEmpty())
        return QStringLiteral("No sources match \"%1\".").arg(searchText_);
    return QStringLiteral("No sources yet.\nTap \"Add source\" to capture material.");
}

bool SourcesScreenController::canLoadMore() const
{
    // While a new key loads this still speaks of the earlier page, because page_ is kept until the
    // delivery.
    const SourceItemsPage* data = page_.valueOrNull();
    return data && data->hasMore;
}

void SourcesScreenController::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    follow();
}

void SourcesScreenController::selectType(const QString& key)
{
    typeFilter_ = key;
    // Another filter starts again at one page, dropping what loadMore() added.
    limit_ = kPageSize;
    follow();
}

void SourcesScreenController::loadMore()
{
    // The list grows by asking for a longer page from the start, 50 and then 100 items, and not by
    // appending a second slice.
    limit_ += kPageSize;
    follow();
}

void SourcesScreenController::retry()
{
    // follow() would stop at the unchanged key, so the provider itself is invalidated and the
    // existing subscription stays in place.
    ref_.invalidate(sourceItemsPageStreamProvider(query()));
}

void SourcesScreenController::follow()
{
    const SourceItemsPageQuery next = query();
    // An equal key keeps its subscription, but changed() is still due: the raw search text may
    // differ, and emptyMessage() quotes it as typed.
    if (followed_ == next) {
        emit changed();
        return;
    }
    followed_ = next;
    QPointer<SourcesScreenController> self(this);
    // The earlier page stays on show until the new key delivers, so a longer page extends
    // the list in place instead of flashing a spinner.
    Subscription previous = std::move(sub_);
    sub_ = ref_.listen(
        sourceItemsPageStreamProvider(next),
        [self, this](const std::optional<AsyncValue<SourceItemsPage>>&, const AsyncValue<SourceItemsPage>& value) {
            // The callback belongs to the subscription, so it checks that the controller still
            // exists before touching members.
            if (!self)
                return;
            loading_ = value.isLoading() && !value.hasError();
            // Loading keeps the rows on show without copying thousands of them.
            if (!loading_ || !page_.hasValue()) {
                // With nothing to keep, a loading value is taken over too. That lets a retry after
                // a failure without rows go back to the loading state.
                page_ = value;
                ++deliveries_;
            }
            emit changed();
        },
        true);
    // Closed only after the new subscription is in place, so the switch leaves no gap without one.
    previous.close();
}

SourcesScreenController::ScopeInputs SourcesScreenController::readScopeInputs()
{
    // The values must follow the member order of ScopeInputs: projects, posts, active project,
    // active post.
    return {currentList(ref_, projectsStreamProvider), currentList(ref_, postsStreamProvider),
        ref_.read(activeProjectProvider), ref_.read(activePostProvider)};
}

Task<void> SourcesScreenController::addSource()
{
    // The dialog can outlast the page, and resuming on a destroyed controller would read freed
    // members.
    QPointer<SourcesScreenController> self(this);
    ScopeInputs in = readScopeInputs();
    auto ask = deps_.askCreate(in.activePost, in.activeProject, in.posts, in.projects);
    const std::optional<SourceFormData> form = co_await ask;
    // No form means the dialog ended without an answer; nothing is written and no message appears.
    if (!self || !form)
        co_return;
    NewSourceItem item;
    item.type = form->type;
    item.userNote = form->text;
    item.tags = form->tags;
    item.projectId = form->assignment.projectId;
    item.postId = form->assignment.postId;
    item.category = form->category;
    item.title = form->title;
    item.url = form->url;
    std::exception_ptr failure;
    try {
        auto create = ref_.read(sourceRepoProvider)->createSourceItem(std::move(item));
        co_await create;
    } catch (...) {
        failure = std::current_exception();
    }
    // Success and failure both pass this check first, because reporting either one uses deps_.
    if (!self)
        co_return;
    if (failure)
        tellFailure(deps_,
            QStringLiteral("Save failed: ") + loggedUserErrorText(failure, QStringLiteral("sources.save")));
    else
        deps_.showMessage(QStringLiteral("Source saved."));
}

// The item is taken by value, so the coroutine holds its own copy and a list that changes behind
// the dialog cannot pull it away.
Task<void> SourcesScreenController::assignScope(SourceItem source)
{
    QPointer<SourcesScreenController> self(this);
    ScopeInputs in = readScopeInputs();
    auto ask = deps_.askScope(in.activePost, in.activeProject, in.posts, in.projects, source);
    const std::optional<SourceAssignmentFormData> form = co_await ask;
    if (!self || !form)
        co_return;
    std::exception_ptr failure;
    try {
        auto assign = ref_.read(sourceRepoProvider)
                          ->assignScope(source.id, form->category, form->assignment.postId, form->assignment.projectId);
        co_await assign;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        tellFailure(deps_,
            QStringLiteral("Assign failed: ") + loggedUserErrorText(failure, QStringLiteral("sources.assign")));
    else
        deps_.showMessage(QStringLiteral("Scope updated."));
}

Task<void> SourcesScreenController::confirmDelete(SourceItem source)
{
    QPointer<SourcesScreenController> self(this);
    // The prompt names the item through sourceTitle(), so it quotes the same fallback title for an
    // item without one of its own.
    auto ask = deps_.confirm(QStringLiteral("Delete source?"),
        QStringLiteral("Delete \"%1\"? This cannot be undone.").arg(sourceTitle(source)));
    const bool confirmed = co_await ask;
    if (!self || !confirmed)
        co_return;
    std::exception_ptr failure;
    try {
        auto drop = ref_.read(sourceRepoProvider)->deleteSourceItemById(source.id);
        co_await drop;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        tellFailure(deps_,
            QStringLiteral("Delete failed: ") + loggedUserErrorText(failure, QStringLiteral("sources.delete")));
    else
        deps_.showMessage(QStringLiteral("Source deleted."));
}

} // namespace corvanta
