/*
 * Serves title suggestions, tag suggestions and the post's rename from one ComposeSession. A
 * refresh copies its inputs, works out a local answer, hands both to the suggestion service, and
 * after the await writes the result to the session's screen state with a signature of the inputs.
 * The signature is built again when the answer arrives, so one that no longer fits the page is
 * dropped. Renaming goes through the title field instead, which can hold a title that is not
 * stored yet. The session, or this object, can change during any await, so the coroutines check
 * for both before they go on.
 */
#include "compose/compose_titles_controller.h"

#include "compose/compose_polish_rules.h"
#include "core/exception.h"
#include "core/while_alive.h"
#include "core/transient_message_host.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "platform/clipboard.h"
#include "writing/post_suggestion_service.h"
#include "writing/post_tag_suggestions.h"
#include "writing/writing_providers.h"

#include <QPointer>

namespace corvanta {

namespace {

const QString kTitleCategory = QStringLiteral("compose_title");
const QString kTagCategory = QStringLiteral("compose_tags");

// The three values are written together by refreshTitleSuggestions and have to be read together:
// the titles mean nothing without the signature of the inputs they came from.
StoredTitleSuggestions storedTitles(const ComposeScreenState& state)
{
    return StoredTitleSuggestions{
        state.titleSuggestions, state.titleSuggestionsLlmUsed, state.titleSuggestionsSignature};
}

} // namespace

// Members are initialised in the order the class declares them, so conflictTold_ already exists
// when the title field's callback copies it. That callback holds the shared flag and the message
// host rather than this object, so a save that reports late does not reach into the controller.
ComposeTitlesController::ComposeTitlesController(ComposeSession& session, Deps deps, QObject* parent)
    : QObject(parent), session_(session), deps_(std::move(deps)), refreshingTitles_([this](bool busy) {
          // Mirrors the guard into the screen state, so the page can show the refresh without
          // knowing the guard.
          session_.editState().isRefreshingTitles = busy;
          session_.notifyChanged();
      }),
      title_(*session.ref().read(heldEditsProvider), QStringLiteral("compose title"), 0,
          heldPostTitle(session.ref().read(postRepoProvider),
              [told = conflictTold_, host = session.services().messages()](const QString& text) {
                  *told = true;
                  if (host)
                      host->show(TransientMessage{text, 4000, std::nullopt, false});
              }))
{
    // No source list is passed, so the refresh reads the recent sources of the post's scope
    // itself.
    connect(&session_, &ComposeSession::postDraftLoaded, this,
        [this] { runDetached(refreshSuggestedTags(std::nullopt, true)); });
    connect(&session_, &ComposeSession::activePostChanged, this, &ComposeTitlesController::followActivePost);
    // Typed on the guided page (or stored after a failed save): the title row shows it.
    title_.onUnsavedChanged([this] { session_.notifyChanged(); });
    // The signal only covers later changes; a post that is already active now has to be loaded by
    // hand.
    followActivePost();
}

// The same row is followed and another row is loaded. With no active post the field keeps its
// former row, which is why other methods compare title_.rowId() with the post's id before they use
// the field.
void ComposeTitlesController::followActivePost()
{
    const std::optional<Post>& post = session_.activePost();
    if (!post)
        return;
    if (title_.rowId() == post->id)
        title_.follow(post->title);
    else
        title_.load(post->id, post->title);
}

std::optional<Post> ComposeTitlesController::shownPost() const
{
    // Works on a copy, so the session's post keeps its stored title. The row check keeps a title
    // held for another post out of it.
    std::optional<Post> post = session_.activePost();
    if (post && title_.rowId() == post->id)
        post->title = title_.shown();
    return post;
}

// Storing and checking must both come through here: template, text and exclusions are read from
// the live state, so calling it again after an await tells whether the inputs still stand.
QString ComposeTitlesController::titleSignature(const Post& post, const std::vector<SourceItem>& scopedSources) const
{
    const ComposeScreenState& state = session_.state();
    return buildTitleSuggestionSignature(post, state.draftTemplateType, state.editorText,
        _selectedPolishSources(scopedSources, state.excludedPolishSourceIds));
}

// --- Titles --------------------------------------------------------------------------------

QStringList ComposeTitlesController::effectiveTitleSuggestions(
    const std::vector<SourceItem>& scopedSources, int limit) const
{
    const std::optional<Post>& post = session_.activePost();
    if (!post)
        return {};
    const ComposeScreenState& state = session_.state();
    const std::vector<SourceItem> selected = _selectedPolishSources(scopedSources, state.excludedPolishSourceIds);
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return corvanta::effectiveTitleSuggestions(
        storedTitles(state), titleSignature(*post, scopedSources), limit, *post, selected, state.draftTemplateType);
}

QString ComposeTitlesController::titleSuggestionOriginLabel(const std::vector<SourceItem>& scopedSources) const
{
    const std::optional<Post>& post = session_.activePost();
    if (!post)
        return QStringLiteral("Backup");
    return corvanta::titleSuggestionOriginLabel(storedTitles(session_.state()), titleSignature(*post, scopedSources));
}

// Takes the sources by value because the coroutine still needs them after its first suspension,
// when the caller's list may be gone.
Task<void> ComposeTitlesController::refreshTitleSuggestions(std::vector<SourceItem> scopedSources, bool silent)
{
    if (!session_.activePost())
        co_return;
    // Post, template and text are copied, since the live ones can change while the service works
    // and the signature has to describe what was asked.
    const Post post = *session_.activePost();
    const ComposeScreenState& state = session_.state();
    const std::vector<SourceItem> selected = _selectedPolishSources(scopedSources, state.excludedPolishSourceIds);
    const WizardDraftTemplateType templateType = state.draftTemplateType;
    const QString editorText = state.editorText;
    const QString signature = titleSignature(post, scopedSources);
    const QStringList local = composeTitleSuggestions(6, post, selected, templateType);
    // Without a lease another refresh is running, and this call ends with nothing stored and
    // nothing shown.
    std::optional<BusyGuard::Lease> refreshing = refreshingTitles_.tryAcquire();
    if (!refreshing)
        co_return;

    auto asked = session_.ref()
                     .read(postSuggestionServiceProvider)
                     ->suggestTitles(post, editorText, templateType, selected, local);
    auto answer = whileAlive(this, std::move(asked));
    // Once the owner is gone no member may be touched, so this check comes before everything else.
    auto settled = co_await answer;
    if (settled.ownerGone())
        co_return;
    // Never an error for the user: the local titles stand in.
    const bool failed = settled.failed();
    // The answer is read only on success. A failure stores the local titles under the same
    // signature, so the dialog does not ask again by itself for unchanged inputs.
    const QStringList titles = failed ? local : settled->items;
    const bool llmUsed = !failed && settled->llmUsed;
    refreshing.reset();
    // An answer computed for other inputs (typing, template, sources or the post changed) is dropped.
    const std::optional<Post>& current = session_.activePost();
    // One letter typed during the wait is enough to change the inputs: the answer is then dropped
    // without a message, even when the call was not silent.
    if (!current || current->id != post.id || titleSignature(*current, scopedSources) != signature)
        co_return;
    ComposeScreenState& edit = session_.editState();
    edit.titleSuggestions = titles;
    edit.titleSuggestionsLlmUsed = llmUsed;
    edit.titleSuggestionsSignature = signature;
    session_.notifyChanged();
    if (!silent)
        session_.services().showSnackBarWithLog(
            llmUsed ? QStringLiteral("Titles generated with AI") : QStringLiteral("Titles generated with backup rules"),
            kTitleCategory);
}

Task<void> ComposeTitlesController::applyTitleSuggestion(QString title)
{
    if (!session_.activePost())
        co_return;
    const QString chosen = title.trimmed();
    const Post post = *session_.activePost();
    // shownPost() has a value here, because the active post was checked above and nothing has
    // suspended since. Picking the title already on show saves nothing.
    if (chosen.isEmpty() || chosen == shownPost()->title.trimmed())
        co_return;
    // Only the title, over the one the page showed (or over a title typed and not stored yet).
    if (title_.rowId() == post.id && title_.pending())
        title_.follow(post.title);
    else
        title_.load(post.id, post.title);
    title_.edit(chosen);
    *conflictTold_ = false;
    auto write = whileAlive(this, title_.saveAwaited());
    auto written = co_await write;
    if (written.ownerGone())
        co_return;
    // The log entry carries the post's id, while the user gets the readable text of the error.
    if (written.failed()) {
        composeLogException(written.error(), QStringLiteral("compose.title_suggestion.apply"),
            Json{{"post_id", post.id.toStdString()}});
        session_.services().showSnackBarWithLog(
            QStringLiteral("Title update failed: ") + userErrorText(written.error()), kTitleCategory,
            MessageTone::failure);
        co_return;
    }
    // A conflict during this save has already shown its own message, so the success text would
    // contradict it. The flag is cleared just before the save, so an earlier conflict does not
    // count.
    if (!*conflictTold_)
        session_.services().showSnackBarWithLog(QStringLiteral("Post title updated"), kTitleCategory);
}

Task<void> ComposeTitlesController::showTitleSuggestionsDialog(
    std::vector<SourceItem> scopedSources, bool sourcesLoading)
{
    if (!session_.activePost() || !deps_.titleSuggestionsDialog)
        co_return;
    // The awaited refresh also returns when this object has been destroyed, so the pointer is
    // tested after each await before members are used.
    QPointer<ComposeTitlesController> self(this);
    // While a refresh runs, another would return at once, so the dialog opens straight away and
    // shows itself as busy.
    if (session_.state().titleSuggestionsSignature != titleSignature(*session_.activePost(), scopedSources) &&
        !refreshingTitles_.isBusy()) {
        auto refresh = refreshTitleSuggestions(scopedSources, true);
        co_await refresh;
        if (!self || !session_.activePost())
            co_return;
    }
    // Read after the refresh, so the dialog gets the titles that were just stored.
    const ComposeScreenState& state = session_.state();
    TitleSuggestionsDialogContent content;
    content.infoLine = titleSuggestionInfoLine(titleSuggestionOriginLabel(scopedSources), state.draftTemplateType,
        int(_selectedPolishSources(scopedSources, state.excludedPolishSourceIds).size()));
    content.titles = effectiveTitleSuggestions(scopedSources, 6);
    // Loading sources counts as busy but does not block generating: with sources loading and no
    // refresh running, busy and generateEnabled are both true.
    content.busy = sourcesLoading || refreshingTitles_.isBusy();
    content.generateEnabled = !refreshingTitles_.isBusy();
    auto shown = deps_.titleSuggestionsDialog(content);
    const TitleSuggestionsDialogChoice choice = co_await shown;
    if (!self)
        co_return;
    if (choice.kind == TitleSuggestionsDialogChoice::Kind::apply) {
        auto apply = applyTitleSuggestion(choice.title);
        co_await apply;
    } else if (choice.kind == TitleSuggestionsDialogChoice::Kind::generate) {
        // Not silent, so a snack bar tells where the titles came from. The dialog is not opened
        // again.
        auto refresh = refreshTitleSuggestions(scopedSources, false);
        co_await refresh;
    }
}

// --- Tags ----------------------------------------------------------------------------------

Task<void> ComposeTitlesController::refreshSuggestedTags(
    std::optional<std::vector<SourceItem>> scopedSources, bool silent)
{
    const std::optional<Post> post = session_.activePost();
    if (!post)
        co_return;
    QPointer<ComposeTitlesController> self(this);
    const QString editorText = session_.state().editorText;
    const QString signature = buildTagSuggestionSignature(*post, editorText);
    // A plain flag rather than a lease, since tag refreshes are allowed to overlap.
    session_.editState().isRefreshingTags = true;
    session_.notifyChanged();

    bool failed = false;
    std::vector<SourceItem> sources;
    if (scopedSources) {
        sources = std::move(*scopedSources);
    } else {
        // The newest sources of the post's scope.
        auto read = whileAlive(this, session_.recentScopeSources());
        auto recent = co_await read;
        if (recent.ownerGone())
            co_return;
        // A failed read does not stop the refresh: it goes on with no sources and remembers the
        // failure for the message.
        if (recent.failed())
            failed = true;
        else
            sources = std::move(*recent);
    }
    const QStringList local = suggestPostTags(*post, QList<SourceItem>(sources.begin(), sources.end()), editorText);
    auto asked = session_.ref().read(postSuggestionServiceProvider)->suggestTags(*post, editorText, sources, local);
    auto answer = whileAlive(this, std::move(asked));
    auto settled = co_await answer;
    if (settled.ownerGone())
        co_return;
    // The message and the tags are decided apart. If reading the sources failed but the service
    // answered, the service's tags are stored while tagRefreshMessage is still told of a failure.
    failed = failed || settled.failed();
    const QStringList tags = settled.failed() ? local : settled->items;
    const bool llmUsed = !settled.failed() && settled->llmUsed;
    ComposeScreenState& edit = session_.editState();
    // An answer for text that has changed meanwhile belongs to nothing on screen.
    const std::optional<Post>& current = session_.activePost();
    // The signature uses the post as it was when asked, with the text as it is now. Edited text or
    // another active post drops the answer; a changed field of the same post does not.
    if (current && current->id == post->id && buildTagSuggestionSignature(*post, edit.editorText) == signature) {
        edit.suggestedTags = tags;
        edit.suggestedTagsLlmUsed = llmUsed;
        edit.suggestedTagsSignature = signature;
        edit.isRefreshingTags = false;
        session_.notifyChanged();
        if (!silent)
            session_.services().showSnackBarWithLog(tagRefreshMessage(failed, llmUsed), kTagCategory);
        co_return;
    }
    // A dropped answer still ends the busy state, but leaves the stored tags alone and shows no
    // message.
    edit.isRefreshingTags = false;
    session_.notifyChanged();
}

// A blank tag or a missing clipboard ends quietly, so the message appears only after something was
// handed to the clipboard.
void ComposeTitlesController::copySuggestedTag(const QString& tag)
{
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty() || !session_.services().clipboard())
        return;
    session_.services().clipboard()->setText(trimmed);
    session_.services().showSnackBarWithLog(QStringLiteral("Suggested tag copied"), kTagCategory);
}

void ComposeTitlesController::copySuggestedTags(const QStringList& tags)
{
    const QString text = suggestedPostTagsClipboardText(tags);
    if (text.isEmpty() || !session_.services().clipboard())
        return;
    session_.services().clipboard()->setText(text);
    session_.services().showSnackBarWithLog(QStringLiteral("Suggested tags copied"), kTagCategory);
}

} // namespace corvanta
