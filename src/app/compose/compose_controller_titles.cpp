// Title suggestions of the compose controller: local ideas, the backend's titles while their
// inputs hold, and renaming the post.

#include "compose/compose_controller.h"
#include "data/repos/repository_providers.h"
#include "compose/compose_polish_rules.h"
#include "compose/suggestion_requests.h"
#include "compose/title_suggestions.h"
#include "core/exception.h"
#include "data/network/http_client.h"
#include "data/network/http_response.h"
#include "data/network/network_providers.h"
#include "data/repos/post_repo.h"

#include <QPointer>
#include <QUrl>

namespace corvanta {

namespace {

// Offers titles for the active post, refreshes them from the backend and writes a chosen one to
// the post repository. Stored titles travel with an origin flag and a signature of the post,
// template type, editor text and selected sources. Readers rebuild that signature from current
// state and pass it along with the stored set, so both sides must derive it from the same inputs.
// The dialog flow ties the steps together: it refreshes when the signature differs, shows a
// snapshot, then applies a title or generates again.
StoredTitleSuggestions storedTitles(const ComposeScreenState& state)
{
    return StoredTitleSuggestions{
        state.titleSuggestions, state.titleSuggestionsLlmUsed, state.titleSuggestionsSignature};
}

} // namespace

// Sends no request and changes no state: it hands the stored set, the current signature and the
// inputs for local titles to the free function, which picks the list within the limit.
QStringList ComposeController::_effectiveTitleSuggestions(const std::vector<SourceItem>& scopedSources, int limit) const
{
    if (!activePost())
        return {};
    const std::vector<SourceItem> selected = _selectedPolishSources(scopedSources, state().excludedPolishSourceIds);
    const QString signature =
        buildTitleSuggestionSignature(*activePost(), state().draftTemplateType, state().editorText, selected);
    return effectiveTitleSuggestions(
        storedTitles(state()), signature, limit, *activePost(), selected, state().draftTemplateType);
}

// Uses the same source selection and signature inputs as _effectiveTitleSuggestions, so the label
// describes the list that method returns. Without an active post the answer is "Backup".
QString ComposeController::titleSuggestionOriginLabel(const std::vector<SourceItem>& scopedSources) const
{
    if (!activePost())
        return QStringLiteral("Backup");
    const std::vector<SourceItem> selected = _selectedPolishSources(scopedSources, state().excludedPolishSourceIds);
    // The namespace qualifier is needed: inside this method the unqualified name finds the member
    // itself, which hides the free function.
    return corvanta::titleSuggestionOriginLabel(storedTitles(state()),
        buildTitleSuggestionSignature(*activePost(), state().draftTemplateType, state().editorText, selected));
}

// Computes local titles, asks the backend for better ones, and stores whichever resulted if the
// inputs still match. Sources are taken by value because the coroutine reads them again after
// suspending, when a caller's object may be gone.
Task<void> ComposeController::_refreshTitleSuggestions(std::vector<SourceItem> scopedSources, bool silent)
{
    if (!activePost())
        co_return;
    QPointer<ComposeController> self(this);
    // Post, template type, text and selection are captured before the first suspension, so the
    // signature, the local titles and the request body all describe the same inputs.
    const Post post = *activePost();
    const std::vector<SourceItem> selected = _selectedPolishSources(scopedSources, editState().excludedPolishSourceIds);
    const WizardDraftTemplateType templateType = editState().draftTemplateType;
    const QString editorText = editState().editorText;
    const QString signature = buildTitleSuggestionSignature(post, templateType, editorText, selected);
    const QStringList local = composeTitleSuggestions(6, post, selected, templateType);
    editState().isRefreshingTitles = true;
    emit changed();

    QStringList titles = local;
    bool llmUsed = false;
    bool failed = false;
    try {
        const std::shared_ptr<HttpClient> client = ref().read(httpClientProvider);
        HttpHeaders headers;
        headers.set(QStringLiteral("content-type"), QStringLiteral("application/json"));
        const QUrl url(composeApiBase(ref().read(apiBaseUrlProvider)) + QStringLiteral("/titles/suggest"));
        const Json body = buildTitleSuggestRequestBody(post, editorText, templateType, selected);
        auto sent = client->post(url, headers, QByteArray::fromStdString(body.dump()));
        HttpResponse response = co_await sent;
        auto read = response.body();
        const QByteArray bytes = co_await read;
        const int status = response.statusCode();
        // The body has already been read at this point, whatever the status. A 404, for example,
        // throws here and leaves titles at the local list with llmUsed false.
        if (status < 200 || status > 299)
            throw AppException(QStringLiteral("Backend HTTP %1").arg(status));
        const SuggestionAnswer answer = readSuggestionAnswer(bytes, response.contentType(), "titles", local);
        titles = answer.items;
        llmUsed = answer.llmUsed;
    } catch (...) {
        // Never an error for the user: the local titles stand in.
        failed = true;
    }
    if (!self)
        co_return;
    // Cleared before the comparison, so both the accepted and the dropped outcome end with the
    // flag down; each then emits changed() once.
    editState().isRefreshingTitles = false;
    // An answer computed for other inputs (typing, template, sources or the post changed) is dropped.
    const bool samePost = activePost() && activePost()->id == post.id;
    // samePost comes first because it also guards the dereference of activePost(). The scoped
    // sources are the ones passed in, so on the source side only a change to the excluded ids is
    // noticed here.
    if (samePost &&
        buildTitleSuggestionSignature(*activePost(), editState().draftTemplateType, editState().editorText,
            _selectedPolishSources(scopedSources, editState().excludedPolishSourceIds)) == signature) {
        // Local titles are stored under the signature after a failure too. Opening the dialog
        // again with unchanged inputs therefore does not send another request; choosing to
        // generate does.
        editState().titleSuggestions = titles;
        editState().titleSuggestionsLlmUsed = llmUsed;
        editState().titleSuggestionsSignature = signature;
        emit changed();
        // A successful answer that reports no LLM use also gets the backup wording, so that
        // message does not by itself mean the request failed.
        if (!silent)
            showSnackBarWithLog(!failed && llmUsed ? QStringLiteral("Titles generated with AI")
                                                   : QStringLiteral("Titles generated with backup rules"),
                QStringLiteral("compose_title"));
        co_return;
    }
    emit changed();
}

Task<void> ComposeController::_applyTitleSuggestion(QString title)
{
    if (!activePost())
        co_return;
    const QString chosen = title.trimmed();
    const Post post = *activePost();
    // Both sides are trimmed, so picking "My post" when the title is "My post " writes nothing and
    // shows no message.
    if (chosen.isEmpty() || chosen == post.title.trimmed())
        co_return;
    QPointer<ComposeController> self(this);
    PostEdit edit;
    // The other fields are filled from the captured post, so the edit carries their current values
    // and differs from it in the title alone.
    edit.title = chosen;
    edit.contentType = post.contentType;
    edit.projectId = post.projectId;
    edit.goal = post.goal;
    edit.audience = post.audience;
    edit.styleProfileId = post.styleProfileId;
    edit.status = post.status;
    // Holding the exception lets it be both logged and described once the handler has ended.
    std::exception_ptr failure;
    try {
        auto write = ref().read(postRepoProvider)->updatePost(post.id, edit);
        co_await write;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Logging and the message both go through the controller, so a failure that arrives after
        // its destruction is dropped silently.
        if (self)
            logException(
                failure, QStringLiteral("compose.title_suggestion.apply"), Json{{"post_id", post.id.toStdString()}});
        if (self)
            showSnackBarWithLog(
                QStringLiteral("Title update failed: ") + describeException(failure), QStringLiteral("compose_title"));
        co_return;
    }
    if (self)
        showSnackBarWithLog(QStringLiteral("Post title updated"), QStringLiteral("compose_title"));
}

Task<void> ComposeController::_showTitleSuggestionsDialog(std::vector<SourceItem> sources, bool sourcesLoading)
{
    if (!activePost() || !deps_.titleSuggestionsDialog)
        co_return;
    QPointer<ComposeController> self(this);
    const QString signature = buildTitleSuggestionSignature(*activePost(), editState().draftTemplateType,
        editState().editorText, _selectedPolishSources(sources, editState().excludedPolishSourceIds));
    // Refreshes first only if the stored titles belong to other inputs. When a refresh is already
    // running no second one starts, and the dialog opens in its busy state instead.
    if (editState().titleSuggestionsSignature != signature && !editState().isRefreshingTitles) {
        auto refresh = _refreshTitleSuggestions(sources, true);
        co_await refresh;
        // The post may have been closed during the refresh, so it is tested again along with the
        // controller before the content is built.
        if (!self || !activePost())
            co_return;
    }
    TitleSuggestionsDialogContent content;
    // The count is taken after the selection step, so it matches the sources the titles are based
    // on and not the full list passed in.
    content.infoLine = titleSuggestionInfoLine(titleSuggestionOriginLabel(sources), editState().draftTemplateType,
        int(_selectedPolishSources(sources, editState().excludedPolishSourceIds).size()));
    content.titles = _effectiveTitleSuggestions(sources, 6);
    // Loading sources makes the dialog busy but does not disable generating: with sourcesLoading
    // true and no refresh running, both flags are true. The values are fixed when the dialog
    // opens.
    content.busy = sourcesLoading || editState().isRefreshingTitles;
    content.generateEnabled = !editState().isRefreshingTitles;
    auto shown = deps_.titleSuggestionsDialog(content);
    const TitleSuggestionsDialogChoice choice = co_await shown;
    if (!self)
        co_return;
    if (choice.kind == TitleSuggestionsDialogChoice::Kind::apply) {
        auto apply = _applyTitleSuggestion(choice.title);
        co_await apply;
    } else if (choice.kind == TitleSuggestionsDialogChoice::Kind::generate) {
        // Runs without comparing signatures, so the user can ask for new titles for unchanged
        // inputs. It is not silent, and the dialog is not reopened afterwards.
        auto refresh = _refreshTitleSuggestions(sources, false);
        co_await refresh;
    }
}

} // namespace corvanta
